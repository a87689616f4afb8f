/*
 * Checks the simulated window server and AppKit screen calls against desktops described in code.
 * Each test builds a DesktopSpec, wraps it in a SimFixture and asks through the fixture's facades.
 * Several tests then change the desktop directly (switching the current space, marking a call as
 * failing, raising, adding or removing windows) and check that later answers follow. Table-driven
 * tests stream their case into each failure message so a failing row can be told apart.
 */
#include <gtest/gtest.h>

#include "platform/sim/tests/sim_fixture.h"

namespace platform::sim {
namespace {

using testing::SimFixture;
using testing::window;
namespace o = window_list_option;

// The menu bar height is what the AppKit visible frame loses at its top: a 1440 x 900 display with
// the default 25 gives a visible height of 875.
DisplaySpec display(DisplayId id, Rect frame, double menu_bar = 25) {
  DisplaySpec d;
  d.id = id;
  d.frame = frame;
  d.menu_bar_height = menu_bar;
  return d;
}

// The bottom-left y of a secondary display is the primary height minus its top-left max y. Right
// of the primary: 900 - (0 + 1080) = -180. Above it: 900 - (-1080 + 1080) = 900. Left of and below
// it: 900 - (500 + 800) = -400. x is unchanged in every case.
TEST(ScreensTest, FramesAreConvertedToTheBottomLeftSystemOfThePrimaryDisplay) {
  struct Case {
    const char* layout;
    Rect secondary;  // global top-left
    Rect frame;      // NSScreen frame
    Rect visible;    // NSScreen visible frame (25-point menu bar on every display)
  };
  // Primary 1440 x 900 at the origin.
  const Case cases[] = {
      {"right of the primary", Rect::make(1440, 0, 1920, 1080), Rect::make(1440, -180, 1920, 1080),
       Rect::make(1440, -180, 1920, 1055)},
      {"above the primary", Rect::make(0, -1080, 1920, 1080), Rect::make(0, 900, 1920, 1080),
       Rect::make(0, 900, 1920, 1055)},
      {"left of and below", Rect::make(-1280, 500, 1280, 800), Rect::make(-1280, -400, 1280, 800),
       Rect::make(-1280, -400, 1280, 775)},
  };
  // A fresh fixture per case, so no display of an earlier layout remains.
  for (const auto& c : cases) {
    DesktopSpec spec;
    spec.displays = {display(1, Rect::make(0, 0, 1440, 900)), display(2, c.secondary)};
    SimFixture f(spec);
    auto screens = f.appkit().ns_screen_screens();
    ASSERT_EQ(screens.size(), 2u) << c.layout;
    EXPECT_EQ(screens[0].frame, Rect::make(0, 0, 1440, 900)) << c.layout;
    EXPECT_EQ(screens[0].visible_frame, Rect::make(0, 0, 1440, 875)) << c.layout;
    EXPECT_EQ(screens[1].frame, c.frame) << c.layout;
    EXPECT_EQ(screens[1].visible_frame, c.visible) << c.layout;
    EXPECT_EQ(get_i64(screens[1].device_description, "NSScreenNumber"), 2) << c.layout;
    // The window server keeps the top-left system.
    EXPECT_EQ(f.ws().cg_display_bounds(2), c.secondary) << c.layout;
  }
}

TEST(ScreensTest, DeviceDescriptionCanLoseOrChangeItsScreenNumber) {
  DesktopSpec spec;
  spec.displays = {display(1, Rect::make(0, 0, 800, 600))};
  // An entry in the display's device description replaces the computed screen number, even with a
  // value of another type.
  spec.displays[0].device_description["NSScreenNumber"] = Value("one");
  SimFixture f(spec);
  auto screens = f.appkit().ns_screen_screens();
  EXPECT_EQ(find(screens[0].device_description, "NSScreenNumber")->type(), ValueType::String);
  // An empty Value as the entry makes the key absent altogether rather than present with an empty
  // value.
  spec.displays[0].device_description["NSScreenNumber"] = Value();
  SimFixture g(spec);
  EXPECT_EQ(find(g.appkit().ns_screen_screens()[0].device_description, "NSScreenNumber"), nullptr);
}

// Display ids need not be consecutive. Display 7 sits above the primary in top-left points, so a
// point with negative y falls on it.
TEST(DisplaysTest, PointsFindTheirDisplayAndUuidsFindTheCurrentSpace) {
  DesktopSpec spec;
  spec.displays = {display(1, Rect::make(0, 0, 1440, 900)),
                   display(7, Rect::make(0, -1080, 1920, 1080))};
  spec.spaces = {
      {1, space_type::kUser, 1}, {2, space_type::kUser, 7}, {3, space_type::kFullscreen, 7}};
  spec.displays[1].current_space = 3;
  SimFixture f(spec);
  EXPECT_EQ(f.ws().cg_main_display_id(), 1u);
  EXPECT_EQ(*f.ws().cg_get_displays_with_point({10, -10}, 16), std::vector<DisplayId>{7});
  EXPECT_EQ(*f.ws().cg_get_displays_with_point({10, 10}, 16), std::vector<DisplayId>{1});
  // A point off every display is answered with an empty list, not a failure.
  EXPECT_TRUE(f.ws().cg_get_displays_with_point({5000, 5000}, 16)->empty());
  auto uuid = f.ws().cg_display_create_uuid_from_display_id(7);
  ASSERT_TRUE(uuid);
  auto cid = f.ws().cgs_main_connection_id();
  EXPECT_EQ(f.ws().cgs_managed_display_get_current_space(cid, *uuid), 3u);
  EXPECT_EQ(f.ws().cgs_space_get_type(cid, 3), space_type::kFullscreen);
  // An unknown display UUID is answered with space 0 rather than an error.
  EXPECT_EQ(f.ws().cgs_managed_display_get_current_space(cid, "no-such-uuid"), 0u);
  EXPECT_FALSE(f.ws().cg_display_create_uuid_from_display_id(99));
}

// Front to back: 10 (level 3), 11, 12 (hidden), 13 (other space), 14 (desktop), on display 1.
DesktopSpec stacked_desktop() {
  DesktopSpec spec = default_desktop_spec();
  // Space 2 joins display 1 without becoming its current space, so window 13, which is only on
  // space 2, is off screen.
  spec.spaces.push_back({2, space_type::kUser, 1});
  spec.windows = {
      window(10, 100, Rect::make(0, 0, 10, 10)), window(11, 100, Rect::make(0, 0, 10, 10)),
      window(12, 101, Rect::make(0, 0, 10, 10)), window(13, 101, Rect::make(0, 0, 10, 10), {2}),
      window(14, 102, Rect::make(0, 0, 1440, 900))};
  // Indices follow the list above: 0 is window 10, 2 is window 12, 4 is window 14.
  spec.windows[0].level = window_level::kFloating;
  spec.windows[2].ordered_in = false;
  spec.windows[4].level = window_level::kDesktop;
  // The desktop window is on no space, yet the kOnScreenOnly case below still counts it as on
  // screen.
  spec.windows[4].spaces = {};
  return spec;
}

TEST(WindowListTest, OptionsSelectWindowsLikeTheWindowServer) {
  SimFixture f(stacked_desktop());
  struct Case {
    uint32_t options;
    WindowId relative;
    std::vector<WindowId> expected;
  };
  // Above and below are measured from the relative window in front-to-back order and keep only
  // on-screen windows. Below 10 therefore skips 12 (hidden) and 13 (other space) and gives {11,
  // 14}. Above the frontmost window 10 gives nothing. kIncludingWindow adds the relative window
  // itself even when it is off screen, as 12 and 13 show. An unknown relative window gives an
  // empty list, not a failure.
  const Case cases[] = {
      {o::kAll, 0, {10, 11, 12, 13, 14}},
      {o::kExcludeDesktopElements, 0, {10, 11, 12, 13}},
      {o::kOnScreenOnly, 0, {10, 11, 14}},
      {o::kOnScreenOnly | o::kExcludeDesktopElements, 0, {10, 11}},
      {o::kOnScreenAboveWindow, 11, {10}},
      {o::kOnScreenAboveWindow, 10, {}},
      {o::kOnScreenBelowWindow, 10, {11, 14}},
      {o::kOnScreenBelowWindow | o::kIncludingWindow, 10, {10, 11, 14}},
      {o::kOnScreenAboveWindow | o::kIncludingWindow, 12, {10, 11, 12}},
      {o::kIncludingWindow, 13, {13}},
      {o::kOnScreenAboveWindow, 999, {}},
  };
  for (const auto& c : cases) {
    auto ids = f.ws().cg_window_list_create(c.options, c.relative);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, c.expected) << "options " << c.options << " relative " << c.relative;
  }
}

TEST(WindowListTest, SwitchingSpacesChangesWhatIsOnScreen) {
  SimFixture f(stacked_desktop());
  // Makes space 2 current on display 1, which moves 10 and 11 off screen and brings 13 on.
  ASSERT_TRUE(f.desktop->set_current_space(1, 2));
  EXPECT_EQ(*f.ws().cg_window_list_create(o::kOnScreenOnly | o::kExcludeDesktopElements, 0),
            (std::vector<WindowId>{13}));
  auto descriptions = f.ws().cg_window_list_copy_window_info(o::kAll, 0);
  ASSERT_TRUE(descriptions);
  for (const auto& d : *descriptions) {
    // 14 is on no space and stays on screen whichever space is current.
    bool on = get_i64(d, window_key::kNumber) == 13 || get_i64(d, window_key::kNumber) == 14;
    // Off-screen windows carry no kCGWindowIsOnscreen at all.
    EXPECT_EQ(find(d, window_key::kIsOnscreen) != nullptr, on);
  }
}

TEST(WindowListTest, FailuresAreAnsweredAsFailures) {
  SimFixture f(stacked_desktop());
  // Marking CGWindowListCopyWindowInfo as failing also makes the id list fail.
  f.desktop->set_call_failing("CGWindowListCopyWindowInfo", true);
  EXPECT_FALSE(f.ws().cg_window_list_copy_window_info(o::kAll, 0));
  EXPECT_FALSE(f.ws().cg_window_list_create(o::kAll, 0));
  f.desktop->set_call_failing("CGWindowListCreateDescriptionFromArray", true);
  EXPECT_FALSE(f.ws().cg_window_list_create_description_from_array({10}));
  // Clearing the mark restores normal answers for later calls.
  f.desktop->set_call_failing("CGWindowListCreateDescriptionFromArray", false);
  // A window that does not exist is left out, not an error.
  auto d = f.ws().cg_window_list_create_description_from_array({999, 11});
  ASSERT_TRUE(d);
  ASSERT_EQ(d->size(), 1u);
  EXPECT_EQ(get_i64((*d)[0], window_key::kNumber), 11);
}

// A window's recorded description replaces the computed entries of the same key. Wrong-typed
// values come back as stored, and an empty Value removes the key. The private CGS calls still
// answer from the window's spec fields.
TEST(DescriptionTest, KeysAreThePlatformsAndRecordedFaultsStayVisible) {
  DesktopSpec spec = default_desktop_spec();
  ApplicationSpec app;
  app.pid = 100;
  app.name = "Safari";
  spec.applications = {app};
  WindowSpec good = window(20, 100, Rect::make(10, 30, 800, 600));
  good.name = "Start Page";
  WindowSpec bad = window(21, 100, Rect{});
  bad.description = Dictionary{{"kCGWindowBounds", Value("not a rectangle")},
                               {"kCGWindowName", Value(42)},
                               {"kCGWindowLayer", Value()},  // recorded as missing
                               {"kCGWindowStoreType", Value(2)}};
  spec.windows = {good, bad};
  SimFixture f(spec);
  auto d = *f.ws().cg_window_list_create_description_from_array({20, 21});
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(get_i64(d[0], window_key::kOwnerPID), 100);
  EXPECT_EQ(get_string(d[0], window_key::kOwnerName), "Safari");
  EXPECT_EQ(get_string(d[0], window_key::kName), "Start Page");
  // Layer 0 is window_level::kNormal, the level a WindowSpec gets when none is set.
  EXPECT_EQ(get_i64(d[0], window_key::kLayer), 0);
  EXPECT_EQ(get_bool(d[0], window_key::kIsOnscreen), true);
  EXPECT_EQ(rect_from_dictionary(*find(d[0], window_key::kBounds)), Rect::make(10, 30, 800, 600));

  EXPECT_EQ(*find(d[1], window_key::kBounds), Value("not a rectangle"));
  EXPECT_EQ(*find(d[1], window_key::kName), Value(42));
  EXPECT_EQ(find(d[1], window_key::kLayer), nullptr);
  EXPECT_EQ(get_i64(d[1], window_key::kStoreType), 2);
  // The window server itself still knows the real values.
  auto cid = f.ws().cgs_default_connection();
  // Window 21 was built with Rect{}, so the true bounds are the zero rectangle.
  EXPECT_EQ(*f.ws().cgs_get_window_bounds(cid, 21), Rect{});
  EXPECT_EQ(*f.ws().cgs_get_window_level(cid, 21), 0);
}

TEST(DescriptionTest, NamesOfOtherProcessesNeedScreenRecording) {
  DesktopSpec spec = default_desktop_spec();
  spec.windows = {window(30, 100, Rect::make(0, 0, 5, 5)),
                  window(31, testing::kSelfPid, Rect::make(0, 0, 5, 5))};
  spec.windows[0].name = "theirs";
  spec.windows[1].name = "mine";
  // Without screen-recording trust, kCGWindowName is dropped only for windows whose pid is not the
  // fixture's own; window 31 carries kSelfPid and keeps its name.
  spec.trust.screen_recording = false;
  SimFixture f(spec);
  auto d = *f.ws().cg_window_list_copy_window_info(o::kAll, 0);
  EXPECT_EQ(find(d[0], window_key::kName), nullptr);
  EXPECT_EQ(get_string(d[1], window_key::kName), "mine");
  // The private title property answers regardless.
  EXPECT_EQ(
      *f.ws().cgs_copy_window_property(f.ws().cgs_main_connection_id(), 30, "kCGSWindowTitle"),
      Value("theirs"));
  // In the same state, creating a display stream fails as well.
  EXPECT_FALSE(f.ws().cg_display_stream_create(1, 1, 1, 0x42475241 /* 'BGRA' */));
}

// Each kind of bad input has its own code: an unknown window gives IllegalArgument, an unknown
// connection gives InvalidConnection, and an unknown property gives Failure.
TEST(PrivateCallsTest, UnknownWindowsAndConnectionsFail) {
  SimFixture f(stacked_desktop());
  auto cid = f.ws().cgs_main_connection_id();
  EXPECT_EQ(f.ws().cgs_get_window_bounds(cid, 999).code(), CgError::IllegalArgument);
  EXPECT_EQ(f.ws().cgs_get_window_level(12345, 10).code(), CgError::InvalidConnection);
  EXPECT_EQ(*f.ws().cgs_get_window_level(cid, 10), window_level::kFloating);
  EXPECT_EQ(f.ws().cgs_copy_window_property(cid, 10, "kCGSNoSuchProperty").code(),
            CgError::Failure);
  // The owner comes back as a connection id. cgs_connection_get_pid maps it back to pid 101, and
  // maps the main connection to the fixture's pid.
  auto owner = f.ws().cgs_get_window_owner(cid, 12);
  ASSERT_TRUE(owner);
  EXPECT_EQ(*f.ws().cgs_connection_get_pid(*owner), 101);
  EXPECT_EQ(*f.ws().cgs_connection_get_pid(cid), testing::kSelfPid);
}

// Look-ups go through an index by id; every change of the window order keeps it true.
TEST(PrivateCallsTest, LookupsFollowEveryChangeOfTheWindowOrder) {
  DesktopSpec spec = default_desktop_spec();
  // Each window's x equals its id, so bounds_x(id) == id shows that a lookup reached the right
  // window after every reordering.
  for (WindowId id = 10; id < 20; ++id)
    spec.windows.push_back(window(id, 77, Rect::make(id, 0, 100, 100)));
  SimFixture f(spec);
  auto& ws = f.ws();
  auto cid = ws.cgs_main_connection_id();
  auto bounds_x = [&](WindowId id) -> std::optional<double> {
    auto b = ws.cgs_get_window_bounds(cid, id);
    return b ? std::optional(b->x()) : std::nullopt;
  };
  EXPECT_EQ(bounds_x(15), 15);
  // Reorders the desktop through several paths, and then through AppKit with a window of this
  // process's own.
  f.desktop->raise_window(17);
  f.desktop->remove_window(12);
  ASSERT_TRUE(f.desktop->add_window(window(30, 77, Rect::make(30, 0, 100, 100))).ok());
  ASSERT_TRUE(f.desktop->add_window(window(31, 77, Rect::make(31, 0, 100, 100)), false).ok());
  auto own = f.appkit().ns_window_create(Rect::make(40, 0, 10, 10), 0, 2, false);
  ASSERT_TRUE(own);
  f.appkit().ns_window_order_window(*own, WindowOrdering::Below, 17);
  // Every window except the removed 12 must still resolve to its own bounds.
  for (WindowId id : {10u, 11u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 30u, 31u})
    EXPECT_EQ(bounds_x(id), id) << id;
  EXPECT_EQ(bounds_x(12), std::nullopt);
  EXPECT_TRUE(bounds_x(*own));
  f.appkit().ns_window_close(*own);
  // Closing the window takes it out of the lookups.
  EXPECT_EQ(bounds_x(*own), std::nullopt);
  // Window 30 was added after the fixture was built, yet its owner still maps back to pid 77.
  EXPECT_EQ(ws.cgs_connection_get_pid(ws.cgs_get_window_owner(cid, 30).value()).value(), 77);
}

TEST(SpacesTest, MasksSelectCurrentOtherAndVisibleSpaces) {
  DesktopSpec spec = default_desktop_spec();
  // Space 1 is user and current on display 1; space 2 is fullscreen on the same display but not
  // current.
  spec.spaces = {{1, space_type::kUser, 1}, {2, space_type::kFullscreen, 1}};
  spec.windows = {
      window(40, 100, Rect::make(0, 0, 5, 5), {1}), window(41, 100, Rect::make(0, 0, 5, 5), {2}),
      window(42, 100, Rect::make(0, 0, 5, 5), {}), window(43, 100, Rect::make(0, 0, 5, 5), {})};
  spec.windows[3].all_spaces = true;
  SimFixture f(spec);
  auto cid = f.ws().cgs_main_connection_id();
  struct Case {
    WindowId window;
    uint32_t mask;
    std::vector<SpaceId> expected;
  };
  // kIncludesCurrent keeps only current spaces, so 41 on space 2 gets {}. kIncludesOthers keeps
  // only non-current ones, so 43 gets {2}. kVisible removes the non-current space 2, so 41 gets {}
  // and 40 keeps {1}. Window 42 is on no space and gets {}. The all-spaces window 43 reports every
  // space, {1, 2}. Mask 0 selects nothing.
  const Case cases[] = {
      {40, space_mask::kAllSpaces, {1}},
      {41, space_mask::kAllSpaces, {2}},
      {41, space_mask::kIncludesCurrent, {}},
      {41, space_mask::kAllSpaces | space_mask::kVisible, {}},
      {40, space_mask::kAllSpaces | space_mask::kVisible, {1}},
      {42, space_mask::kAllSpaces, {}},
      {43, space_mask::kAllSpaces, {1, 2}},
      {43, space_mask::kIncludesOthers, {2}},
      {40, 0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(*f.ws().cgs_copy_spaces_for_windows(cid, c.mask, {c.window}), c.expected)
        << "window " << c.window << " mask " << c.mask;
  EXPECT_EQ(f.ws().cgs_space_get_type(cid, 2), space_type::kFullscreen);

  // After this removal the all-spaces window 43 answers only space 2, no longer every space.
  f.ws().cgs_remove_windows_from_spaces(cid, {43}, {1});
  f.ws().cgs_add_windows_to_spaces(cid, {40}, {2});
  EXPECT_EQ(*f.ws().cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {43}),
            std::vector<SpaceId>{2});
  EXPECT_EQ(*f.ws().cgs_copy_spaces_for_windows(cid, space_mask::kAllSpaces, {40}),
            (std::vector<SpaceId>{1, 2}));
}

TEST(WindowQueryTest, IteratorAnswersParentsOfExistingWindows) {
  DesktopSpec spec = stacked_desktop();
  spec.windows[1].parent = 10;
  SimFixture f(spec);
  auto& ws = f.ws();
  // The query is built for window 11, whose parent was set to 10 in the spec.
  auto query = ws.sls_window_query_windows(ws.sls_main_connection_id(), {11}, 0);
  ASSERT_TRUE(query);
  auto it = ws.sls_window_query_result_copy_windows(*query);
  EXPECT_EQ(ws.sls_window_iterator_get_count(it), 1);
  // The iterator starts before its first window, so it answers 0 until the first advance.
  EXPECT_EQ(ws.sls_window_iterator_get_parent_id(it), 0u);  // not yet on a window
  ASSERT_TRUE(ws.sls_window_iterator_advance(it));
  EXPECT_EQ(ws.sls_window_iterator_get_window_id(it), 11u);
  EXPECT_EQ(ws.sls_window_iterator_get_parent_id(it), 10u);
  // Advancing past the last window returns false.
  EXPECT_FALSE(ws.sls_window_iterator_advance(it));
  // A query for an unknown window still succeeds, but with zero windows.
  auto none = ws.sls_window_query_windows(ws.sls_main_connection_id(), {999}, 0);
  EXPECT_EQ(ws.sls_window_iterator_get_count(ws.sls_window_query_result_copy_windows(*none)), 0);
}

}  // namespace
}  // namespace platform::sim
