/*
 * Exercises the simulated AppKit, workspace, pasteboard and system facades. AppKit takes frames in
 * bottom-left points on the 900-point-high default display, while the window server and desktop
 * report global top-left points, so many checks convert with y = 900 - y - height. PointerFixture
 * puts one of our windows beside another process's window so that hardware presses, moves and
 * releases can be followed to the window each reaches. Pasteboard providers are asked for data and
 * told finished only when the main run loop runs. The system test swaps the power answers at run
 * time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/tests/sim_fixture.h"

namespace platform::sim {
namespace {

using testing::SimFixture;
using testing::window;
namespace o = window_list_option;

TEST(OwnWindowsTest, ACreatedWindowAppearsOnceOrderedInWithOurOwnerAndTitle) {
  DesktopSpec spec = default_desktop_spec();
  spec.windows = {window(70, 500, Rect::make(100, 100, 400, 300))};
  // The caller is this pid under the given name, which becomes the owner name of the windows it
  // creates.
  SimFixture f(spec, testing::kSelfPid, "trellune-sharing-tab");
  auto& appkit = f.appkit();
  // Content rect in AppKit's bottom-left points: top edge at 900 - 40 - 20 = 840 from the bottom.
  auto id =
      appkit.ns_window_create(Rect::make(30, 840, 155, 40), window_style::kBorderless, 2, false);
  ASSERT_TRUE(id);
  EXPECT_TRUE(appkit.ns_window_set_title(*id, "Trellune Tab"));
  // The created window is not on screen until it is ordered, so only window 70 is listed.
  EXPECT_EQ(*f.ws().cg_window_list_create(o::kOnScreenOnly, 0), std::vector<WindowId>{70});
  // Ordering it above window 70 puts it first in the front-to-back list.
  EXPECT_TRUE(appkit.ns_window_order_window(*id, WindowOrdering::Above, 70));
  auto listed =
      *f.ws().cg_window_list_copy_window_info(o::kOnScreenOnly | o::kExcludeDesktopElements, 0);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(get_i64(listed[0], window_key::kNumber), *id);
  EXPECT_EQ(get_string(listed[0], window_key::kOwnerName), "trellune-sharing-tab");
  EXPECT_EQ(get_string(listed[0], window_key::kName), "Trellune Tab");
  EXPECT_EQ(get_i64(listed[0], window_key::kOwnerPID), testing::kSelfPid);
  // Global top-left y = 900 - (840 + 40) = 20; x and the size are unchanged.
  EXPECT_EQ(rect_from_dictionary(*find(listed[0], window_key::kBounds)),
            Rect::make(30, 20, 155, 40));

  // set_frame_top_left_point takes the top-left corner in bottom-left points.
  EXPECT_TRUE(appkit.ns_window_set_frame_top_left_point(*id, Point{0, 900}));
  // (0, 900) in bottom-left points is the display's top-left corner, so the global origin becomes
  // (0, 0) and the size is kept.
  EXPECT_EQ(f.desktop->window(*id)->bounds, Rect::make(0, 0, 155, 40));
  // Back in bottom-left points: y = 900 - 0 - 40 = 860.
  EXPECT_EQ(*appkit.ns_window_frame(*id), Rect::make(0, 860, 155, 40));

  EXPECT_TRUE(appkit.ns_window_set_collection_behavior(
      *id, collection_behavior::kCanJoinAllSpaces | collection_behavior::kTransient));
  EXPECT_TRUE(appkit.ns_window_set_has_shadow(*id, false));
  auto w = f.desktop->window(*id);
  EXPECT_TRUE(w->all_spaces);
  EXPECT_FALSE(w->has_shadow);
  // The mask is stored as passed, the two flags ORed together; joining all spaces also sets
  // all_spaces.
  EXPECT_EQ(w->collection_behavior, 9u);
}

TEST(OwnWindowsTest, OtherProcessesWindowsAreIgnoredAndClosedWindowsAreGone) {
  DesktopSpec spec = default_desktop_spec();
  spec.windows = {window(70, 500, Rect::make(100, 100, 400, 300))};
  SimFixture f(spec);
  auto& appkit = f.appkit();
  // Window 70 belongs to pid 500 rather than the caller, so setters, lookup and close all refuse
  // it.
  EXPECT_FALSE(appkit.ns_window_set_title(70, "mine now"));
  EXPECT_FALSE(appkit.ns_application_window_with_window_number(70));
  EXPECT_FALSE(appkit.ns_window_close(70));
  auto id = *appkit.ns_window_create(Rect::make(0, 0, 10, 10), window_style::kNonactivatingPanel, 2,
                                     false);
  EXPECT_TRUE(appkit.ns_window_make_key_and_order_front(id));
  EXPECT_TRUE(appkit.ns_application_window_with_window_number(id));
  EXPECT_TRUE(appkit.ns_window_close(id));
  // A closed window is no longer found by number, and the window server describes nothing for it.
  EXPECT_FALSE(appkit.ns_application_window_with_window_number(id));
  EXPECT_TRUE(f.ws().cg_window_list_create_description_from_array({id})->empty());
  EXPECT_TRUE(f.desktop->window(id)->closed);  // kept for inspection
}

// A desktop with another application's window (60, at (200, 100, 300, 300)) and one of ours at
// (0, 0, 100, 100), both in global top-left points.
struct PointerFixture : SimFixture {
  // The frame converts to global (0, 0, 100, 100), since 900 - 800 - 100 = 0. Ordering it front
  // puts it above window 60.
  PointerFixture() : SimFixture(spec()) {
    own = *appkit().ns_window_create(Rect::make(0, 800, 100, 100), window_style::kResizable, 2,
                                     false);
    appkit().ns_window_order_front(own);
  }
  static DesktopSpec spec() {
    DesktopSpec s = default_desktop_spec();
    s.windows = {window(60, 500, Rect::make(200, 100, 300, 300))};
    return s;
  }
  // Takes every queued event of this process, any type, until none is left.
  std::vector<Event> ourEvents() {
    std::vector<Event> out;
    while (auto e = appkit().ns_application_next_event_matching_mask(~0ull, true))
      out.push_back(*e);
    return out;
  }
  WindowId own = 0;
};

TEST(PointerGrabTest, DragsAndTheReleaseGoToTheWindowThePressWentTo) {
  PointerFixture f;
  f.desktop->hardware_button({50, 50}, 0, true);
  f.desktop->hardware_move({250, 150});  // over the other window
  f.desktop->hardware_button({250, 150}, 0, false);
  f.desktop->hardware_move({260, 160});  // the grab has ended
  std::vector<WindowId> reached;
  for (const auto& e : f.desktop->posted_events())
    reached.push_back(e.window);
  // Press, drag and release all go to the window that was pressed, though the last two are over
  // window 60; only the move after the release goes to 60.
  EXPECT_EQ(reached, (std::vector<WindowId>{f.own, f.own, f.own, 60}));
  const auto ours = f.ourEvents();
  ASSERT_EQ(ours.size(), 3u);
  // Outside our window: its own coordinates, from its bottom-left corner.
  EXPECT_EQ(ours[1].type, event_type::kLeftMouseDragged);
  // x = 250 - 0; y is measured up from the window's bottom edge at global 100: 100 - 150 = -50.
  EXPECT_EQ(ours[1].location_in_window, (Point{250, -50}));
  EXPECT_EQ(ours[2].type, event_type::kLeftMouseUp);
}

TEST(WindowDragTest, TheWindowServerMovesTheWindowWithThePointerUntilTheRelease) {
  PointerFixture f;
  auto& appkit = f.appkit();
  f.desktop->hardware_button({50, 50}, 0, true);
  f.desktop->hardware_move({55, 60});  // before the application handles the press
  const auto pressed = f.ourEvents();
  // The press and the drag to (55, 60) are both queued; pressed[0] is the press the drag is
  // started from.
  ASSERT_EQ(pressed.size(), 2u);
  EXPECT_FALSE(appkit.ns_window_perform_window_drag_with_event(60, pressed[0]));  // not ours
  ASSERT_TRUE(appkit.ns_window_perform_window_drag_with_event(f.own, pressed[0]));
  // The window catches up with the pointer at once, then follows it.
  EXPECT_EQ(f.desktop->window(f.own)->bounds, Rect::make(5, 10, 100, 100));
  f.desktop->hardware_move({300, 200});
  // The pointer moved a further (245, 140), so 5 + 245 = 250 and 10 + 140 = 150.
  EXPECT_EQ(f.desktop->window(f.own)->bounds, Rect::make(250, 150, 100, 100));
  f.desktop->hardware_button({300, 200}, 0, false);
  f.desktop->hardware_move({400, 300});
  // After the release, moves no longer carry the window.
  EXPECT_EQ(f.desktop->window(f.own)->bounds, Rect::make(250, 150, 100, 100));
  // The drags and the release went to the window server; the later move to the window under it.
  const auto posted = f.desktop->posted_events();
  // Press, drag, drag, release, move: the second drag and the release (indices 2 and 3) were taken
  // by the window server once the drag began.
  ASSERT_EQ(posted.size(), 5u);
  EXPECT_EQ(posted[2].window, 0u);
  EXPECT_EQ(posted[3].window, 0u);
  EXPECT_TRUE(f.ourEvents().empty());
  // With the button up there is nothing to drag.
  EXPECT_FALSE(appkit.ns_window_perform_window_drag_with_event(f.own, pressed[0]));
}

TEST(WindowShapeTest, TheCornerMaskCutsClicksAndIsClampedToHalfTheWindow) {
  PointerFixture f;
  auto& appkit = f.appkit();
  EXPECT_TRUE(appkit.ns_window_set_corner_mask(f.own, 10));
  EXPECT_FALSE(appkit.ns_window_set_corner_mask(f.own, std::nan("")));
  EXPECT_FALSE(appkit.ns_window_set_corner_mask(60, 10));
  // Presses and releases at p and answers the window the release was posted to; 0 is no window.
  auto reached = [&](Point p) {
    f.desktop->hardware_button(p, 0, true);
    f.desktop->hardware_button(p, 0, false);
    return f.desktop->posted_events().back().window;
  };
  // With radius 10, the corner arc is centred at (10, 10): (1, 1) is √162 ≈ 12.7 away, outside;
  // (4, 4) is √72 ≈ 8.5 away, inside.
  EXPECT_EQ(reached({1, 1}), 0u);  // outside the arc: the desktop below
  EXPECT_EQ(reached({4, 4}), f.own);
  EXPECT_EQ(reached({99, 50}), f.own);
  // A radius larger than half the window's shorter side is that half.
  ASSERT_TRUE(appkit.ns_window_set_frame(f.own, Rect::make(0, 880, 100, 20), true));
  EXPECT_TRUE(appkit.ns_window_set_corner_mask(f.own, 80));
  EXPECT_EQ(reached({50, 10}), f.own);
  // With the radius cut to 10, (1, 1) is again outside the arc, and (10, 10) is the arc's centre.
  EXPECT_EQ(reached({1, 1}), 0u);
  EXPECT_EQ(reached({10, 10}), f.own);
  // What assistive applications read and the appearance are the window's own.
  EXPECT_TRUE(appkit.ns_window_set_accessibility_title(f.own, "Screen region to share"));
  EXPECT_TRUE(appkit.ns_window_set_appearance(f.own, "NSAppearanceNameVibrantDark"));
  EXPECT_FALSE(appkit.ns_window_set_appearance(60, "NSAppearanceNameVibrantDark"));
  EXPECT_EQ(f.desktop->window(f.own)->accessibility_title, "Screen region to share");
  EXPECT_EQ(f.desktop->window(f.own)->appearance, "NSAppearanceNameVibrantDark");
}

TEST(WorkspaceTest, RunningApplicationsAndFrontProcess) {
  DesktopSpec spec = default_desktop_spec();
  ApplicationSpec a;
  a.pid = 500;
  a.name = "Safari";
  a.frontmost = true;
  ApplicationSpec b;
  b.pid = 501;
  b.name = "Notes";
  ApplicationSpec menu_extra;
  menu_extra.pid = 502;
  menu_extra.name = "Helper";
  menu_extra.activation_policy = activation_policy::kAccessory;
  spec.applications = {a, b, menu_extra};
  spec.windows = {window(80, 500, Rect::make(0, 0, 10, 10)),
                  window(81, 501, Rect::make(0, 0, 10, 10)),
                  window(82, 501, Rect::make(0, 0, 10, 10))};
  SimFixture f(spec);
  auto& ws = f.workspace();
  auto apps = ws.ns_workspace_running_applications();
  ASSERT_EQ(apps.size(), 3u);
  // Applications are listed in spec order, so index 2 is the accessory one.
  EXPECT_EQ(apps[2].activation_policy, activation_policy::kAccessory);
  EXPECT_EQ(ws.ns_workspace_frontmost_application()->pid, 500);

  EXPECT_EQ(ws.get_process_for_pid(9999).code(), kProcNotFound);
  auto psn = ws.get_process_for_pid(501);
  ASSERT_TRUE(psn);
  // Only 501's front window, 81, comes forward; its other window, 82, stays behind 80, so 80, 81,
  // 82 becomes 81, 80, 82.
  EXPECT_EQ(ws.set_front_process_with_options(*psn, kSetFrontProcessFrontWindowOnly), kNoErr);
  EXPECT_EQ(f.desktop->stacking_order(), (std::vector<WindowId>{81, 80, 82}));
  EXPECT_EQ(ws.ns_workspace_frontmost_application()->pid, 501);
  ASSERT_EQ(f.desktop->front_process_requests().size(), 1u);
  EXPECT_EQ(f.desktop->front_process_requests()[0].options, kSetFrontProcessFrontWindowOnly);

  // Using AppKit makes this process an application with the policy it sets.
  EXPECT_TRUE(f.appkit().ns_application_set_activation_policy(activation_policy::kAccessory));
  // After the policy is set, this process is listed as a running application with that policy.
  auto self = ws.ns_running_application_with_pid(testing::kSelfPid);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->activation_policy, activation_policy::kAccessory);

  EXPECT_TRUE(ws.ns_workspace_open_url("https://example.com/"));
  EXPECT_EQ(f.desktop->opened_urls(), std::vector<std::string>{"https://example.com/"});
}

// Answers every type with the same text and counts how often it is asked and how often it is told
// finished.
class TextProvider : public PasteboardDataProvider {
 public:
  explicit TextProvider(std::string text) : text_(std::move(text)) {}
  std::optional<Bytes> provide_data(const std::string&) override {
    ++asked;
    return Bytes(text_.begin(), text_.end());
  }
  void finished() override { ++finished_count; }
  int asked = 0;
  int finished_count = 0;

 private:
  std::string text_;
};

TEST(PasteboardTest, ProvidersAnswerReadsAndHearFinishedOnTheMainThread) {
  SimFixture f(default_desktop_spec());
  auto& pb = f.platform->pasteboard();
  EXPECT_FALSE(pb.ns_pasteboard_set_string("x", kNSPasteboardTypeString));  // not cleared first
  // clear_contents answers the new change count, the same one change_count reports.
  int64_t count = pb.ns_pasteboard_clear_contents();
  EXPECT_EQ(pb.ns_pasteboard_change_count(), count);
  ASSERT_TRUE(pb.ns_pasteboard_set_string("before", kNSPasteboardTypeString));
  auto saved = pb.ns_pasteboard_pasteboard_items();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].types, std::vector<std::string>{kNSPasteboardTypeString});

  pb.ns_pasteboard_prepare_for_new_contents_with_options(kNSPasteboardContentsCurrentHostOnly);
  auto provider = std::make_shared<TextProvider>("pasted");
  PasteboardItem item;
  item.provided_types = {kNSPasteboardTypeString};
  item.provider = provider;
  // The item holds no bytes of its own; the string type is only promised through the provider.
  ASSERT_TRUE(pb.ns_pasteboard_write_objects({item}));
  std::optional<Bytes> read;
  // Stands for another application reading the pasteboard; the answer arrives through the
  // callback.
  f.desktop->app_reads_pasteboard(kNSPasteboardTypeString,
                                  [&](std::optional<Bytes> data) { read = std::move(data); });
  EXPECT_EQ(provider->asked, 0);  // nothing happens until the main thread runs its loop
  // One pass of the main loop with a zero timeout runs the pending read, and the provider is asked
  // then.
  RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), "pasted");
  RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(provider->finished_count, 1);
  // Clearing after the provider was finished sends nothing more.
  pb.ns_pasteboard_clear_contents();
  RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(provider->finished_count, 1);
}

TEST(PasteboardTest, ClearingReleasesAProviderThatWasNeverRead) {
  SimFixture f(default_desktop_spec());
  auto& pb = f.platform->pasteboard();
  pb.ns_pasteboard_clear_contents();
  auto provider = std::make_shared<TextProvider>("never read");
  PasteboardItem item;
  item.provided_types = {kNSPasteboardTypeString};
  item.provider = provider;
  ASSERT_TRUE(pb.ns_pasteboard_write_objects({item}));
  // Clearing while the provider is still on the pasteboard tells it finished on the next main-loop
  // pass, though it was never asked.
  pb.ns_pasteboard_clear_contents();
  RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  EXPECT_EQ(provider->finished_count, 1);
  EXPECT_EQ(provider->asked, 0);
}

TEST(PasteboardTest, DroppedProviderTakesItsPromisedTypesAndHearsNothing) {
  SimFixture f(default_desktop_spec());
  auto& pb = f.platform->pasteboard();
  pb.ns_pasteboard_clear_contents();
  auto provider = std::make_shared<TextProvider>("gone");
  PasteboardItem promised;
  promised.provided_types = {kNSPasteboardTypeString};
  promised.provider = provider;
  // A copy with the same provider that also carries its own HTML bytes and lists that type.
  PasteboardItem mixed = promised;
  mixed.data["public.html"] = Bytes{'<', 'p', '>'};
  mixed.provided_types.push_back("public.html");
  ASSERT_TRUE(pb.ns_pasteboard_write_objects({promised, mixed}));
  // Removes the item that had only the provider, and the promised type from the mixed one.
  f.desktop->pasteboard_drop_provider(provider);
  auto items = pb.ns_pasteboard_pasteboard_items();
  ASSERT_EQ(items.size(), 1u);  // the item with data of its own stays, with that data only
  EXPECT_EQ(items[0].types, std::vector<std::string>{"public.html"});
  EXPECT_FALSE(pb.ns_pasteboard_data_for_type(kNSPasteboardTypeString));
  pb.ns_pasteboard_clear_contents();
  RunLoop::main()->run_in_mode(kCFRunLoopDefaultMode, 0, false);
  // Once dropped, the provider is neither asked nor told finished, even when the contents are
  // cleared.
  EXPECT_EQ(provider->asked, 0);
  EXPECT_EQ(provider->finished_count, 0);
}

TEST(SystemTest, PowerAnswersAndMissingStatus) {
  DesktopSpec spec = default_desktop_spec();
  SimFixture f(spec);
  auto& sys = f.platform->system();
  auto cpu = sys.iopm_copy_cpu_power_status();
  ASSERT_TRUE(cpu);
  // The default power spec reports a 100 speed limit and thermal level 0.
  EXPECT_EQ(get_i64(*cpu, "CPU_Speed_Limit"), 100);
  EXPECT_EQ(*sys.iopm_get_thermal_warning_level(), 0u);
  PowerSpec none;
  // With every field empty, CPU status and thermal level answer kIOReturnNotFound, and the load
  // advisory answers nothing.
  f.desktop->set_power(none);
  EXPECT_EQ(sys.iopm_copy_cpu_power_status().code(), kIOReturnNotFound);
  EXPECT_EQ(sys.iopm_get_thermal_warning_level().code(), kIOReturnNotFound);
  EXPECT_FALSE(sys.io_copy_system_load_advisory_detailed());
  EXPECT_EQ(sys.ns_process_info_operating_system_version().major, 14);
}

}  // namespace
}  // namespace platform::sim
