/*
 * Tests scene loading in two stages. load_scene_text and load_scene_file parse JSON into a
 * DesktopSpec, reporting faults as "scene: " followed by the path of the offending key.
 * Desktop::create then refuses specs that are inconsistent, naming the element at fault. A loaded
 * desktop is wrapped in a SimPlatform, whose window server, AppKit and accessibility views are
 * checked against the example scene files and recorded descriptions. Further tests cover choosing
 * the platform from environment variables, overriding it in code with ScopedPlatform, and the JSON
 * form of values and posted events.
 */
#include "platform/sim/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "platform/sim/tests/sim_fixture.h"

namespace platform::sim {
namespace {

namespace o = window_list_option;
// Directory of the example scene files, taken from the TRELLUNE_SCENES_DIR definition.
const std::filesystem::path kScenes = TRELLUNE_SCENES_DIR;

// A reference dynamic_cast throws std::bad_cast when the current platform is not a SimPlatform.
SimPlatform& as_sim(Platform& p) {
  return dynamic_cast<SimPlatform&>(p);
}

// Throws std::runtime_error with the loader's message at either stage, so a caller catches both
// parse faults and consistency faults the same way.
std::shared_ptr<SimPlatform> load(const std::string& file) {
  auto spec = load_scene_file((kScenes / file).string());
  if (!spec) throw std::runtime_error(spec.error_message());
  auto desktop = Desktop::create(std::move(*spec));
  if (!desktop) throw std::runtime_error(desktop.error_message());
  return std::make_shared<SimPlatform>(*desktop, testing::kSelfPid, "tester");
}

// Checks every .json file in the directory; the count must reach 4, the number of scene files the
// tests below open by name.
TEST(SceneTest, EveryExampleLoads) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kScenes)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_NO_THROW(load(entry.path().filename().string()));
    ++count;
  }
  EXPECT_GE(count, 4);
}

// Descriptions are answered exactly as the scene wrote them, even with the wrong types. The CGS
// title property gives back the same number, but the CGS bounds call falls back to an empty Rect
// because the bounds are not a rectangle dictionary. A missing layer stays missing.
TEST(SceneTest, AMalformedWindowIsAnsweredExactlyAsWritten) {
  auto p = load("malformed-window.json");
  auto d = *p->window_server().cg_window_list_create_description_from_array({4010, 4011});
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(*find(d[0], window_key::kBounds),
            Value(Array{Value(10), Value(20), Value(300), Value(200)}));
  EXPECT_EQ(*find(d[0], window_key::kName), Value(12345));
  auto cid = p->window_server().cgs_main_connection_id();
  EXPECT_EQ(*p->window_server().cgs_copy_window_property(cid, 4010, "kCGSWindowTitle"),
            Value(12345));
  EXPECT_EQ(*p->window_server().cgs_get_window_bounds(cid, 4010), Rect{});
  Dictionary three_keys{{"X", Value(5)}, {"Y", Value(5)}, {"Width", Value("wide")}};
  EXPECT_EQ(*find(d[1], window_key::kBounds), Value(three_keys));
  EXPECT_EQ(find(d[1], window_key::kLayer), nullptr);
  EXPECT_EQ(*find(d[1], window_key::kIsOnscreen), Value("yes"));
  EXPECT_EQ(get_i64(d[1], window_key::kNumber), 4011);
}

TEST(SceneTest, ExamplesDescribeWhatTheirNamesSay) {
  auto two = load("two-displays.json");
  auto screens = two->appkit().ns_screen_screens();
  ASSERT_EQ(screens.size(), 2u);
  // Display 2 sits above the primary display in CG coordinates. Its AppKit frame y is 900 - (-1080
  // + 1080) = 900, counted up from the primary's bottom edge.
  EXPECT_EQ(two->window_server().cg_display_bounds(2).y(), -1080);
  EXPECT_EQ(screens[1].frame, Rect::make(-240, 900, 1920, 1080));

  auto full = load("fullscreen-app.json");
  auto& ws = full->window_server();
  auto cid = ws.cgs_main_connection_id();
  // Window 3010 is on exactly one space, and that space is a fullscreen one.
  auto spaces = *ws.cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {3010});
  ASSERT_EQ(spaces.size(), 1u);
  EXPECT_EQ(ws.cgs_space_get_type(cid, spaces[0]), space_type::kFullscreen);
  // The on-screen list comes front to back, with 3020 ahead of 3010.
  EXPECT_EQ(*ws.cg_window_list_create(o::kOnScreenOnly | o::kExcludeDesktopElements, 0),
            (std::vector<WindowId>{3020, 3010}));

  auto desk = load("plain-desk.json");
  auto& ax = desk->accessibility();
  // Walks the accessibility tree from the element {320, 1}: its first child is a group, whose
  // first child is the area carrying the URL.
  auto web = ax.ax_ui_element_copy_attribute_value(AxElement{320, 1}, "AXChildren");
  ASSERT_TRUE(web);
  AxElement group = *(*web->as_array())[0].as_element();
  auto area =
      *(*ax.ax_ui_element_copy_attribute_value(group, "AXChildren")->as_array())[0].as_element();
  EXPECT_EQ(ax.ax_ui_element_copy_attribute_value(area, "AXURL")->as_url()->absolute_string,
            "https://example.com/docs/start");
  EXPECT_EQ(*desk->window_server().cg_window_list_create(o::kOnScreenOnly, 0),
            (std::vector<WindowId>{1, 1003, 1010, 1020, 1011, 1002}));
}

// A description recorded from a real window server is replayed key by key.
TEST(SceneTest, ARecordedDescriptionReplaysAsIs) {
  // Two elements of CGWindowListCopyWindowInfo as a Mac answers them; the second was off screen.
  auto spec = load_scene_text(R"({
    "applications": [{"pid": 812, "name": "Safari"}],
    "windows": [
      {"description": {"kCGWindowAlpha": 1, "kCGWindowBounds": {"Height": 800, "Width": 1200,
         "X": 40, "Y": 38}, "kCGWindowIsOnscreen": true, "kCGWindowLayer": 0,
         "kCGWindowMemoryUsage": 2176, "kCGWindowName": "Apple", "kCGWindowNumber": 9120,
         "kCGWindowOwnerName": "Safari", "kCGWindowOwnerPID": 812, "kCGWindowSharingState": 1,
         "kCGWindowStoreType": 1}, "spaces": [1]},
      {"description": {"kCGWindowAlpha": 1, "kCGWindowBounds": {"Height": 22, "Width": 22,
         "X": 0, "Y": 0}, "kCGWindowLayer": 25, "kCGWindowMemoryUsage": 1104,
         "kCGWindowNumber": 9121, "kCGWindowOwnerName": "Safari", "kCGWindowOwnerPID": 812,
         "kCGWindowSharingState": 1, "kCGWindowStoreType": 1}}
    ]})");
  ASSERT_TRUE(spec) << spec.error_message();
  const Dictionary recorded =
      *value_from_json_text(
           R"({"kCGWindowAlpha": 1, "kCGWindowBounds": {"Height": 800, "Width": 1200, "X": 40,
          "Y": 38}, "kCGWindowIsOnscreen": true, "kCGWindowLayer": 0,
          "kCGWindowMemoryUsage": 2176, "kCGWindowName": "Apple", "kCGWindowNumber": 9120,
          "kCGWindowOwnerName": "Safari", "kCGWindowOwnerPID": 812,
          "kCGWindowSharingState": 1, "kCGWindowStoreType": 1})")
           ->as_dictionary();
  auto desktop = *Desktop::create(std::move(*spec));
  SimPlatform p(desktop, testing::kSelfPid, "tester");
  auto d = *p.window_server().cg_window_list_copy_window_info(o::kAll, 0);
  ASSERT_EQ(d.size(), 2u);
  // Every recorded key must be present in the first window's answer.
  for (const auto& [key, value] : recorded) {
    ASSERT_NE(find(d[0], key), nullptr) << key;
    // Numbers compare by value: the window server writes bounds and alpha as floats.
    auto expected = value.as_number(), got = find(d[0], key)->as_number();
    // An integer and a float compare equal through to_f64, so a recorded 1 matches a written 1.0.
    if (expected && got) {
      EXPECT_EQ(expected->to_f64(), got->to_f64()) << key;
    } else if (key == "kCGWindowBounds") {
      EXPECT_EQ(rect_from_dictionary(value), rect_from_dictionary(*find(d[0], key)));
    } else {
      EXPECT_EQ(value, *find(d[0], key)) << key;
    }
  }
  // The second recording has no on-screen key; it stays absent and keeps 9121 out of the on-screen
  // list.
  EXPECT_EQ(find(d[1], window_key::kIsOnscreen), nullptr);
  EXPECT_EQ(*p.window_server().cg_window_list_create(o::kOnScreenOnly, 0),
            std::vector<WindowId>{9120});
}

// Parse faults are refused by load_scene_text itself.
TEST(SceneTest, FaultsNameTheKeyTheElementAndWhy) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Only the start of each message is checked, so parser detail or the rest of the allowed-key
  // list may follow. 4294967296 is 2^32.
  const Case cases[] = {
      {"{", "scene: [json.exception.parse_error.101]"},
      {"[]", "scene: expected an object, found an array"},
      {R"({"windows": [{"id": 1}, {"id": "x"}]})",
       "scene: windows[1].id: expected an integer, found a string"},
      {R"({"windows": [{"id": 4294967296}]})", "scene: windows[0].id: 4294967296 is out of range"},
      {R"({"displays": [{"id": 1}]})", "scene: displays[0].frame: missing"},
      {R"({"displays": [{"id": 1, "frame": {"X": 0, "Y": 0, "Width": 9, "Height": 9}, "frme": 1}]})",
       "scene: displays[0].frme: unknown key; expected one of: id, frame,"},
      {R"({"displays": [{"id": 1, "frame": {"X": 0, "Y": 0, "Width": 9}}]})",
       "scene: displays[0].frame: a rectangle needs X, Y, Width and Height"},
      {R"({"windows": [{"id": 1, "spaces": "some"}]})",
       "scene: windows[0].spaces: expected an array of space ids or \"all\""},
      {R"({"windows": [{"id": 1, "description": {"kCGWindowBounds": {"$nope": 1}}}]})",
       "scene: windows[0].description.kCGWindowBounds: unknown typed value $nope"},
      {R"({"applications": [{"pid": 5, "ax": [{"role": "AXWindow", "main": true}]}]})",
       "scene: applications[0].ax[0]: an element marked main or focused needs an id"},
      {R"({"applications": [{"pid": 5, "ax": [{"read_errors": {"AXRole": "sometimes"}}]}]})",
       "scene: applications[0].ax[0].read_errors.AXRole: expected an accessibility error"},
      {R"({"trust": {"accessibility": "yes"}})",
       "scene: trust.accessibility: expected true or false, found a string"},
      {R"({"power": {"thermal_warning_level": -1}})",
       "scene: power.thermal_warning_level: -1 is out of range"},
  };
  for (const auto& c : cases) {
    auto spec = load_scene_text(c.text);
    ASSERT_FALSE(spec) << c.text;
    EXPECT_TRUE(spec.error_message().starts_with(c.message))
        << c.text << "\n  got: " << spec.error_message();
  }
}

// Each text parses, and Desktop::create is what refuses it. These messages start with the
// element's place and carry no "scene: " prefix.
TEST(SceneTest, InconsistentDesktopsAreRefusedWithTheirPlace) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"windows": [{"id": 5, "spaces": [9]}]})", "windows[0]: space 9 does not exist"},
      {R"({"windows": [{"id": 5}, {"id": 5}]})", "windows[1]: id 5 is used twice"},
      {R"({"windows": [{"pid": 5}]})", "windows[0]: no window id"},
      {R"({"displays": [{"id": 1, "frame": {"X": 10, "Y": 0, "Width": 9, "Height": 9}}]})",
       "displays[0]: the primary display must be at (0, 0)"},
      {R"({"spaces": [{"id": 2, "display": 3}]})", "spaces[0]: display 3 does not exist"},
  };
  for (const auto& c : cases) {
    auto spec = load_scene_text(c.text);
    ASSERT_TRUE(spec) << c.text << ": " << spec.error_message();
    auto desktop = Desktop::create(std::move(*spec));
    ASSERT_FALSE(desktop) << c.text;
    EXPECT_TRUE(desktop.error_message().starts_with(c.message))
        << c.text << "\n  got: " << desktop.error_message();
  }
}

// The depth limit of 64 applies to property values: 100 nested arrays are refused.
TEST(SceneTest, DeepValuesAreRefusedAndDeepTreesAreKept) {
  std::string deep = R"({"windows": [{"id": 1, "properties": {"p": )" + std::string(100, '[') +
                     std::string(100, ']') + "}}]}";
  auto spec = load_scene_text(deep);
  ASSERT_FALSE(spec);
  EXPECT_NE(spec.error_message().find("nested deeper than 64 levels"), std::string::npos);

  // A web area 150 levels below its window, as a real page can have.
  std::string tree = R"({"role": "AXWebArea", "url": "https://deep.test/"})";
  // Each pass adds an object and a children array, so the 150-level accessibility tree is about
  // 300 JSON levels deep and is still accepted.
  for (int i = 0; i < 150; ++i)
    tree = R"({"role": "AXGroup", "children": [)" + tree + "]}";
  auto page = load_scene_text(R"({"applications": [{"pid": 7, "ax": [)" + tree + "]}]}");
  ASSERT_TRUE(page) << page.error_message();
}

// With neither variable set, the sim backend runs the default desktop: one 1440x900 screen and no
// windows. A scene path loads that scene, an unreadable path fails with its path, and
// TRELLUNE_DESKTOP wins even while the scene variable is still set. Both variables are unset at
// the end so later tests see the default.
TEST(SelectionTest, TheEnvironmentChoosesTheDesktop) {
  unsetenv("TRELLUNE_DESKTOP");
  unsetenv("TRELLUNE_DESKTOP_SCENE");
  auto fallback = select_from_environment();
  ASSERT_TRUE(fallback);
  EXPECT_EQ((*fallback)->backend_name(), "sim");
  auto screens = (*fallback)->appkit().ns_screen_screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, Rect::make(0, 0, 1440, 900));
  EXPECT_EQ(screens[0].visible_frame, Rect::make(0, 0, 1440, 875));
  EXPECT_TRUE((*fallback)->window_server().cg_window_list_create(o::kAll, 0)->empty());

  setenv("TRELLUNE_DESKTOP_SCENE", (kScenes / "two-displays.json").c_str(), 1);
  auto scene = select_from_environment();
  ASSERT_TRUE(scene);
  EXPECT_EQ((*scene)->appkit().ns_screen_screens().size(), 2u);

  setenv("TRELLUNE_DESKTOP_SCENE", "/nonexistent/scene.json", 1);
  auto missing = select_from_environment();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_message(), "scene /nonexistent/scene.json: cannot be read");

  setenv("TRELLUNE_DESKTOP", "/tmp/desktop.sock", 1);
  auto client = select_from_environment();
  ASSERT_FALSE(client);
  EXPECT_NE(client.error_message().find("TRELLUNE_DESKTOP=/tmp/desktop.sock"), std::string::npos);
  unsetenv("TRELLUNE_DESKTOP");
  unsetenv("TRELLUNE_DESKTOP_SCENE");
}

// ScopedPlatform installs the given platform for its scope, where current() and the free
// window_server() both use it; leaving the scope restores the selection made at first use.
TEST(SelectionTest, TestsInstallADesktopBuiltInCode) {
  DesktopSpec spec = default_desktop_spec();
  spec.windows = {testing::window(9, 77, Rect::make(1, 2, 3, 4))};
  auto desktop = *Desktop::create(spec);
  {
    ScopedPlatform scoped(std::make_shared<SimPlatform>(desktop));
    EXPECT_EQ(as_sim(current()).desktop(), desktop);
    EXPECT_EQ(*window_server().cg_window_list_create(o::kAll, 0), std::vector<WindowId>{9});
    // This process is known by its pid and program name.
    EXPECT_EQ(as_sim(current()).caller().pid, getpid());
  }
  // Back to the selection at first use: the default desktop.
  EXPECT_TRUE(window_server().cg_window_list_create(o::kAll, 0)->empty());
}

}  // namespace
}  // namespace platform::sim

namespace platform::sim {
namespace {

// Round-tripping through JSON keeps each value's type: 3 and 3.0 stay distinct, and the URL,
// element, point, null and bool values come back as they were.
TEST(ValueJsonTest, RawValuesRoundTripWithTheirTypes) {
  Value v(Dictionary{
      {"bounds", Value(dictionary_from_rect(Rect::make(0, -25.5, 10, 10)))},
      {"count", Value(3)},
      {"ratio", Value(3.0)},
      {"url", Value(Url{"https://example.com/"})},
      {"element", Value(AxElement{12, 4})},
      {"where", Value(Point{1, 2})},
      {"list", Value(Array{Value(), Value(false), Value("x")})},
  });
  auto text = value_to_json_text(v);
  auto back = value_from_json_text(text);
  ASSERT_TRUE(back) << back.error_message();
  EXPECT_EQ(*back, v) << text;
  // Errors from value parsing start with "value: " followed by the JSON parser's message.
  EXPECT_EQ(value_from_json_text("[1,").error_message().substr(0, 13), "value: [json.");
}

// The JSON dump names the target, the type and each field by name, with integer and double fields
// written as numbers.
TEST(ValueJsonTest, PostedEventsDumpEveryFieldByName) {
  PostedEvent posted;
  posted.target = PostTarget::Pid;
  posted.pid = 5;
  posted.event.type = event_type::kLeftMouseDown;
  posted.event.set_integer_field(EventField::kCGMouseEventClickState, 2);
  posted.event.set_double_field(EventField::kCGScrollWheelEventPointDeltaAxis1, 3.5);
  auto text = posted_event_to_json_text(posted);
  EXPECT_NE(text.find(R"("target":"pid")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("type_name":"kCGEventLeftMouseDown")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("kCGMouseEventClickState":2)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("kCGScrollWheelEventPointDeltaAxis1":3.5)"), std::string::npos) << text;
}

}  // namespace
}  // namespace platform::sim
