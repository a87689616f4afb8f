// The window data format, the candidate filter and the target seek over small scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sharing-tabs/commands.h"
#include "sharing-tabs/target_window_seeker.h"
#include "sharing-tabs/window_filter.h"
#include "sharing-tabs/window_matcher.h"

namespace sharing_tabs {
namespace {

// Pid given to every WindowFilter and to the tab window descriptor; record() gives other windows
// pid 77, which differs from it.
constexpr int64_t own_pid = 4242;
// Window id of the tab window; in the second test a record with this wid and own_pid updates the
// tab window instead of becoming a candidate.
constexpr uint32_t tab_wid = 900;

// Builds a record in field order (wid, title, owner, level, pid, visible, x, y, w, h); the
// defaults describe an ordinary visible level-0 window of another process, so each case spells out
// only what it varies.
WindowDataForFiltering record(uint32_t wid, double x, double y, double w, double h,
                              std::string title = "Doc", std::string owner = "TextEdit",
                              int64_t level = 0, bool visible = true) {
  return {wid, std::move(title), std::move(owner), level, 77, visible, x, y, w, h};
}

// A record with the title and owner the filter treats as an app icon: the second test finds it in
// app_icon_windows() and never among the candidates.
WindowDataForFiltering app_icon(uint32_t wid, double x, double y, double w, double h) {
  return record(wid, x, y, w, h, "App Icon Window", "WindowManager");
}

// Tab window descriptor at (x, y), 155 by 40; the seek cases place it at (300, 60), so it covers x
// 300 to 455 and y 60 to 100.
CachedWindowDescriptor tab_window_at(double x, double y) {
  WindowDataForFiltering data{
      tab_wid, "Trellune Tab", "trellune-sharing-tab", 3, own_pid, true, x, y, 155, 40};
  return {data, tab_wid};
}

// The controller keeps the parent's list reversed.
std::vector<uint32_t> candidate_ids(const std::vector<WindowDataForFiltering>& records) {
  // Only the ids are reversed; the records passed alongside keep the parent's order, which the
  // overlap case relies on when the later record must win.
  std::vector<uint32_t> ids;
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    ids.push_back(it->wid);
  return ids;
}

// Candidate ids of the last rebuild, sorted so that expectations do not depend on the order in
// which the filter keeps its windows.
std::vector<uint32_t> candidates_of(const WindowFilter& filter) {
  std::vector<uint32_t> ids;
  for (const auto& w : filter.windows())
    ids.push_back(w.listed_id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Two side-by-side displays: display 1 spans x 0 to 1440 and display 2 starts at x 1440, so a
// pointer at x 1500 lies on display 2; for display 1 the second rectangle starts 25 points lower
// than the first.
const std::vector<display_reader::DisplayInfo> two_displays = {
    {1, geometry::ScreenBounds::make(0, 0, 1440, 900),
     geometry::ScreenBounds::make(0, 25, 1440, 875), true, 2.0},
    {2, geometry::ScreenBounds::make(1440, 0, 1920, 1080),
     geometry::ScreenBounds::make(1440, 0, 1920, 1080), false, 1.0},
};

// Matching compares bytes exactly, with no case folding or trimming; with an empty pattern, Exact
// matches only the empty text while Contains matches anything.
TEST(NameConstraint, MatchesByteForByte) {
  struct Case {
    NameConstraint constraint;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {{NameConstraint::Never{}}, "", false},
      {{NameConstraint::Exact{""}}, "", true},
      {{NameConstraint::Exact{""}}, "x", false},
      {{NameConstraint::Exact{"Music"}}, "music", false},
      {{NameConstraint::Contains{""}}, "anything", true},
      {{NameConstraint::Contains{"ark"}}, "Darkroom", true},
      {{NameConstraint::EndsWith{".pdf"}}, "a.pdf", true},
      {{NameConstraint::EndsWith{".pdf"}}, "a.pdf ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.constraint.matches(c.text), c.matches) << c.text;
}

// An object with shuffled keys, an unknown key holding an array, a float written 1e2, the largest
// u32 wid and a negative pid, next to a positional array whose ten values follow field order; both
// parse, and 1e2 arrives as 100.
TEST(WindowDataJson, ObjectsInAnyOrderAndArraysOfTenValues) {
  auto parsed = parse_window_data_json(R"([
    {"bounds_h": 600, "bounds_w": 800.5, "bounds_y": -10, "bounds_x": 1e2, "visible": true,
     "pid": -5, "level": 0, "owner": "TextEdit", "title": "", "wid": 4294967295, "extra": [1]},
    [7, "Notes", "Notes", 3, 12, false, 0, 0, 10, 10]
  ])");
  ASSERT_TRUE(parsed.ok()) << parsed.error_message();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], (WindowDataForFiltering{4294967295u, "", "TextEdit", 0, -5, true, 100,
                                                  -10, 800.5, 600}));
  EXPECT_EQ((*parsed)[1],
            (WindowDataForFiltering{7, "Notes", "Notes", 3, 12, false, 0, 0, 10, 10}));
}

// Errors are matched by substring, so the " at element i" suffix does not matter; each case spoils
// one thing in otherwise valid input, and the whole parse must fail rather than drop the bad
// record.
TEST(WindowDataJson, RejectsTheWholeTextNamingTheProblem) {
  const std::string good =
      R"("title": "t", "owner": "o", "level": 0, "pid": 1, "visible": true, "bounds_x": 0,)"
      R"( "bounds_y": 0, "bounds_w": 1, "bounds_h": 1)";
  struct Case {
    std::string json;
    std::string error;
  };
  // A negative wid and an integral float such as 2.0 are both rejected, because u32 takes only
  // non-negative integers and i64 takes no floating-point value. The last two cases nest 200000
  // brackets at the top, and 126 under an ignored key; the latter, counting the array and the
  // record, makes 128 containers, one past what the parser allows.
  const Case cases[] = {
      {"[{" + good + "}]", "missing field `wid`"},
      {R"([{"wid": 1, "wid": 2, )" + good + "}]", "duplicate field `wid`"},
      {R"([{"wid": 4294967296, )" + good + "}]",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"wid": -1, )" + good + "}]", "expected u32"},
      {R"([{"wid": "1", )" + good + "}]", "invalid type: string \"1\", expected u32"},
      {R"([{"wid": 1, "title": "t", "owner": "o", "level": 1.5, "pid": 1, "visible": true,)"
       R"( "bounds_x": 0, "bounds_y": 0, "bounds_w": 1, "bounds_h": 1}])",
       "invalid type: floating point `1.5`, expected i64"},
      {R"([{"wid": 1, "title": "t", "owner": "o", "level": 0, "pid": 2.0, "visible": true,)"
       R"( "bounds_x": 0, "bounds_y": 0, "bounds_w": 1, "bounds_h": 1}])",
       "expected i64"},
      {R"([{"wid": 1, "title": "t", "owner": "o", "level": 0, "pid": 1, "visible": 1,)"
       R"( "bounds_x": 0, "bounds_y": 0, "bounds_w": 1, "bounds_h": 1}])",
       "expected a boolean"},
      {R"([{"wid": 1, "title": null, "owner": "o", "level": 0, "pid": 1, "visible": true,)"
       R"( "bounds_x": 0, "bounds_y": 0, "bounds_w": 1, "bounds_h": 1}])",
       "invalid type: null, expected a string"},
      {R"([[1, "t", "o", 0, 1, true, 0, 0, 1]])", "invalid length 9"},
      {R"({"wid": 1})", "expected a sequence"},
      {R"([{"wid": 1, )" + good, "parse error"},
      // Found by fuzzing: deep nesting took the parser seconds.
      {std::string(200000, '[') + std::string(200000, ']'), "recursion limit exceeded"},
      {"[{\"wid\": 1, \"x\": " + std::string(126, '[') + std::string(126, ']') + ", " + good + "}]",
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_window_data_json(c.json);
    ASSERT_FALSE(parsed.ok()) << c.json;
    EXPECT_NE(parsed.error_message().find(c.error), std::string::npos) << c.json << "\n"
                                                                       << parsed.error_message();
  }
  // A second record's fault fails the first one too.
  EXPECT_FALSE(parse_window_data_json(R"([[1, "t", "o", 0, 1, true, 0, 0, 1, 1], {}])").ok());
  // Duplicates of keys that are not ours are ignored, as the keys themselves are.
  EXPECT_TRUE(parse_window_data_json(R"([{"wid": 1, "x": 1, "x": 2, )" + good + "}]").ok());
  // Ignored keys may nest up to the limit.
  EXPECT_TRUE(parse_window_data_json("[{\"wid\": 1, \"x\": " + std::string(125, '[') +
                                     std::string(125, ']') + ", " + good + "}]")
                  .ok());
}

// Each step rebuilds the same filter, so verdicts that must last are seen to last.
TEST(WindowFilter, RebuildKeepsCandidatesAndRemembersExclusions) {
  WindowFilter filter(tab_window_at(0, 0), own_pid);
  struct Step {
    std::string what;
    std::vector<WindowDataForFiltering> records;
    std::vector<uint32_t> candidates;
    std::vector<uint32_t> excluded;
  };
  // The first two steps mark the size limits: width 99 and height 69 are skipped while 100 and 70
  // pass, and the same wids pass at the next rebuild once grown, so skipping leaves no memory. The
  // later steps show exclusions by title, owner and level; wid 5 stays excluded after dropping to
  // level 0 and is not listed as a candidate.
  const Step steps[] = {
      {"too narrow, too low and invisible windows are skipped, not excluded",
       {record(1, 0, 0, 99, 500), record(2, 0, 0, 500, 69),
        record(3, 0, 0, 500, 500, "Doc", "TextEdit", 0, false), record(4, 0, 0, 100, 70)},
       {4},
       {}},
      {"they are tried again at the next rebuild",
       {record(1, 0, 0, 100, 500), record(2, 0, 0, 500, 70), record(3, 0, 0, 500, 500)},
       {1, 2, 3},
       {}},
      {"a floating panel is excluded for good, the share box is a candidate at any level",
       {record(5, 0, 0, 300, 300, "Palette", "Pixelmator", 3),
        record(6, 0, 0, 300, 300, "Screen region to share (1)", "Trellune", 25)},
       {6},
       {5}},
      {"the verdict outlives a change of level",
       {record(5, 0, 0, 300, 300, "Palette", "Pixelmator", 0)},
       {},
       {5}},
      {"the music mini window below 500 is excluded, at 500 it is a candidate",
       {record(7, 0, 0, 499, 100, "", "Music"), record(8, 0, 0, 500, 100, "", "Music"),
        record(9, 0, 0, 499, 100, "Library", "Music")},
       {8, 9},
       {7}},
      {"the extensions popup and other window manager windows are excluded; Dock is not",
       {record(10, 0, 0, 300, 300, "Extensions", "Chrome"),
        record(11, 0, 0, 300, 300, "Stage", "WindowManager"),
        record(12, 0, 0, 300, 300, "Dock", "Dock")},
       {12},
       {10, 11}},
  };
  // Candidates must match exactly, and no expected candidate may also be excluded, so an id cannot
  // count both ways.
  for (const auto& step : steps) {
    filter.rebuild(candidate_ids(step.records), step.records);
    EXPECT_EQ(candidates_of(filter), step.candidates) << step.what;
    for (uint32_t id : step.excluded)
      EXPECT_TRUE(filter.is_excluded(id)) << step.what << ": " << id;
    for (uint32_t id : step.candidates)
      EXPECT_FALSE(filter.is_excluded(id)) << step.what << ": " << id;
  }
}

// The tab record here is 160 by 40 at (300, 60); the filter must take that rectangle over the 155
// by 40 one it was built with.
TEST(WindowFilter, RecognisesAppIconsAndTheTabWindow) {
  WindowFilter filter(tab_window_at(0, 0), own_pid);
  auto tab = record(tab_wid, 300, 60, 160, 40, "Trellune Tab", "trellune-sharing-tab", 3);
  tab.pid = own_pid;
  auto foreign_tab = record(31, 0, 0, 300, 300, "Trellune Tab", "Other");  // another process
  // The app icon at (0, 200) must show up in app_icon_windows() but not among the candidates, and
  // only the foreign tab becomes one.
  std::vector<WindowDataForFiltering> records = {app_icon(30, 0, 200, 150, 150), tab, foreign_tab};
  filter.rebuild(candidate_ids(records), records);
  ASSERT_TRUE(filter.app_icon_windows());
  EXPECT_EQ(filter.app_icon_windows()->size(), 1u);
  EXPECT_TRUE(filter.is_app_icon(30));
  EXPECT_EQ(filter.tab_window().bounds(), geometry::ScreenBounds::make(300, 60, 160, 40));
  EXPECT_EQ(candidates_of(filter), std::vector<uint32_t>{31});

  // Listed only in the data, not among the ids, the tab window still takes the new rectangle.
  tab.bounds_x = 500;
  filter.rebuild({31}, {tab, foreign_tab});
  EXPECT_EQ(filter.tab_window().bounds().x(), 500);
  // This rebuild has no app icon record, so app_icon_windows() tests false and nothing from the
  // earlier rebuild is kept.
  EXPECT_FALSE(filter.app_icon_windows());
  // Without parent records nothing is a candidate.
  filter.rebuild({31, 32}, {});
  EXPECT_TRUE(filter.windows().empty());
}

// One seek scenario: the records are rebuilt into a fresh filter, an optional first seek at
// earlier_pointer sets the current target, then the seek at pointer with keep_current must yield
// target and display, both nullopt when nothing is expected.
struct SeekCase {
  std::string name;
  std::vector<WindowDataForFiltering> records;     // in the parent's order
  std::optional<platform::Point> earlier_pointer;  // a first seek that sets the current target
  std::optional<platform::Point> pointer;
  // Passed as the second argument of the second seek; the case names treat it as a held mouse
  // button.
  bool keep_current = false;
  // Defaults to All, so a display is reported unless a case narrows the choice.
  ShowOnDisplays show{ShowOnDisplays::All{}};
  std::optional<uint32_t> target;
  std::optional<uint32_t> display;
};

// Window a spans x 100 to 500 and y 100 to 400, and b spans x 300 to 700 and y 200 to 500. Hits
// are half-open, so (100, 100) is inside a while x 500 or y 400 is not.
TEST(TargetWindowSeeker, FindsTheTargetAndItsDisplay) {
  auto a = record(1, 100, 100, 400, 300);
  auto b = record(2, 300, 200, 400, 300);
  auto flush_left = record(3, 0, 100, 800, 600);
  auto moved_right = record(3, 101, 100, 800, 600);
  auto icon = app_icon(40, 0, 300, 150, 150);
  auto remote = record(5, 600, 500, 300, 200, "Trellune - Remote Window", "Trellune");
  // In the held-button cases the first seek hits a at (150, 150), then the pointer moves to (650,
  // 450), which only b covers: keep_current true keeps 1, false lets 2 win. For the app icon
  // cases, flush_left spans x 0 to 800 and y 100 to 700 and the icon x 0 to 150 and y 300 to 450.
  // The pointer at (400, 400) hits only the window, yet nothing is found. Moving the window to x
  // 101, or the icon to y 700 where it only touches the window's bottom edge, gives target 3.
  const SeekCase cases[] = {
      {"no pointer, no target", {a}, {}, std::nullopt, false, {}, {}, {}},
      {"inside a window", {a}, {}, platform::Point{150, 150}, false, {}, 1, 1},
      {"overlap: later in the parent's list wins",
       {a, b},
       {},
       platform::Point{350, 250},
       false,
       {},
       2,
       1},
      {"right edge does not hit", {a}, {}, platform::Point{500, 150}, false, {}, {}, {}},
      {"bottom edge does not hit", {a}, {}, platform::Point{150, 400}, false, {}, {}, {}},
      {"left and top edges hit", {a}, {}, platform::Point{100, 100}, false, {}, 1, 1},
      {"pointer on the tab keeps the current target",
       {a, b},
       platform::Point{150, 150},
       platform::Point{310, 70},
       false,
       {},
       1,
       1},
      {"pointer on the tab without a target", {a}, {}, platform::Point{310, 70}, false, {}, {}, {}},
      {"held button keeps the target over another candidate",
       {a, b},
       platform::Point{150, 150},
       platform::Point{650, 450},
       true,
       {},
       1,
       1},
      {"released button lets the other candidate win",
       {a, b},
       platform::Point{150, 150},
       platform::Point{650, 450},
       false,
       {},
       2,
       1},
      {"held button over a remote window shows nothing",
       {remote, a},
       platform::Point{700, 550},
       platform::Point{150, 150},
       true,
       {},
       {},
       {}},
      {"remote window under the pointer shows nothing",
       {remote},
       {},
       platform::Point{700, 550},
       false,
       {},
       {},
       {}},
      {"empty DisplayIds: target without display",
       {a},
       {},
       platform::Point{150, 150},
       false,
       {ShowOnDisplays::DisplayIds{}},
       1,
       {}},
      {"None: target without display",
       {a},
       {},
       platform::Point{150, 150},
       false,
       {ShowOnDisplays::None{}},
       1,
       {}},
      {"DisplayIds naming the display",
       {a},
       {},
       platform::Point{150, 150},
       false,
       {ShowOnDisplays::DisplayIds{{2, 1}}},
       1,
       1},
      {"the display under the pointer, not the first one the window touches",
       {record(6, 1300, 100, 400, 300)},
       {},
       platform::Point{1500, 150},
       false,
       {},
       6,
       2},
      {"app icon over a window flush with the display's left edge",
       {flush_left, icon},
       {},
       platform::Point{400, 400},
       false,
       {},
       {},
       {}},
      {"the same window 101 points to the right",
       {moved_right, icon},
       {},
       platform::Point{400, 400},
       false,
       {},
       3,
       1},
      {"an app icon that only touches the window",
       {flush_left, app_icon(40, 0, 700, 150, 150)},
       {},
       platform::Point{400, 400},
       false,
       {},
       3,
       1},
  };
  for (const auto& c : cases) {
    // A fresh filter and seeker per case keep one case's current target out of the next.
    WindowFilter filter(tab_window_at(300, 60), own_pid);
    auto ids = candidate_ids(c.records);
    filter.rebuild(ids, c.records);
    TargetWindowSeeker seeker;
    seeker.set_show_on_displays(c.show);
    // The first seek may return nothing, as with a remote window under the pointer, so it only has
    // to leave either a result or a current target behind.
    if (c.earlier_pointer) {
      ASSERT_TRUE(seeker.find_target_window_and_its_display(
                      {c.earlier_pointer, filter, two_displays}, false) ||
                  seeker.current_target())
          << c.name;
    }
    auto found = seeker.find_target_window_and_its_display({c.pointer, filter, two_displays},
                                                           c.keep_current);
    // Both stay nullopt unless a window was found, and display also stays nullopt when the result
    // carries none, as with None or an empty DisplayIds.
    std::optional<uint32_t> target, display;
    if (found) target = found->window.listed_id;
    if (found && found->display) display = found->display->id;
    EXPECT_EQ(target, c.target) << c.name;
    EXPECT_EQ(display, c.display) << c.name;
  }
}

// A miss returns nothing but keeps the current target: (1000, 800) lies on display 1 outside a,
// and current_target() is still 1 afterwards.
TEST(TargetWindowSeeker, TheCurrentTargetStaysWhenNothingIsHit) {
  auto a = record(1, 100, 100, 400, 300);
  WindowFilter filter(tab_window_at(300, 60), own_pid);
  std::vector<uint32_t> ids{1};
  filter.rebuild(ids, {a});
  TargetWindowSeeker seeker;
  ASSERT_TRUE(seeker.find_target_window_and_its_display(
      {platform::Point{150, 150}, filter, two_displays}, false));
  EXPECT_FALSE(seeker.find_target_window_and_its_display(
      {platform::Point{1000, 800}, filter, two_displays}, false));
  EXPECT_EQ(seeker.current_target(), 1u);
}

}  // namespace
}  // namespace sharing_tabs
