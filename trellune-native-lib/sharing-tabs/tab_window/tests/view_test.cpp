// The tab window's message handling on an in-process simulated desktop: what it sends to the
// owner, where it puts its window, how it resizes, what it opens, how it stops.
#include <gtest/gtest.h>

#include <future>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "sharing-tabs/tab_window/view.h"

namespace sharing_tabs::tab_window {
namespace {

using platform::sim::Desktop;
using Kind = FromTabViewForTabOwner::Kind;

constexpr uint32_t target_wid = 77;

// Work area runs from y 25 to 900. In MoveSwaps, the 40-tall tab needs room outside its window:
// with the window at y 30 and 860 tall, that leaves 5 above and 10 below, so it goes inside.
display_reader::DisplayInfo display() {
  display_reader::DisplayInfo d;
  d.id = 1;
  d.bounds = geometry::ScreenBounds::make(0, 0, 1440, 900);
  d.work_bounds = geometry::ScreenBounds::make(0, 25, 1440, 875);
  d.is_primary = true;
  return d;
}

// Default target (200, 300, 600, 400) on tab window 1. A tab placed above it lands 25 in and 40
// up, at (225, 260).
WindowUpdate update_for(ViewMode mode,
                        geometry::ScreenBounds bounds = geometry::ScreenBounds::make(200, 300, 600,
                                                                                     400)) {
  WindowUpdate u;
  u.tab_window_wid = 1;
  u.target = WindowUpdate::Target{target_wid, bounds};
  u.display = display();
  u.view_mode = std::move(mode);
  return u;
}

Message tab(WindowUpdate u) {
  return {Message::UpdateTab{std::move(u)}};
}

class TabWindowTest : public ::testing::Test {
 protected:
  // The platform scope is set before any window is made, so the window, the view and the desktop
  // checks all use the same sim desktop. The view's sender is also handed on as the input sender,
  // so both the owner's messages and the input reports arrive on the same receiver.
  void SetUp() override {
    desktop = *Desktop::create(platform::sim::default_desktop_spec());
    scoped.emplace(std::make_shared<platform::sim::SimPlatform>(desktop));
    window =
        *platform::appkit().ns_window_create(platform::Rect::make(0, 860, 155, 40), 0, 2, false);
    platform::appkit().ns_window_order_front(window);
    auto [commands_tx, commands_rx] = trellune_shared::bounded<TabCommand>(8);
    auto [view_tx, view_rx] = trellune_shared::bounded<MessageFromTabView>(8);
    commands = std::move(commands_tx);
    sent.emplace(std::move(view_rx));
    auto created = TabWindow::create(TabOptions{std::move(commands_rx), view_tx, false});
    app.emplace(std::move(created.first));
    app->attach_window(window);
    app->update({Message::SetInputSender{view_tx}});
  }

  // Reads the bounds from the sim desktop, not from the view, so the tests check where the window
  // actually went.
  platform::Rect frame() const { return desktop->window(window)->bounds; }

  // try_recv never blocks: only messages already queued are returned, and an empty result means
  // nothing was sent.
  std::vector<std::string> drain_sent() {
    std::vector<std::string> out;
    while (auto m = sent->try_recv())
      out.push_back(debug_string(*m.value));
    return out;
  }

  std::shared_ptr<Desktop> desktop;
  // Members are destroyed in reverse order. The TabWindow goes before the channels, and the
  // platform scope goes before the desktop it wraps.
  std::optional<platform::ScopedPlatform> scoped;
  platform::WindowId window = 0;
  std::optional<trellune_shared::Sender<TabCommand>> commands;
  std::optional<trellune_shared::Receiver<MessageFromTabView>> sent;
  std::optional<TabWindow> app;
};

TEST_F(TabWindowTest, ButtonsSendTheActionMatchingWhatTheTabShows) {
  struct Case {
    ViewMode mode;
    Message pressed;
    std::string expected;
  } cases[] = {
      {ViewMode::local({false, false}), {Message::LocalShareButtonPressed{}}, "ShareWindow(77)"},
      {ViewMode::local({true, false}), {Message::LocalShareButtonPressed{}}, "UnshareWindow(77)"},
      {ViewMode::remote({true, false, "Ann", {}}),
       {Message::DrawButtonPressed{}},
       "DisableDrawingOnWindow(77)"},
      {ViewMode::remote({false, false, "Ann", {}}),
       {Message::DrawButtonPressed{}},
       "EnableDrawingOnWindow(77)"},
      {ViewMode::remote({false, true, "Ann", {}}),
       {Message::ControlButtonPressed{}},
       "DisableRemoteControl(77)"},
      {ViewMode::remote({false, false, "Ann", {}}),
       {Message::ControlButtonPressed{}},
       "EnableRemoteControl(77)"},
      {ViewMode::local({true, true}), {Message::RequestFollowPressed{}}, "RequestFollow(77)"},
  };
  // Each case sets the mode first, then presses. Comparing the whole vector checks that exactly
  // one message went out per press.
  for (auto& c : cases) {
    SCOPED_TRACE(c.expected);
    app->update(tab(update_for(c.mode)));
    app->update(c.pressed);
    EXPECT_EQ(drain_sent(), (std::vector<std::string>{c.expected}));
  }
  // Without a target nothing is sent.
  auto untargeted = update_for(ViewMode::local({}));
  // With no target, a press still changes nothing visible, and the later check expects an empty
  // queue.
  untargeted.target.reset();
  app->update(tab(untargeted));
  app->update({Message::LocalShareButtonPressed{}});
  EXPECT_TRUE(drain_sent().empty());
}

TEST_F(TabWindowTest, PlacesTheWindowAboveItsTargetAndSkipsInvisibleUpdates) {
  const platform::Rect start = frame();
  auto hidden = update_for(ViewMode::hidden());
  // The view starts in the initial mode. A hidden update from there neither moves the window nor
  // records the mode as shown.
  app->update(tab(hidden));  // Initial to Hidden: nothing at all
  EXPECT_EQ(frame(), start);
  EXPECT_EQ(app->shown_view_mode(), ViewMode::initial());

  // A local tab in follow mode is 180 wide, so the window is resized from its starting 155.
  auto command = app->update(tab(update_for(ViewMode::local({false, true}))));
  EXPECT_EQ(frame().origin, (platform::Point{225, 260}));  // 25 in, 40 above the window
  const auto spec = *desktop->window(window);
  EXPECT_TRUE(spec.excluded_from_windows_menu);
  EXPECT_FALSE(spec.has_shadow);
  // Both bits of the mask 9 must be set.
  EXPECT_EQ(spec.collection_behavior & 9u, 9u);
  // The width (180 with follow mode) is set now and once more later.
  ASSERT_EQ(command.actions().size(), 2u);
  EXPECT_EQ(std::get<gui::Command::ResizeWindow>(command.actions()[0]).size, (gui::Size{180, 40}));
  auto again = std::get<gui::Command::Task>(command.actions()[1]).body();
  ASSERT_TRUE(again);
  EXPECT_EQ(debug_string(std::any_cast<Message>(*again)),
            "Resize { width: 180, again_with_timeout: None }");
  EXPECT_EQ(app->last_width(), 180u);
  // The same width again: no resize.
  EXPECT_TRUE(app->update(tab(update_for(ViewMode::local({true, true})))).empty());

  // Hidden to Hidden after a visible tab: still nothing.
  app->update(tab(hidden));
  const platform::Rect hidden_at = frame();
  app->update(tab(update_for(ViewMode::hidden(), geometry::ScreenBounds::make(10, 500, 300, 200))));
  EXPECT_EQ(frame(), hidden_at);
}

TEST_F(TabWindowTest, MoveSwapsAnInsideTabBetweenTheEndsOfTheBottomEdge) {
  // No room above or below in the work area: the tab sits inside on the bottom edge.
  const auto full = geometry::ScreenBounds::make(100, 30, 1000, 860);
  app->update(tab(update_for(ViewMode::local({}), full)));
  EXPECT_EQ(app->placement(), Placement::Inside);
  EXPECT_EQ(frame().origin, (platform::Point{125, 850}));
  app->update({Message::MovePressed{}});
  // The right end is 1100 (the window's right edge) − 155 (tab width) − 25 (inset) = 920. A second
  // press returns the tab to the left end.
  EXPECT_EQ(frame().origin, (platform::Point{1100 - 155 - 25, 850}));
  app->update({Message::MovePressed{}});
  EXPECT_EQ(frame().origin, (platform::Point{125, 850}));

  // Above its window the tab does not move.
  app->update(tab(update_for(ViewMode::local({}))));
  const auto above = frame();
  app->update({Message::MovePressed{}});
  EXPECT_EQ(frame(), above);
}

TEST_F(TabWindowTest, LongNamesAreShortenedToFit) {
  EXPECT_EQ(shorten_name("Ann"), "Ann");
  // Forty characters of 14 each are far over max_name_width, so the name must be cut and end in
  // "...".
  const std::string long_name(40, 'W');  // 560 wide
  const std::string shown = shorten_name(long_name);
  EXPECT_TRUE(shown.ends_with("..."));
  EXPECT_LE(text_width(shown), max_name_width);
  // The longest such text: one more character would not fit.
  EXPECT_GT(text_width(shown.substr(0, shown.size() - 3) + "W..."), max_name_width);
  // The shortened name is what the view keeps as its shown mode, not the full name from the
  // update.
  app->update(tab(update_for(ViewMode::remote({false, false, long_name, {}}))));
  EXPECT_EQ(app->shown_view_mode().remote_window()->user_name, shown);
}

TEST_F(TabWindowTest, OnlyWebAddressesAreOpenedThroughTheWorkspace) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> opened;  // as handed to the workspace; none: nothing opens
  } cases[] = {
      {"https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"http://example.com", "http://example.com/"},
      {"https://Example.com:8443/x#top", "https://Example.com:8443/x#top"},
      // International host, path and query: the ASCII forms a browser would use.
      {"https://例え.jp/パス?q=a b", "https://xn--r8jz45g.jp/%e3%83%91%e3%82%b9?q=a+b"},
      {"https://Bücher.de/#frag ment", "https://xn--bcher-kva.de/#frag%20ment"},
      {"ftp://example.com/file", std::nullopt},
      {"http://exa mple.com", std::nullopt},
      {"httpx://example.com", std::nullopt},
      {"http:/just-a-path", std::nullopt},
      {"http:///just-a-path", std::nullopt},
      {"http://", std::nullopt},
      {"http://example.com;$(reboot)`x`|\"", std::nullopt},
      {"https://example.com/a\nb", std::nullopt},
      {std::string("https://example.com/\0x", 22), std::nullopt},
      {"https://☃.net/", std::nullopt},  // not a host name under IDNA
      {std::nullopt, std::nullopt},
  };
  // The count grows only for cases that open something. A rejected URL that still reached the
  // workspace would therefore break the size check on that case.
  size_t expected_opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("none"));
    app->update(tab(update_for(ViewMode::remote({false, false, "Ann", c.url}))));
    app->update({Message::OpenUrlButtonPressed{}});
    auto opened = desktop->opened_urls();
    if (c.opened) ++expected_opened;
    ASSERT_EQ(opened.size(), expected_opened);
    if (c.opened) {
      EXPECT_EQ(opened.back(), *c.opened);
    }
  }
  // Not a remote tab: nothing.
  app->update(tab(update_for(ViewMode::local({}))));
  app->update({Message::OpenUrlButtonPressed{}});
  EXPECT_EQ(desktop->opened_urls().size(), expected_opened);
}

TEST_F(TabWindowTest, StopEndsTheLoopAndForcesTheExitSoonAfter) {
  std::promise<std::chrono::steady_clock::time_point> forced;
  // force_exit is replaced so the test can record when it fires instead of ending the process.
  app->force_exit = [&] { forced.set_value(std::chrono::steady_clock::now()); };
  const auto stopped_at = std::chrono::steady_clock::now();
  auto command = app->update({Message::Stop{}});
  ASSERT_EQ(command.actions().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<gui::Command::Exit>(command.actions()[0]));
  // After Stop the view returns a single Exit action and has no subscriptions left, so nothing
  // keeps the loop running.
  EXPECT_TRUE(app->subscription().empty());
  const auto at = forced.get_future().get();
  // The forced exit is expected no sooner than 1050 ms after Stop. The future's get blocks until
  // force_exit runs.
  EXPECT_GE(at - stopped_at, std::chrono::milliseconds(1050));
}

}  // namespace
}  // namespace sharing_tabs::tab_window
