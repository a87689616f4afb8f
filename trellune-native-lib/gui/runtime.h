// The application model and its event loop: an application object (create, title, update,
// view, subscription), commands the runtime carries out for it, and subscriptions fed by
// streams on the executor's threads. One window without a title bar, drawn by the software
// renderer into the platform window's pixels.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/element.h"
#include "gui/font.h"
#include "platform/types.h"
#include "trellune-shared/result.h"

namespace gui {

// Work the runtime does for the application after an update.
class Command {
 public:
  struct LoadFont {
    std::span<const uint8_t> bytes;  // outlive the runtime (embedded data)
    std::any on_loaded;
  };
  struct ResizeWindow {
    Size size;
  };
  // Runs on an executor thread; its answer, when any, comes back as a message.
  struct Task {
    std::function<std::optional<std::any>()> body;
  };
  struct Exit {};
  using Action = std::variant<LoadFont, ResizeWindow, Task, Exit>;

  Command() = default;
  static Command none() { return {}; }
  static Command batch(std::vector<Command> commands);
  static Command load_font(std::span<const uint8_t> bytes, std::any on_loaded);
  static Command resize_window(Size size);
  static Command task(std::function<std::optional<std::any>()> body);
  // Delivers `message` after `delay`.
  static Command deliver_after(std::chrono::milliseconds delay, std::any message);
  // Ends the event loop.
  static Command exit();

  const std::vector<Action>& actions() const { return actions_; }
  bool empty() const { return actions_.empty(); }

 private:
  std::vector<Action> actions_;
};

// Where a subscription's stream sends its messages. emit answers false once the runtime has
// dropped the subscription (or ended): the stream should then stop.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool emit(std::any message) = 0;
  virtual bool dropped() const = 0;
};

// A long-lived stream. Its id is its identity: while later evaluations return the same id the
// running stream is kept; when the id disappears the stream is dropped.
struct Subscription {
  std::string id;
  std::function<void(Sink&)> stream;
};

struct Settings {
  std::string title;
  Size size{100, 40};
  // How often input queued for the window is collected while nothing else happens.
  std::chrono::milliseconds input_poll{8};
};

// The type-erased application the runtime drives.
struct AppHooks {
  std::function<Command(std::any)> update;
  std::function<Element()> view;
  std::function<std::vector<Subscription>()> subscriptions;
  std::function<std::string()> title;
  // Told the window's number once it exists, before the first command runs.
  std::function<void(uint32_t)> attach_window;
};

// Pixels per point of the screen the window's origin lies on (else the primary screen's).
double backing_scale(platform::WindowId window);

// Runs the event loop on the calling thread (the main thread) until an Exit command; errors
// when the window could not be created.
trellune_shared::Result<void> run(const Settings& settings, AppHooks hooks, Command initial);

// An application type App provides:
//   using Message = ...;  using Flags = ...;
//   static std::pair<App, Command> create(Flags);
//   std::string title() const;
//   Command update(Message);
//   Element view() const;
//   std::vector<Subscription> subscription();
// and may provide void attach_window(uint32_t window_number) to reach its window.
// Messages travel as std::any holding App::Message.
template <class App>
trellune_shared::Result<void> run_application(Settings settings, typename App::Flags flags) {
  auto [app, initial] = App::create(std::move(flags));
  auto state = std::make_shared<App>(std::move(app));
  AppHooks hooks;
  hooks.update = [state](std::any message) {
    return state->update(std::any_cast<typename App::Message>(std::move(message)));
  };
  hooks.view = [state] { return state->view(); };
  hooks.subscriptions = [state] { return state->subscription(); };
  hooks.title = [state] { return state->title(); };
  if constexpr (requires(App & a) { a.attach_window(uint32_t{}); })
    hooks.attach_window = [state](uint32_t window) { state->attach_window(window); };
  settings.title = state->title();
  return run(settings, std::move(hooks), std::move(initial));
}

}  // namespace gui
