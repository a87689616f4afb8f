#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "osx-ffi/appkit.h"
#include "osx-ffi/cgs.h"
#include "osx-ffi/core_foundation.h"
#include "osx-ffi/tests/sim_support.h"
#include "osx-ffi/window_utilities.h"

namespace osx_ffi {
namespace {

using platform::Rect;
using test_support::application;
using test_support::SimDesktop;
using test_support::window;

platform::sim::DesktopSpec two_space_desktop() {
  auto spec = platform::sim::default_desktop_spec();
  spec.spaces.push_back({2, platform::space_type::kUser, 1});
  spec.applications = {application(200, "Notes"), application(201, "Helper", 1),
                       application(202, "Daemon", 2), application(203, "Mail")};
  auto titled = window(10, 200, Rect::make(0, 25, 400, 300), {1});
  titled.properties["kCGSWindowTitle"] = "Shopping list";
  auto numbered = window(11, 200, Rect::make(0, 25, 400, 300), {2});
  numbered.properties["kCGSWindowTitle"] = 42;
  auto everywhere = window(12, 201, Rect::make(0, 25, 400, 300), {});
  everywhere.all_spaces = true;
  auto nowhere = window(13, 202, Rect::make(0, 25, 400, 300), {});
  spec.windows = {titled, numbered, everywhere, nowhere};
  return spec;
}

TEST(WindowUtilities, SpaceIdIsTheOnlySpaceOrMinusOne) {
  SimDesktop sim(two_space_desktop());
  EXPECT_EQ(window_utilities::space_id_for_window_id(10), 1);
  EXPECT_EQ(window_utilities::space_id_for_window_id(11), 2);
  EXPECT_EQ(window_utilities::space_id_for_window_id(12), -1);  // on all spaces
  EXPECT_EQ(window_utilities::space_id_for_window_id(13), -1);  // on none
  EXPECT_EQ(window_utilities::space_id_for_window_id(999), -1);
}

TEST(WindowUtilities, DockedApplicationsAreTheRegularOnesInWorkspaceOrder) {
  SimDesktop sim(two_space_desktop());
  std::vector<int64_t> pids{7};
  window_utilities::get_docked_applications(pids);
  std::vector<int64_t> expected{7};
  for (const auto& app : sim.desktop->running_applications()) {
    if (app.activation_policy == 0) expected.push_back(app.pid);
  }
  EXPECT_EQ(pids, expected);
  EXPECT_NE(std::find(pids.begin(), pids.end(), 200), pids.end());
  EXPECT_EQ(std::find(pids.begin(), pids.end(), 201), pids.end());
  EXPECT_EQ(std::find(pids.begin(), pids.end(), 202), pids.end());
}

TEST(WindowUtilities, ContainerWindowIsAClearClickThroughWindowOfThisProcess) {
  SimDesktop sim(platform::sim::default_desktop_spec());
  test_support::LogRecorder log;
  const int64_t number = window_utilities::create_fullscreen_parent_container_window(
      0, 0, 1440, 900, "qvtxfscrgrp:0:0:1440:900:1:2");
  ASSERT_GT(number, 0);
  auto spec = sim.desktop->window(static_cast<platform::WindowId>(number));
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->pid, getpid());
  EXPECT_EQ(spec->name, "qvtxfscrgrp:0:0:1440:900:1:2");
  EXPECT_EQ(spec->style_mask, 128u);
  EXPECT_FALSE(spec->opaque);
  EXPECT_EQ(spec->background.alpha, 0);
  EXPECT_TRUE(spec->ignores_mouse);
  EXPECT_EQ(spec->level, 0);
  EXPECT_EQ(spec->bounds, Rect::make(0, 0, 1440, 900));

  EXPECT_EQ(window_utilities::destroy_window(number), 0);
  EXPECT_TRUE(sim.desktop->window(static_cast<platform::WindowId>(number))->closed);
  EXPECT_EQ(log.messages("osx_ffi::window_utilities"),
            std::vector<std::string>{"parent container -- windowWillClose called"});
  EXPECT_EQ(window_utilities::destroy_window(number), -1);  // already gone
}

TEST(WindowUtilities, DestroyingAnotherProcesssWindowDoesNothing) {
  SimDesktop sim(two_space_desktop());
  EXPECT_EQ(window_utilities::destroy_window(10), -1);
  EXPECT_FALSE(sim.desktop->window(10)->closed);
  EXPECT_EQ(window_utilities::destroy_window(-5), -1);
  EXPECT_EQ(window_utilities::destroy_window(int64_t{1} << 40), -1);
}

TEST(CgsStringProperty, ReadsStringsOnlyAndRejectsIdsBeyondSigned32Bits) {
  SimDesktop sim(two_space_desktop());
  auto title = get_cgs_string_property(10, "kCGSWindowTitle");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text, "Shopping list");
  EXPECT_EQ(get_cgs_string_property(11, "kCGSWindowTitle")->text, "");  // a number
  EXPECT_EQ(get_cgs_string_property(10, "kCGSNoSuchProperty")->text, "");
  EXPECT_EQ(get_cgs_string_property(999, "kCGSWindowTitle")->text, "");
  auto too_big = get_cgs_string_property(int64_t{1} << 31, "kCGSWindowTitle");
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error_message(), "window id 2147483648 does not fit in a signed 32-bit number");
}

TEST(WithOutParam, AnswersOnlyReadableValuesOfTheExpectedType) {
  auto spec = platform::sim::default_desktop_spec();
  auto app = application(300, "Browser");
  platform::sim::AxNodeSpec node;
  node.id = 5;
  node.attributes["AXRole"] = "AXWindow";
  node.attributes["AXSubrole"] = 7;  // wrong type
  node.attributes["AXMain"] = true;
  node.attributes["AXURL"] = platform::Url{"https://example.org/"};
  node.attributes["AXChildren"] = platform::Array{};
  node.read_errors["AXWindows"] = platform::AxError::CannotComplete;
  app.ax.children.push_back(node);
  spec.applications = {app};
  SimDesktop sim(spec);
  const platform::AxElement element{300, 5};
  using namespace core_foundation;
  EXPECT_EQ(ax_role(element), "AXWindow");
  EXPECT_EQ(ax_subrole(element), std::nullopt);
  EXPECT_EQ(ax_main(element), true);
  EXPECT_EQ(ax_url(element), (platform::Url{"https://example.org/"}));
  EXPECT_EQ(ax_children(element), platform::Array{});
  EXPECT_EQ(ax_windows(element), std::nullopt);
  EXPECT_EQ(with_out_param<bool>(element, "AXRole"), std::nullopt);
  EXPECT_EQ(ax_role(platform::AxElement{300, 99}), std::nullopt);  // no such element
}

TEST(AppKitHelpers, RefuseToRunOffTheMainThread) {
  SimDesktop sim(platform::sim::default_desktop_spec());
  std::vector<std::string> errors;
  std::thread worker([&] {
    errors.push_back(appkit::setup_background_app().error_message());
    errors.push_back(appkit::set_position(1, 0, 0).error_message());
    errors.push_back(appkit::prepare_window_to_be_sharing_tab(1).error_message());
    errors.push_back(appkit::set_window_above(1, 2).error_message());
  });
  worker.join();
  EXPECT_EQ(errors, std::vector<std::string>(4, "must be on the main thread"));
}

TEST(AppKitHelpers, TweakOnlyThisProcesssWindows) {
  auto spec = two_space_desktop();
  SimDesktop sim(spec);
  auto& appkit_facade = platform::appkit();
  ASSERT_TRUE(appkit::setup_background_app());
  EXPECT_EQ(appkit_facade.ns_application_activation_policy(), 1);

  auto tab = appkit_facade.ns_window_create(Rect::make(0, 0, 200, 40), 0, 2, false);
  ASSERT_TRUE(tab);
  appkit_facade.ns_window_set_collection_behavior(*tab, 1u << 4);
  appkit_facade.ns_window_make_key_and_order_front(*tab);
  ASSERT_TRUE(appkit::prepare_window_to_be_sharing_tab(*tab));
  auto w = sim.desktop->window(*tab);
  EXPECT_EQ(w->collection_behavior, (1u << 4) | 9u);
  EXPECT_FALSE(w->has_shadow);
  EXPECT_TRUE(w->excluded_from_windows_menu);

  // y = 0 puts the top edge at the top of the main display.
  ASSERT_TRUE(appkit::set_position(*tab, 300, 0));
  EXPECT_EQ(sim.desktop->window(*tab)->bounds, Rect::make(300, 0, 200, 40));
  ASSERT_TRUE(appkit::set_position(*tab, 300, 120.5));
  EXPECT_EQ(sim.desktop->window(*tab)->bounds, Rect::make(300, 120.5, 200, 40));

  ASSERT_TRUE(appkit::set_window_above(*tab, 11));
  auto order = sim.desktop->stacking_order();
  auto tab_at = std::find(order.begin(), order.end(), *tab);
  ASSERT_NE(tab_at + 1, order.end());
  EXPECT_EQ(*(tab_at + 1), 11u);

  // Another application's window is left alone.
  ASSERT_TRUE(appkit::set_position(10, 500, 500));
  ASSERT_TRUE(appkit::prepare_window_to_be_sharing_tab(10));
  EXPECT_EQ(sim.desktop->window(10)->bounds, Rect::make(0, 25, 400, 300));
  EXPECT_TRUE(sim.desktop->window(10)->has_shadow);
}

}  // namespace
}  // namespace osx_ffi
