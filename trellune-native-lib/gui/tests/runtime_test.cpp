// The event loop end to end on a simulated desktop: fonts from bytes, a subscription's
// messages, drawing into the window, the input region, a hardware click on a button.
#include <gtest/gtest.h>

#include <thread>

#include "gui/runtime.h"
#include "gui/tests/test_fonts.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"

namespace gui {
namespace {

using platform::sim::Desktop;

struct Probe {
  enum class Kind { FontLoaded, Show, Clicked, Resized } kind;
};

// Waits for a condition another thread makes true (the loop drawing, a window appearing).
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 10000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct Shared {
  std::shared_ptr<Desktop> desktop;
  std::vector<Probe::Kind> seen;
  platform::WindowId window = 0;
  std::atomic<bool> stream_dropped_at_exit{false};
};

class ProbeApp {
 public:
  using Message = Probe;
  using Flags = Shared*;

  static std::pair<ProbeApp, Command> create(Shared* shared) {
    return {ProbeApp(shared),
            Command::load_font(testing::medium(), Probe{Probe::Kind::FontLoaded})};
  }
  std::string title() const { return "Probe Window"; }

  Command update(Probe message) {
    shared_->seen.push_back(message.kind);
    switch (message.kind) {
      case Probe::Kind::Show:
        shown_ = true;
        return Command::batch(
            {Command::resize_window({160, 40}),
             Command::deliver_after(std::chrono::milliseconds(1), Probe{Probe::Kind::Resized})});
      case Probe::Kind::Resized:
        return Command::resize_window({170, 40});
      case Probe::Kind::Clicked:
        return Command::exit();
      default:
        return Command::none();
    }
  }

  Element view() const {
    if (!shown_) return space(Length::fixed(0), Length::fixed(0));
    auto body = container(
        row({button(text("Go"), std::any(Probe{Probe::Kind::Clicked}), Padding::symmetric(2, 8))}));
    auto& c = node_of<ContainerNode>(body);
    c.background = Color::rgb8(0, 0, 255);
    c.width = Length::fixed(80);
    c.height = Length::fill();
    return body;
  }

  std::vector<Subscription> subscription() {
    Shared* shared = shared_;
    return {{"driver", [shared](Sink& sink) {
               sink.emit(Probe{Probe::Kind::Show});
               // Once drawn at its final width (after the delayed message), a person clicks.
               auto& d = *shared->desktop;
               platform::WindowId id = 0;
               const bool drawn = eventually([&] {
                 for (auto w : d.stacking_order())
                   if (auto spec = d.window(w); spec && spec->name == "Probe Window" &&
                                                spec->bounds.width() == 170 &&
                                                !spec->contents.argb.empty())
                     id = w;
                 return id != 0;
               });
               shared->window = id;
               if (!drawn) {
                 sink.emit(Probe{Probe::Kind::Clicked});  // ends the loop; the test fails below
                 return;
               }
               auto spec = d.window(id);
               const platform::Point at{spec->bounds.x() + 20, spec->bounds.y() + 20};
               d.hardware_move(at);
               d.hardware_button(at, 0, true);
               d.hardware_button(at, 0, false);
               eventually([&] { return sink.dropped(); });
               shared->stream_dropped_at_exit = sink.dropped();
             }}};
  }

 private:
  explicit ProbeApp(Shared* shared) : shared_(shared) {}
  Shared* shared_;
  bool shown_ = false;
};

TEST(RuntimeTest, DrawsSubscribesAndDeliversAClickedButtonsMessage) {
  auto desktop = *Desktop::create(platform::sim::default_desktop_spec());
  platform::ScopedPlatform scoped(std::make_shared<platform::sim::SimPlatform>(desktop));
  Shared shared;
  shared.desktop = desktop;
  auto ended = run_application<ProbeApp>({}, &shared);
  ASSERT_TRUE(ended.ok()) << ended.error_message();
  EXPECT_EQ(shared.seen.front(), Probe::Kind::FontLoaded);
  EXPECT_NE(std::find(shared.seen.begin(), shared.seen.end(), Probe::Kind::Resized),
            shared.seen.end());
  EXPECT_EQ(shared.seen.back(), Probe::Kind::Clicked);

  // The window kept its top edge when resized, and took clicks only over the drawn part.
  ASSERT_NE(shared.window, 0u);
  platform::sim::WindowSpec window = *desktop->window(shared.window);
  EXPECT_EQ(window.bounds, platform::Rect::make(0, 0, 170, 40));
  EXPECT_EQ(window.input_region, (std::vector<platform::Rect>{platform::Rect::make(0, 0, 80, 40)}));
  EXPECT_EQ(window.style_mask, platform::window_style::kBorderless);
  EXPECT_TRUE(window.closed);
  // Drawn at the display's backing scale (2 on the default desktop).
  EXPECT_EQ(window.contents.width, 340u);
  EXPECT_TRUE(eventually([&] { return shared.stream_dropped_at_exit.load(); }));
}

}  // namespace
}  // namespace gui
