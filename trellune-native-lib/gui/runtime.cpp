/*
 * Drives one borderless, transparent window through an update and view cycle on the calling
 * thread. The Command factories build flat lists of actions. EventLoop::run applies the initial
 * command and then repeats a round: it dispatches messages that task and subscription threads
 * pushed into a locked Inbox, turns queued mouse events into widget events and button presses,
 * re-evaluates subscriptions after anything was handled, and redraws when the dirty flag is set.
 * Between rounds it waits on the main run loop for at most the input poll interval, and a push to
 * the Inbox wakes it early. On exit it drops every running stream and closes the window.
 */
#include "gui/runtime.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "gui/layout.h"
#include "gui/render.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"
#include "trellune-shared/thread.h"

namespace gui {

// Moves each command's actions into one list in the given order, so batch({a, b}) carries out a's
// actions before b's. An empty vector gives a command with no actions.
Command Command::batch(std::vector<Command> commands) {
  Command out;
  for (auto& c : commands)
    for (auto& a : c.actions_)
      out.actions_.push_back(std::move(a));
  return out;
}

Command Command::load_font(std::span<const uint8_t> bytes, std::any on_loaded) {
  Command c;
  c.actions_.push_back(LoadFont{bytes, std::move(on_loaded)});
  return c;
}

Command Command::resize_window(Size size) {
  Command c;
  c.actions_.push_back(ResizeWindow{size});
  return c;
}

Command Command::task(std::function<std::optional<std::any>()> body) {
  Command c;
  c.actions_.push_back(Task{std::move(body)});
  return c;
}

Command Command::deliver_after(std::chrono::milliseconds delay, std::any message) {
  // Sleeps on the task's own executor thread rather than the event loop, then always answers with
  // the message, so update sees it through the Inbox no sooner than delay.
  return task([delay, message = std::move(message)]() -> std::optional<std::any> {
    std::this_thread::sleep_for(delay);
    return message;
  });
}

Command Command::exit() {
  Command c;
  c.actions_.push_back(Exit{});
  return c;
}

namespace {

constexpr std::string_view log_target = "gui::runtime";

// Messages from other threads to the event loop; pushing wakes the main run loop.
class Inbox {
 public:
  explicit Inbox(std::shared_ptr<platform::RunLoop> loop) : loop_(std::move(loop)) {}
  void push(std::any message) {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
    }
    // The wake happens after the lock is released. It cuts short the loop's run-loop wait, so the
    // next round takes the message.
    loop_->wake_up();
  }
  std::deque<std::any> take() {
    std::lock_guard lock(mutex_);
    // Swaps in an empty deque, so each message is taken once. Pushes made while the loop
    // dispatches wait for the next round.
    return std::exchange(messages_, {});
  }

 private:
  std::shared_ptr<platform::RunLoop> loop_;
  std::mutex mutex_;
  std::deque<std::any> messages_;
};

// This is the Sink given to one subscription thread. The loop sets dropped_ from its own thread
// while the stream reads it from another, so it is atomic. Once the stream is dropped, emit
// discards messages and returns false.
class RunningStream final : public Sink {
 public:
  explicit RunningStream(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
  bool emit(std::any message) override {
    if (dropped_) return false;
    inbox_->push(std::move(message));
    return true;
  }
  bool dropped() const override { return dropped_; }
  void drop() { dropped_ = true; }

 private:
  std::shared_ptr<Inbox> inbox_;
  std::atomic<bool> dropped_{false};
};

// Widgets publish through this while they handle an event.
class Publisher final : public Shell {
 public:
  // Messages are only collected here; on_mouse dispatches them after delivery and hover/press
  // bookkeeping are finished.
  void publish(std::any message) override { messages.push_back(std::move(message)); }
  std::vector<std::any> messages;
};

// AppKit frames are bottom-left-origin; a window keeps its top edge when it changes size.
platform::Rect keep_top(platform::Rect frame, Size size) {
  // With a frame at y 100 and height 40 (max_y 140), a new height of 60 moves the origin to y 80,
  // so max_y stays 140; x is kept.
  return platform::Rect::make(frame.x(), frame.max_y() - size.height, size.width, size.height);
}

class EventLoop {
 public:
  EventLoop(const Settings& settings, AppHooks hooks)
      : settings_(settings),
        hooks_(std::move(hooks)),
        size_(settings.size),
        inbox_(std::make_shared<Inbox>(platform::RunLoop::main())) {}

  // The window must exist before attach_window and the initial command, because ResizeWindow reads
  // its frame.
  trellune_shared::Result<void> run(Command initial) {
    if (auto created = create_window(); !created) return created;
    if (hooks_.attach_window) hooks_.attach_window(window_);
    apply(std::move(initial));
    refresh_subscriptions();
    while (!exit_) {
      bool handled = drain_inbox();
      handled |= drain_input();
      // Subscriptions are re-evaluated only after some message was dispatched, since only update
      // can change what they return. This is skipped once exit is set, so no new stream starts.
      if (handled && !exit_) refresh_subscriptions();
      track_pointer_leaving();
      if (dirty_ && !exit_) draw();
      if (exit_) break;
      // Waits at most input_poll (8 ms by default, passed as 0.008 seconds); an Inbox push wakes
      // it sooner.
      platform::run_loops().cf_run_loop_run_in_mode(
          platform::kCFRunLoopDefaultMode,
          std::chrono::duration<double>(settings_.input_poll).count(), true);
    }
    // Dropping makes each stream's emit return false so its detached thread can stop; the threads
    // are not joined.
    for (auto& [id, stream] : streams_)
      stream->drop();
    streams_.clear();
    platform::appkit().ns_window_close(window_);
    return trellune_shared::ok();
  }

 private:
  trellune_shared::Result<void> create_window() {
    auto& appkit = platform::appkit();
    auto screens = appkit.ns_screen_screens();
    // Puts the window at the top left of the first screen: if that screen's max_y is 900 and the
    // height is 40, the origin y is 860. With no screens, top equals the height, so the origin y
    // is 0.
    const double top = screens.empty() ? size_.height : screens.front().frame.max_y();
    auto window = appkit.ns_window_create(
        platform::Rect::make(0, top - size_.height, size_.width, size_.height),
        platform::window_style::kBorderless, 2, false);
    if (!window) return trellune_shared::make_error("the window could not be created");
    window_ = *window;
    // The title hook, when set, wins over settings_.title.
    appkit.ns_window_set_title(window_, hooks_.title ? hooks_.title() : settings_.title);
    appkit.ns_window_set_opaque(window_, false);
    appkit.ns_window_set_background_color(window_, {0, 0, 0, 0});
    appkit.ns_window_set_has_shadow(window_, false);
    // Nothing drawn yet, so no clicks taken: they reach the windows below.
    region_ = {platform::Rect::make(0, 0, 0, 0)};
    appkit.ns_window_set_input_region(window_, region_);
    appkit.ns_window_order_front(window_);
    return trellune_shared::ok();
  }

  // Every dispatched message marks the view dirty, whether or not update changed anything. The
  // returned command is carried out before the next message.
  void dispatch(std::any message) {
    apply(hooks_.update(std::move(message)));
    dirty_ = true;
  }

  void apply(Command command) {
    for (const auto& action : command.actions()) {
      // std::visit selects the carry_out overload that matches the action's alternative.
      std::visit([&](const auto& a) { carry_out(a); }, action);
    }
  }

  void carry_out(const Command::LoadFont& a) {
    // A font that fails to load is only logged; its on_loaded message is never delivered.
    if (auto loaded = fonts_.load(a.bytes); !loaded) {
      TLOG_ERROR("font could not be loaded: {}", loaded.error_message());
      return;
    }
    // on_loaded goes through the Inbox, so update sees it on a later drain, after the rest of this
    // command.
    inbox_->push(a.on_loaded);
  }

  void carry_out(const Command::ResizeWindow& a) {
    auto& appkit = platform::appkit();
    // If the frame cannot be read, the window keeps its on-screen size, but size_ still changes,
    // so layout and rendering use the new size.
    if (auto frame = appkit.ns_window_frame(window_))
      appkit.ns_window_set_frame(window_, keep_top(*frame, a.size), true);
    size_ = a.size;
    dirty_ = true;
  }

  void carry_out(const Command::Task& a) {
    // The thread holds only a weak pointer, so an answer arriving once the Inbox is no longer
    // owned is discarded. A body returning nullopt sends nothing.
    std::weak_ptr<Inbox> inbox = inbox_;
    auto body = a.body;
    trellune_shared::spawn_named_thread("gui-executor", [inbox, body] {
      auto answer = body();
      if (!answer) return;
      if (auto alive = inbox.lock()) alive->push(std::move(*answer));
    }).detach();
  }

  void carry_out(const Command::Exit&) { exit_ = true; }

  // Returns true when any message was taken, even if Exit stopped the rest; messages after an Exit
  // are discarded.
  bool drain_inbox() {
    auto messages = inbox_->take();
    for (auto& message : messages) {
      if (exit_) break;
      dispatch(std::move(message));
    }
    return !messages.empty();
  }

  // Matches subscriptions to running streams by id. A known id moves its stream into kept. A new
  // id gets a fresh RunningStream fed by a new detached thread. Whatever remains in streams_
  // afterwards had its id vanish and is dropped.
  void refresh_subscriptions() {
    std::map<std::string, std::shared_ptr<RunningStream>> kept;
    for (auto& subscription : hooks_.subscriptions()) {
      if (auto it = streams_.find(subscription.id); it != streams_.end()) {
        kept.emplace(it->first, it->second);
        streams_.erase(it);
        continue;
      }
      auto stream = std::make_shared<RunningStream>(inbox_);
      kept.emplace(subscription.id, stream);
      trellune_shared::spawn_named_thread("gui-subscription", [stream, body = subscription.stream] {
        body(*stream);
      }).detach();
    }
    for (auto& [id, stream] : streams_)
      stream->drop();
    streams_ = std::move(kept);
  }

  // ---- input ----

  bool drain_input() {
    bool handled = false;
    auto& appkit = platform::appkit();
    // Pulls queued events of every type until none is left. Events for other windows, or without a
    // location in the window, are consumed and ignored.
    while (auto event = appkit.ns_application_next_event_matching_mask(~uint64_t{0}, true)) {
      if (static_cast<platform::WindowId>(event->window_number) != window_ ||
          !event->location_in_window)
        continue;
      // Flips y to a top-left origin: in a 40-point-high window, an AppKit y of 30 becomes 10.
      const Point at{static_cast<float>(event->location_in_window->x),
                     size_.height - static_cast<float>(event->location_in_window->y)};
      switch (event->type) {
        case platform::event_type::kMouseMoved:
        case platform::event_type::kLeftMouseDragged:
          handled |= on_mouse({MouseEvent::Kind::Moved, at});
          break;
        case platform::event_type::kLeftMouseDown:
          handled |= on_mouse({MouseEvent::Kind::Pressed, at});
          break;
        case platform::event_type::kLeftMouseUp:
          handled |= on_mouse({MouseEvent::Kind::Released, at});
          break;
        default:
          break;
      }
    }
    return handled;
  }

  // The window hears no moves once the pointer is elsewhere; while something shows a hover,
  // ask where the pointer is.
  void track_pointer_leaving() {
    // This runs only while the last mouse event was inside. Polling stops once a Left event has
    // been sent.
    if (!pointer_inside_) return;
    auto& appkit = platform::appkit();
    auto frame = appkit.ns_window_frame(window_);
    if (!frame) return;
    const platform::Point p = platform::events().ns_event_mouse_location();
    // contains_closed counts the frame's edges as inside.
    if (frame->contains_closed(p)) return;
    // The Left event carries (-1, -1); on_mouse clears the hover for it without hit-testing.
    on_mouse({MouseEvent::Kind::Left, {-1, -1}});
  }

  bool on_mouse(const MouseEvent& event) {
    // Before the first draw there is no layout to hit-test, so input is ignored.
    if (!laid_out_) return false;
    pointer_inside_ = event.kind != MouseEvent::Kind::Left;
    Publisher publisher;
    // Widgets see the event first. A capture blocks button press and release handling, but hover
    // still updates.
    bool captured = deliver_to_widgets(layout_, event, publisher);
    auto under = event.kind == MouseEvent::Kind::Left ? std::vector<const LayoutNode*>{}
                                                      : interactive_at(layout_, event.position);
    const LayoutNode* button = nullptr;
    // The first button in interactive_at's order is the one hovered and pressed.
    for (const auto* node : under)
      if (std::holds_alternative<ButtonNode>(node->element->node)) {
        button = node;
        break;
      }
    const std::string hovered = button ? button->path : "";
    if (hovered != interaction_.hovered) {
      interaction_.hovered = hovered;
      dirty_ = true;
    }
    if (!captured && button) {
      const auto& node = std::get<ButtonNode>(button->element->node);
      // A click needs a press and a release on the same button path; pressing one button and
      // releasing over another publishes nothing.
      if (event.kind == MouseEvent::Kind::Pressed && node.on_press) {
        interaction_.pressed = button->path;
        dirty_ = true;
      } else if (event.kind == MouseEvent::Kind::Released && node.on_press &&
                 interaction_.pressed == button->path) {
        publisher.messages.push_back(*node.on_press);
      }
    }
    // Release or leaving ends any press; a redraw is needed only if something was pressed.
    if (event.kind == MouseEvent::Kind::Released || event.kind == MouseEvent::Kind::Left) {
      if (!interaction_.pressed.empty()) dirty_ = true;
      interaction_.pressed.clear();
    }
    for (auto& message : publisher.messages)
      dispatch(std::move(message));
    // True only when a message was dispatched, which makes run re-evaluate subscriptions; hover
    // changes only mark the view dirty.
    return !publisher.messages.empty();
  }

  // Offers the event depth first, children before their parent, and stops at the first widget that
  // captures it. Each custom widget's state lives in widget_state_ under its layout path and is
  // created empty on first use.
  bool deliver_to_widgets(const LayoutNode& node, const MouseEvent& event, Shell& shell) {
    for (const auto& child : node.children)
      if (deliver_to_widgets(child, event, shell)) return true;
    const auto* custom = std::get_if<CustomNode>(&node.element->node);
    if (!custom || !custom->widget) return false;
    return custom->widget->on_event(event, node.bounds, widget_state_[node.path], shell) ==
           EventStatus::Captured;
  }

  // ---- drawing ----

  void draw() {
    // Cleared before the view is built, so messages dispatched later set it again for the next
    // round.
    dirty_ = false;
    tree_ = hooks_.view();
    layout_ = layout(tree_, size_, fonts_);
    laid_out_ = true;
    auto& appkit = platform::appkit();
    // Pixels are rendered at the backing scale: a 170 by 40 point window at scale 2 gives 340 by
    // 80 pixels.
    auto pixels = render(layout_, size_, backing_scale(window_), fonts_, interaction_);
    // The region first: whatever shows on screen already takes its clicks.
    std::vector<platform::Rect> region;
    for (const Rect& r : input_region(layout_))
      region.push_back(platform::Rect::make(r.x, r.y, r.width, r.height));
    // An empty region would take clicks over the whole frame; a window showing nothing
    // takes none.
    if (region.empty()) region.push_back(platform::Rect::make(0, 0, 0, 0));
    // The region is sent to the window only when it differs from the last one sent.
    if (region != region_) {
      appkit.ns_window_set_input_region(window_, region);
      region_ = std::move(region);
    }
    appkit.ns_window_set_contents(window_, std::move(pixels));
  }

  Settings settings_;
  AppHooks hooks_;
  Size size_;
  std::shared_ptr<Inbox> inbox_;
  FontBook fonts_;
  platform::WindowId window_ = 0;
  std::map<std::string, std::shared_ptr<RunningStream>> streams_;
  bool exit_ = false;
  bool dirty_ = true;
  // Set by every mouse event except Left; it gates track_pointer_leaving's polling.
  bool pointer_inside_ = false;
  Interaction interaction_;
  // Keyed by layout path, so a widget whose path changes between draws starts with fresh state.
  std::map<std::string, std::any> widget_state_;
  Element tree_;
  LayoutNode layout_;
  bool laid_out_ = false;
  // The input region last sent to the window; draw compares against it.
  std::vector<platform::Rect> region_;
};

}  // namespace

// Picks the first screen whose frame contains the window's origin. If the frame cannot be read or
// no screen contains it, the first screen's factor is used, and 1.0 when there are no screens.
double backing_scale(platform::WindowId window) {
  auto& appkit = platform::appkit();
  auto frame = appkit.ns_window_frame(window);
  auto screens = appkit.ns_screen_screens();
  for (const auto& screen : screens)
    if (frame && screen.frame.contains(frame->origin)) return screen.backing_scale_factor;
  return screens.empty() ? 1.0 : screens.front().backing_scale_factor;
}

// The loop lives on this stack frame and is destroyed when run returns.
trellune_shared::Result<void> run(const Settings& settings, AppHooks hooks, Command initial) {
  EventLoop loop(settings, std::move(hooks));
  return loop.run(std::move(initial));
}

}  // namespace gui
