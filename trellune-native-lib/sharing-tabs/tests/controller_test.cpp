// Controller passes on a simulated desktop, with time driven by the test.
#include <gtest/gtest.h>

#include <chrono>

#include "sharing-tabs/tests/controller_fixture.h"
#include "trellune-shared/log.h"

namespace sharing_tabs {
namespace {

using namespace std::chrono_literals;
using testing::ControllerRig;
using testing::tab_wid;
using testing::window_a;
using testing::window_b;

constexpr Rgba white = UserColor::white;

// Shows tabs for A and B with the pointer on A and takes the first update.
WindowUpdate start_on_a(ControllerRig& rig) {
  rig.share_windows({tab_wid, window_a, window_b});
  rig.point_at(300, 400);
  rig.pass();
  auto update = rig.update();
  EXPECT_TRUE(update);
  return update.value_or(WindowUpdate{});
}

TEST(TabController, BeforeAnyShowEveryUpdateIsHidden) {
  ControllerRig rig;
  auto update = start_on_a(rig);
  EXPECT_EQ(update.tab_window_wid, tab_wid);
  ASSERT_TRUE(update.target);
  EXPECT_EQ(update.target->wid, window_a);
  EXPECT_EQ(update.view_mode, ViewMode::hidden());
  rig.point_at(1000, 500);  // on B
  rig.signal_pass();
  auto on_b = rig.update();
  ASSERT_TRUE(on_b);
  EXPECT_EQ(on_b->view_mode, ViewMode::hidden());

  // Show with both kinds hidden is still Hidden.
  rig.show(false, false, true);
  rig.pass();
  rig.point_at(300, 400);
  rig.signal_pass();
  auto hidden = rig.update();
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->view_mode, ViewMode::hidden());
}

TEST(TabController, ViewModeAndColoursFollowTheWindowsKind) {
  RemoteWindowInfo remote{window_a, 5, "jid", "#FF960C", 3, "Ann", std::nullopt};
  struct Case {
    std::string what;
    std::vector<TabCommand::Value> commands;
    ViewMode mode;
    UserColor color;  // before the alpha of the tab
  };
  const Case cases[] = {
      {"unshared: default yellow with dark text, whatever the user colour",
       {TabCommand::UserColor{"#9D28B2", 4}},
       ViewMode::local({false, false}),
       UserColor{}},
      {"shared: the user colour with white text",
       {TabCommand::UserColor{"#9D28B2", 4}, TabCommand::SetSharedWindows{{window_a}}},
       ViewMode::local({true, false}),
       {white, {157 / 255.0f, 40 / 255.0f, 178 / 255.0f, 1}, 4}},
      {"UserColor without text resets the colours and drops the colour number",
       {TabCommand::UserColor{"#9D28B2", 4}, TabCommand::UserColor{std::nullopt, 6},
        TabCommand::SetSharedWindows{{window_a}}},
       ViewMode::local({true, false}),
       UserColor{}},
      {"an unreadable colour text gives the defaults",
       {TabCommand::UserColor{"purple", 4}, TabCommand::SetSharedWindows{{window_a}}},
       ViewMode::local({true, false}),
       UserColor{}},
      {"remote: the participant's colour with white text",
       {TabCommand::SetRemoteWindows{{remote}}, TabCommand::SetRemoteWindowsInDrawMode{{window_a}}},
       ViewMode::remote({true, false, "Ann", std::nullopt}),
       {white, {1.0f, 150 / 255.0f, 12 / 255.0f, 1}, 3}},
      {"a remote window that is also shared shows the local tab",
       {TabCommand::SetRemoteWindows{{remote}}, TabCommand::SetSharedWindows{{window_a}}},
       ViewMode::local({true, false}),
       UserColor{}},
      {"remote tabs hidden",
       {TabCommand::SetRemoteWindows{{remote}}, TabCommand::Show{true, false, false}},
       ViewMode::hidden(),
       UserColor{}},
      {"follow mode on an unshared window",
       {TabCommand::Show{true, true, true}},
       ViewMode::local({false, true}),
       UserColor{}},
  };
  for (const auto& c : cases) {
    ControllerRig rig;
    rig.show();
    rig.pass();
    for (const auto& command : c.commands) {
      rig.command(command);
      rig.pass();
    }
    (void)start_on_a(rig);
    rig.signal_pass();  // a fresh candidate is sent at once; take the newest state
    rig.point_at(1000, 500);
    rig.signal_pass();
    rig.point_at(300, 400);
    rig.signal_pass();
    auto update = rig.update();
    ASSERT_TRUE(update) << c.what;
    EXPECT_EQ(update->view_mode, c.mode) << c.what << ": " << debug_string(update->view_mode);
    UserColor expected = c.color;
    expected.bg_color.a = 0.8f;
    EXPECT_EQ(update->user_color, expected) << c.what << ": " << debug_string(update->user_color);
  }
}

TEST(TabPosition, WidthsFollowTheViewMode) {
  struct Case {
    ViewMode mode;
    uint32_t width;
  };
  const Case cases[] = {
      {ViewMode::hidden(), 155},
      {ViewMode::initial(), 155},
      {ViewMode::local({true, false}), 155},
      {ViewMode::local({false, true}), 180},
      {ViewMode::remote({false, false, "Ann", std::nullopt}), 302},
      {ViewMode::remote({false, false, "Ann", "https://x.example"}), 432},
      {ViewMode::remote({false, false, "", std::nullopt}), 274},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tab_width_unit(c.mode), c.width) << debug_string(c.mode);
  EXPECT_EQ(text_width("Ann"), 28u);
  EXPECT_EQ(text_width(std::string(40, 'W')), 560u);
  EXPECT_EQ(text_width("é"), 10u);  // one character, two bytes
}

TEST(TabPosition, AboveBelowOrInsideTheWindow) {
  ControllerRig rig;  // the platform answers the full-screen question
  display_reader::DisplayInfo display{1, geometry::ScreenBounds::make(0, 0, 1440, 900),
                                      geometry::ScreenBounds::make(0, 25, 1440, 875), true, 2.0};
  struct Case {
    uint32_t wid;
    geometry::ScreenBounds target;
    TabPosition expected;
  };
  const Case cases[] = {
      {window_a,
       geometry::ScreenBounds::make(100, 200, 600, 400),
       {125, 120, 310, 80, Placement::OutsideTop}},
      {window_a,
       geometry::ScreenBounds::make(-50, 100, 600, 400),
       {25, 500, 310, 80, Placement::OutsideBottom}},
      {window_a,
       geometry::ScreenBounds::make(100, 105, 600, 715),
       {125, 740, 310, 80, Placement::Inside}},
      // The full-screen window gets the tab inside even with room above.
      {testing::full_screen_window,
       geometry::ScreenBounds::make(0, 200, 1440, 600),
       {25, 720, 310, 80, Placement::Inside}},
      // Narrower than its display, it is not full screen.
      {testing::full_screen_window,
       geometry::ScreenBounds::make(0, 200, 1439.5, 600),
       {25, 120, 310, 80, Placement::OutsideTop}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_tab_next_position({c.wid, c.target}, display, ViewMode::hidden()), c.expected)
        << c.target.x() << "," << c.target.y();
  }
  // An absurd scale and a long name saturate rather than wrap around.
  display.dpi = 1e9;
  auto huge =
      get_tab_next_position({window_a, geometry::ScreenBounds::make(100, 200, 600, 400)}, display,
                            ViewMode::remote({false, false, std::string(1000, 'W'), std::nullopt}));
  EXPECT_EQ(huge.width, UINT32_MAX);
}

TEST(TabController, ExcludedDisplayGivesNoUpdatesAtAll) {
  ControllerRig rig;
  rig.show();
  rig.pass();
  (void)rig.update();
  rig.command(TabCommand::SetSharedDisplays{{ShowOnDisplays::DisplayIds{{7}}}});
  rig.pass();
  rig.share_windows({tab_wid, window_a, window_b});
  rig.point_at(300, 400);
  for (int i = 0; i < 5; ++i) {
    rig.clock->advance(1s);
    rig.signal_pass();
  }
  EXPECT_FALSE(rig.update());
  rig.command(TabCommand::SetSharedDisplays{{ShowOnDisplays::All{}}});
  rig.pass();
  rig.signal_pass();
  EXPECT_TRUE(rig.update());
}

TEST(TabController, ClosingTheTargetWindowHidesTheTab) {
  ControllerRig rig;
  rig.show();
  rig.pass();
  auto first = start_on_a(rig);
  ASSERT_TRUE(first.target);
  rig.desktop->remove_window(window_a);
  rig.clock->advance(1s);
  rig.signal_pass();
  auto update = rig.update();
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->target);
  EXPECT_EQ(rig.controller->filter().candidate_count(), 1u);  // B remains
}

TEST(TabController, CloseStopsTheTabWindowAndAClosedQueueEndsTheController) {
  ControllerRig rig;
  rig.command(TabCommand::Close{});
  rig.pass();
  EXPECT_TRUE(rig.window->exit.try_recv());
  EXPECT_FALSE(rig.update());  // Close hides nothing by itself

  rig.commands.reset();
  auto ended = rig.controller->recv_and_handle();
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error_message(), "event tap disconnected");
  EXPECT_TRUE(rig.window->exit.try_recv());
}

TEST(TabController, AViewReceiverGoneEndsTheController) {
  ControllerRig rig;
  rig.window.reset();
  rig.share_windows({tab_wid, window_a});
  rig.point_at(300, 400);
  auto ended = rig.controller->recv_and_handle();
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error_message(), "sharing tab window closed unexpectedly: channel closed");
}

TEST(TabController, PointerSignalsRefreshAtMostTwiceASecond) {
  ControllerRig rig;
  rig.share_windows({tab_wid, window_a, window_b});
  rig.pass();  // refreshes: A and B are candidates
  ASSERT_EQ(rig.controller->filter().windows().size(), 2u);
  // B shrinks below the minimum width; only a refresh notices.
  rig.desktop->change_window(window_b, [](auto& w) { w.bounds.size.width = 50; });

  rig.clock->advance(200ms);
  rig.signal_pass();
  EXPECT_EQ(rig.controller->wait_timeout(), 300ms);
  EXPECT_EQ(rig.controller->filter().windows().size(), 2u);

  rig.clock->advance(295ms);  // 495 ms after the refresh
  rig.signal_pass();
  EXPECT_EQ(rig.controller->filter().windows().size(), 1u);
  EXPECT_EQ(rig.controller->wait_timeout(), 500ms);

  rig.clock->advance(4s);  // no input event in the last 3 seconds
  rig.signal_pass();
  EXPECT_EQ(rig.controller->wait_timeout(), 1s);
  rig.event(MonitoredEvent::keyboard());
  rig.pass();
  EXPECT_EQ(rig.controller->wait_timeout(), 500ms);
}

// The overlay knows its own tab window: the pointer on the tab keeps the tab on its target
// although the parent's data never lists the tab window.
TEST(TabController, ThePointerOnTheTabKeepsItsTargetWithoutTheParentListingTheTab) {
  ControllerRig rig;
  rig.show();
  rig.pass();
  rig.share_windows({window_a, window_b});
  rig.point_at(300, 400);
  rig.pass();
  auto on_a = rig.update();
  ASSERT_TRUE(on_a && on_a->target);
  EXPECT_EQ(on_a->target->wid, window_a);
  // The tab window now stands above A, where the tab view moved it; the pointer goes onto it.
  rig.desktop->change_window(tab_wid,
                             [](auto& w) { w.bounds = platform::Rect::make(125, 160, 155, 40); });
  rig.point_at(150, 170);
  rig.signal_pass();
  auto on_tab = rig.update();
  ASSERT_TRUE(on_tab && on_tab->target);
  EXPECT_EQ(on_tab->target->wid, window_a);
  EXPECT_EQ(on_tab->user_color.bg_color.a, 1.0f);  // the look of a tab under the pointer
}

// Every row of the hover-and-settle table, in one walk over A (100, 200, 600 x 400), whose tab
// sits above it at (125, 160, 155 x 40), and B (800, 300, 500 x 400).
TEST(TabController, HoverAndSettle) {
  ControllerRig rig;
  rig.show();
  rig.pass();
  // The tab window stands where A's tab goes, so the pointer can rest on it.
  rig.desktop->change_window(tab_wid,
                             [](auto& w) { w.bounds = platform::Rect::make(125, 160, 155, 40); });
  rig.share_windows({tab_wid, window_a, window_b});
  rig.point_at(300, 400);
  rig.pass();
  auto first = rig.update();
  ASSERT_TRUE(first && first->target);
  EXPECT_EQ(rig.controller->hover_state(), 1);

  struct Step {
    std::string row;
    platform::Point pointer;
    std::chrono::milliseconds advance;
    std::optional<platform::Rect> move_a;
    bool sent;
    std::optional<uint32_t> target;  // of the update sent
    int state;
    float alpha = 0.8f;
  };
  const Step steps[] = {
      {"1, same candidate: settles without sending", {300, 400}, 100ms, {}, false, {}, 2},
      {"2, resting under 5 s: nothing", {300, 400}, 1s, {}, false, {}, 2},
      {"2, resting 5 s: hides", {300, 400}, 4s, {}, true, {}, 2},
      {"2, resting on, no longer pending: nothing", {300, 400}, 1s, {}, false, {}, 2},
      {"2, pointer moved: shows again", {301, 400}, 0ms, {}, true, window_a, 1},
      {"1, another target: sent, not the remembered id", {1000, 500}, 0ms, {}, true, window_b, 0},
      {"0, a target", {1000, 500}, 0ms, {}, true, window_b, 1},
      {"1, same candidate", {1000, 500}, 0ms, {}, false, {}, 2},
      {"2, another id", {300, 400}, 0ms, {}, true, window_a, 1},
      {"1, no target: hides", {1400, 100}, 0ms, {}, true, {}, 0},
      {"0, no target: nothing", {1400, 100}, 0ms, {}, false, {}, 0},
      {"0, a target again", {300, 400}, 0ms, {}, true, window_a, 1},
      {"1, same candidate again", {300, 400}, 0ms, {}, false, {}, 2},
      {"2, same id, the window moved",
       {300, 400},
       1s,
       platform::Rect::make(120, 200, 600, 400),
       true,
       window_a,
       2},
      {"2, no target: hides", {1400, 100}, 0ms, {}, true, {}, 0},
      {"0, back on A", {300, 400}, 0ms, {}, true, window_a, 1},
      {"any, pointer on the tab: opaque", {150, 170}, 0ms, {}, true, window_a, 0, 1.0f},
      {"0, from the tab onto the desktop: the tab stays", {1400, 100}, 0ms, {}, false, {}, 0},
  };
  for (const auto& step : steps) {
    if (step.move_a) {
      rig.desktop->change_window(window_a, [&](auto& w) { w.bounds = *step.move_a; });
    }
    rig.clock->advance(step.advance);
    rig.point_at(step.pointer.x, step.pointer.y);
    rig.signal_pass();
    auto update = rig.update();
    EXPECT_EQ(update.has_value(), step.sent) << step.row;
    EXPECT_EQ(rig.controller->hover_state(), step.state) << step.row;
    if (!update) continue;
    EXPECT_EQ(update->target ? std::optional(update->target->wid) : std::nullopt, step.target)
        << step.row;
    EXPECT_EQ(update->user_color.bg_color.a, step.alpha) << step.row;
  }
}

// Hidden, then shown again while the pointer has rested on the window for long: the tab stays
// for a full rest period before it hides again.
TEST(TabController, ShowRestartsTheRestTimer) {
  ControllerRig rig;
  rig.show();
  rig.pass();
  (void)start_on_a(rig);
  rig.command(TabCommand::Hide{});
  rig.pass();
  ASSERT_EQ(rig.update()->view_mode, ViewMode::hidden());
  rig.clock->advance(6s);
  rig.signal_pass();
  (void)rig.update();

  rig.show();
  rig.pass();
  auto shown = rig.update();
  ASSERT_TRUE(shown && shown->target);
  EXPECT_EQ(shown->view_mode, ViewMode::local({false, false}));
  for (int second = 1; second < 5; ++second) {
    rig.clock->advance(1s);
    rig.signal_pass();
    EXPECT_FALSE(rig.update()) << second << " s after Show";
  }
  rig.clock->advance(1s);
  rig.signal_pass();
  auto rested = rig.update();
  ASSERT_TRUE(rested);
  EXPECT_FALSE(rested->target);
}

// A full-screen window gets its tab inside, on the bottom edge; Move takes it to the right end.
// The pointer on the tab where it stands makes it opaque and keeps it from resting away.
TEST(TabController, ThePointerOnAMovedTabIsOnTheTab) {
  ControllerRig rig;
  rig.show();
  rig.pass();
  rig.share_windows({tab_wid, testing::full_screen_window});
  rig.tab_moved->store(true);
  struct Step {
    platform::Point pointer;
    float alpha;
  };
  // The tab: 155 x 40 at (1260, 860); unmoved it would stand at (25, 860).
  const Step steps[] = {{{1300, 880}, 1.0f}, {{100, 880}, 0.8f}, {{1300, 880}, 1.0f}};
  for (const auto& step : steps) {
    rig.point_at(step.pointer.x, step.pointer.y);
    rig.signal_pass();
    auto update = rig.update();
    ASSERT_TRUE(update && update->target) << step.pointer.x;
    EXPECT_EQ(update->user_color.bg_color.a, step.alpha) << step.pointer.x;
  }
  // Resting on the moved tab for long: it stays.
  rig.clock->advance(6s);
  rig.signal_pass();
  auto rested = rig.update();
  EXPECT_TRUE(!rested || rested->target);
  EXPECT_EQ(rig.controller->hover_state(), 0);
}

// Everything the host sent before a pass is taken in that pass; of each kind only the last
// counts, but window data that does not parse leaves the data before it in place.
TEST(TabController, APassTakesEveryWaitingCommandKeepingTheLastOfEachKind) {
  ControllerRig rig;
  rig.command(TabCommand::Show{false, false, false});
  rig.share_windows({tab_wid, window_a});
  rig.share_windows({tab_wid, window_a, window_b});
  rig.command(TabCommand::SetShareableWindowsJson{"[{\"wid\": 1}]"});
  rig.command(TabCommand::UserColor{"#9D28B2", 2});
  rig.command(TabCommand::Hide{});
  rig.command(TabCommand::Show{true, true, false});
  rig.command(TabCommand::SetSharedWindows{{window_b}});
  rig.point_at(1000, 500);  // on B
  rig.pass();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(rig.commands.try_send({TabCommand::Hide{}}), trellune_shared::TrySend::Sent) << i;
  EXPECT_EQ(rig.controller->filter().candidate_count(), 2u);
  auto update = rig.update();
  ASSERT_TRUE(update && update->target);
  EXPECT_EQ(update->target->wid, window_b);
  EXPECT_EQ(update->view_mode, ViewMode::local({true, false}));
  EXPECT_EQ(update->user_color.color_id, 2);
}

// A host that lists a great many windows: each pass asks the window server about the windows at
// the pointer and a slice of the others, and a change far from the pointer is still seen once
// the slices have come round to it.
TEST(TabController, APassAsksAboutTheWindowsAtThePointerAndASliceOfTheRest) {
  constexpr size_t extra = 1000;
  ControllerRig rig(testing::controller_desktop(extra));
  rig.show();
  rig.pass();
  std::vector<uint32_t> ids{tab_wid, window_a};
  for (uint32_t i = 0; i < extra; ++i)
    ids.push_back(1000 + i);
  rig.share_windows(ids);
  rig.point_at(5, 20);  // on no window
  rig.pass();
  ASSERT_EQ(rig.controller->filter().candidate_count(), extra + 1);

  // Window 1500 lies far from the pointer and grows too small to get a tab.
  rig.desktop->change_window(1500, [](auto& w) { w.bounds.size.width = 50; });
  const size_t passes_around = (extra + 3) / bounds_refresh_slice + 1;
  size_t seen_after = 0;
  for (size_t pass = 1; pass <= passes_around && seen_after == 0; ++pass) {
    rig.clock->advance(1s);
    rig.signal_pass();
    if (rig.controller->filter().find(1500) == nullptr) seen_after = pass;
  }
  EXPECT_GT(seen_after, 1u) << "the first pass asked about every window";
  EXPECT_GT(seen_after, 0u) << "the change was never seen";

  // The windows at the pointer are asked about on every pass: the one under it closes and the
  // tab goes to the next one at once.
  rig.point_at(300, 400);
  rig.signal_pass();
  auto first = rig.update();
  ASSERT_TRUE(first && first->target);
  const uint32_t under = first->target->wid;
  rig.desktop->remove_window(under);
  rig.clock->advance(1s);
  rig.signal_pass();
  auto next = rig.update();
  ASSERT_TRUE(next && next->target);
  EXPECT_NE(next->target->wid, under);
}

TEST(TabController, ButtonsAndTapStops) {
  ControllerRig rig;
  rig.event(MonitoredEvent::mouse_button(1, 2, false));
  rig.pass();
  EXPECT_TRUE(rig.controller->button_held());
  rig.event(MonitoredEvent::mouse_button(1, 2, true));
  rig.pass();
  EXPECT_FALSE(rig.controller->button_held());
  rig.event(MonitoredEvent::tap_stopped());
  rig.pass();
  EXPECT_EQ(rig.monitors_started, 1);
}

class CountingSubscriber : public trellune_shared::log::Subscriber {
 public:
  bool enabled(trellune_shared::log::Level level, std::string_view) const override {
    return level <= trellune_shared::log::Level::Warn;
  }
  void on_event(const trellune_shared::log::Event& event) override {
    if (event.message().starts_with(
            "sharing tab controller did not receive from the event monitor since")) {
      ++warnings;
    }
  }
  int warnings = 0;
};

TEST(TabController, WarnsOncePerThirtyQuietSeconds) {
  ControllerRig rig;
  CountingSubscriber counter;
  trellune_shared::log::ScopedDefault scoped(counter);
  rig.clock->advance(31s);
  rig.signal_pass();
  EXPECT_EQ(counter.warnings, 1);
  rig.clock->advance(29s);
  rig.signal_pass();
  EXPECT_EQ(counter.warnings, 1);
  rig.clock->advance(2s);
  rig.signal_pass();
  EXPECT_EQ(counter.warnings, 2);
}

}  // namespace
}  // namespace sharing_tabs
