// Table-driven classification test: each JSON file under scenes/ holds one situation: a scene
// for the simulated desktop, then collections, each with the changes made to the desktop
// before it and what the collection must report.
//
//   {"about": "...", "use_ax": false, "scene": {...},
//    "runs": [{"before": {"remove": [ids], "change": {"id": {...}},
//                         "zero_bounds": ["container:<group key>"],
//                         "current_space": {"display": id, "space": id}},
//              "expect": {"present": [ids], "absent": [ids], "windows": {"id": {field: value}},
//                         "blacklist": [ids], "containers": {"<group key>": {...}},
//                         "no_group": ["<group key>"], "closed": [ids]}}]}
//
// A pid written "$self" is this process's pid. A window id written "container:<group key>" is
// the container window created for that group.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "osx-ffi/tests/sim_support.h"
#include "trellune-window-reader/collector.h"

namespace trellune_window_reader {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Reads the whole file into one string before parsing; a malformed fixture makes json::parse
// throw, which fails the test that loaded it.
json read_json(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// "$self" stands for this process's pid wherever a value is written.
void substitute_self(json& j) {
  // Walks arrays and objects recursively; only values equal to the exact string $self are
  // replaced, so object keys and strings that merely contain it stay as written.
  if (j.is_string() && j.get<std::string>() == "$self") {
    j = static_cast<int64_t>(getpid());
  } else if (j.is_structured()) {
    for (auto& item : j)
      substitute_self(item);
  }
}

// The key names match the field names a fixture's windows entries may use, and check asserts that
// each key exists, so a misspelt field fails instead of being ignored; an absent parent or
// owning_display becomes JSON null, which a fixture matches by writing null.
json as_json(const WindowInfo& w) {
  json j = {{"title", w.title},
            {"owner", w.owner},
            {"parent", w.parent ? json(*w.parent) : json()},
            {"x", w.x},
            {"y", w.y},
            {"w", w.w},
            {"h", w.h},
            {"level", w.level},
            {"order", w.order},
            {"pid", w.pid},
            {"menu_bars", w.menu_bars},
            {"space_id", w.space_id},
            {"fullscreen_group_id", w.fullscreen_group_id},
            {"fullscreen_group_parent_id", w.fullscreen_group_parent_id},
            {"main_window", w.main_window},
            {"mission_control", w.mission_control},
            {"fullscreen", w.fullscreen},
            {"visible", w.visible},
            {"is_trellune", w.is_trellune},
            {"main_share_box", w.main_share_box},
            {"subrole", w.subrole}};
  if (w.owning_display) {
    const auto& d = *w.owning_display;
    j["owning_display"] = {{"id", d.id},
                           {"x", d.bounds.x()},
                           {"y", d.bounds.y()},
                           {"w", d.bounds.width()},
                           {"h", d.bounds.height()}};
  } else {
    j["owning_display"] = nullptr;
  }
  return j;
}

// One SceneRun covers one fixture file: the constructor builds the desktop, run_all replays each
// run in order, and containers_ carries container ids from one run to the next.
class SceneRun {
 public:
  SceneRun(const fs::path& path) : name_(path.filename().string()), fixture_(read_json(path)) {
    // $self is replaced before the scene is dumped for the desktop, so pids in both the scene and
    // the expectations become the real pid.
    substitute_self(fixture_);
    // The collector keeps caches and a blacklist across calls; resetting before the desktop
    // exists, and again in the destructor, keeps scenes from seeing each other's state.
    collector::reset_process_state();
    sim_ = std::make_unique<test_support::SimDesktop>(
        test_support::SimDesktop::scene(fixture_.at("scene").dump()));
  }
  ~SceneRun() { collector::reset_process_state(); }

  void run_all() {
    // use_ax defaults to false when the fixture omits it, and the one value holds for every run in
    // the file.
    const bool use_ax = fixture_.value("use_ax", false);
    int index = 0;
    for (const json& run : fixture_.at("runs")) {
      ++index;
      // index counts from 1, so a failure reads as the file name followed by run 1, run 2 and so
      // on.
      SCOPED_TRACE(::testing::Message() << name_ << " run " << index);
      if (run.contains("before")) apply(run.at("before"));
      auto windows = collector::window_list(use_ax);
      ASSERT_TRUE(windows) << windows.error_message();
      // Containers are remembered before check, so container:<group key> ids created by this very
      // run resolve in its expectations; the next run's apply sees them too.
      remember_containers();
      if (run.contains("expect")) check(run.at("expect"), *windows);
    }
  }

 private:
  // Numbers pass through unchanged. container:K looks K up in containers_ and fails the test with
  // id 0 if no run has recorded it yet. Any other string, such as an object key "61", goes through
  // std::stoul, which throws on non-numeric text.
  uint32_t resolve(const json& id) const {
    if (id.is_number()) return id.get<uint32_t>();
    const std::string text = id.get<std::string>();
    const std::string prefix = "container:";
    if (text.starts_with(prefix)) {
      auto known = containers_.find(text.substr(prefix.size()));
      if (known != containers_.end()) return known->second;
      ADD_FAILURE() << "no container for " << text;
      return 0;
    }
    return static_cast<uint32_t>(std::stoul(text));
  }

  // Container ids stay known after their group has left the cache.
  void remember_containers() {
    auto groups = collector::fullscreen_group_cache_snapshot();
    if (!groups) return;
    for (const auto& [key, group] : *groups) {
      if (group.container_window_id != 0) containers_[key] = group.container_window_id;
    }
  }

  // A field value written "container:<group key>" is that container's id.
  json expected_value(const json& value) const {
    // Only container references are resolved; other strings such as titles are compared verbatim.
    if (value.is_string() && value.get<std::string>().starts_with("container:")) {
      return resolve(value);
    }
    return value;
  }

  // Steps run in a fixed order (removals, then the space switch, then zeroed bounds, then field
  // changes), all ahead of the same collection. Each desktop call is expected to succeed, so an
  // unknown id fails the test.
  void apply(const json& before) {
    auto& desktop = *sim_->desktop;
    for (const json& id : before.value("remove", json::array())) {
      EXPECT_TRUE(desktop.remove_window(resolve(id))) << id;
    }
    if (before.contains("current_space")) {
      const json& switch_to = before["current_space"];
      EXPECT_TRUE(desktop.set_current_space(switch_to.at("display").get<platform::DisplayId>(),
                                            switch_to.at("space").get<platform::SpaceId>()));
    }
    for (const json& id : before.value("zero_bounds", json::array())) {
      EXPECT_TRUE(desktop.change_window(resolve(id), [](platform::sim::WindowSpec& w) {
        // Writes an empty Rect into the bounds entry of the window's description dictionary rather
        // than into another spec field.
        w.description[std::string(platform::window_key::kBounds)] =
            platform::dictionary_from_rect(platform::Rect{});
      }));
    }
    const json changes = before.value("change", json::object());
    // Only spaces, level and onscreen are honoured; onscreen maps to ordered_in, and any other key
    // in a change is ignored.
    for (const auto& [id, change] : changes.items()) {
      EXPECT_TRUE(desktop.change_window(resolve(json(id)), [&](platform::sim::WindowSpec& w) {
        if (change.contains("spaces")) w.spaces = change["spaces"].get<std::vector<uint64_t>>();
        if (change.contains("level")) w.level = change["level"].get<int32_t>();
        if (change.contains("onscreen")) w.ordered_in = change["onscreen"].get<bool>();
      })) << id;
    }
  }

  // Every expectation key is optional and a missing one checks nothing; blacklist, when given,
  // must equal the collector's set exactly, so an empty list asserts that nothing is blacklisted.
  void check(const json& expect, const collector::WindowMap& windows) const {
    for (const json& id : expect.value("present", json::array())) {
      EXPECT_TRUE(windows.contains(resolve(id))) << "missing window " << id;
    }
    for (const json& id : expect.value("absent", json::array())) {
      EXPECT_FALSE(windows.contains(resolve(id))) << "unexpected window " << id;
    }
    const json expected_windows = expect.value("windows", json::object());
    for (const auto& [id, fields] : expected_windows.items()) {
      auto it = windows.find(resolve(json(id)));
      if (it == windows.end()) {
        ADD_FAILURE() << "missing window " << id;
        continue;
      }
      const json actual = as_json(it->second);
      for (const auto& [field, value] : fields.items()) {
        ASSERT_TRUE(actual.contains(field)) << "unknown field " << field;
        EXPECT_EQ(actual[field], expected_value(value)) << "window " << id << " field " << field;
      }
    }
    if (expect.contains("blacklist")) {
      std::set<uint32_t> expected;
      for (const json& id : expect["blacklist"])
        expected.insert(resolve(id));
      EXPECT_EQ(collector::invalid_window_blacklist_snapshot(), expected);
    }
    // The group cache is read after remember_containers has already run for this collection.
    auto groups = collector::fullscreen_group_cache_snapshot();
    const json expected_containers = expect.value("containers", json::object());
    for (const auto& [key, container] : expected_containers.items()) {
      ASSERT_TRUE(groups && groups->contains(key)) << "no cached group " << key;
      const TrelluneFullscreenGroupItem& group = groups->at(key);
      if (container.contains("seen_count")) {
        EXPECT_EQ(group.seen_count, container["seen_count"].get<uint64_t>()) << key;
      }
      if (container.contains("members")) {
        EXPECT_EQ(json(group.members), container["members"]) << key;
      }
      // created defaults to true; with created set to false only a zero container id is checked,
      // and the remaining container fields are skipped.
      if (!container.value("created", true)) {
        EXPECT_EQ(group.container_window_id, 0u) << key;
        continue;
      }
      // A created container must still exist on the desktop, be open, and be owned by this test
      // process.
      ASSERT_NE(group.container_window_id, 0u) << "no container window for " << key;
      auto window = sim_->desktop->window(group.container_window_id);
      ASSERT_TRUE(window);
      EXPECT_FALSE(window->closed);
      EXPECT_EQ(window->pid, getpid());
      if (container.contains("title")) {
        // A given title must match both the window's name and the group's marker_title.
        EXPECT_EQ(window->name, container["title"].get<std::string>());
        EXPECT_EQ(group.marker_title, container["title"].get<std::string>());
      }
      if (container.contains("reference")) {
        ASSERT_TRUE(group.reference_window);
        EXPECT_EQ(group.reference_window->id, container["reference"].get<uint32_t>());
      }
    }
    for (const json& key : expect.value("no_group", json::array())) {
      // Passes both when there is no cache at all and when the key is absent from it.
      EXPECT_FALSE(groups && groups->contains(key.get<std::string>())) << key;
    }
    if (expect.contains("closed")) {
      for (const json& id : expect["closed"]) {
        // Closed windows stay queryable on the simulated desktop, so each id must resolve to a
        // window marked closed rather than to nothing.
        auto window = sim_->desktop->window(resolve(id));
        ASSERT_TRUE(window) << id;
        EXPECT_TRUE(window->closed) << id;
      }
    }
  }

  std::string name_;
  json fixture_;
  std::unique_ptr<test_support::SimDesktop> sim_;
  // Maps a group key to the last nonzero container window id seen for it.
  std::map<std::string, uint32_t> containers_;
};

std::vector<fs::path> scene_files() {
  std::vector<fs::path> files;
  // TRELLUNE_COLLECTOR_SCENES names the scene directory; only files ending in .json are taken.
  for (const auto& entry : fs::directory_iterator(TRELLUNE_COLLECTOR_SCENES)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Sorting gives a stable test order, since directory_iterator yields entries in no set order.
  std::sort(files.begin(), files.end());
  return files;
}

class CollectorScene : public ::testing::TestWithParam<fs::path> {};

TEST_P(CollectorScene, ClassifiesAsExpected) {
  // A fresh SceneRun for each parameter gives each file its own desktop and freshly reset
  // collector state.
  SceneRun(GetParam()).run_all();
}

INSTANTIATE_TEST_SUITE_P(Scenes, CollectorScene, ::testing::ValuesIn(scene_files()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so a file
                           // two-displays.json becomes
                           // Scenes/CollectorScene.ClassifiesAsExpected/two_displays.
                           std::string name = info.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace trellune_window_reader
