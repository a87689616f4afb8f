/*
 * Runs the tab window as a GUI application on the calling thread. Its subscription starts the
 * controller threads the first time it runs, returns the click sender as a message, then turns
 * each view change into UpdateTab and the exit queue into Stop. update dispatches every message:
 * button presses become requests to the overlay's owner about the last update's target window,
 * updates are stored and applied (hide, position, stacking, width), and Stop ends the event loop
 * with a delayed forced exit as a backstop. Names are shortened with a measurer built on the tab's
 * label font so the drawn name fits.
 */
#include "sharing-tabs/tab_window/view.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>

#include "osx-ffi/appkit.h"
#include "platform/platform.h"
#include "sharing-tabs/assets/assets.h"
#include "sharing-tabs/controller.h"
#include "sharing-tabs/tab_window/components.h"
#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"

namespace sharing_tabs::tab_window {
namespace {

constexpr std::string_view log_target = "sharing_tabs::tab_window::view";

using Kind = FromTabViewForTabOwner::Kind;

// How often the view stream looks at the exit queue while no update arrives.
constexpr std::chrono::milliseconds exit_poll{10};
// Pause between window-list queries in find_tab_window_blocking.
constexpr std::chrono::milliseconds find_window_poll{10};

// Merges several lambdas into one visitor so std::visit calls the one matching the held
// alternative.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

// Most messages print only their name; UpdateTab, DragHandle and Resize add their payload, and
// SetInputSender prints "(..)" in place of the sender.
std::string message_name(const Message& message) {
  return std::visit(
      overloaded{
          [](const Message::FontIBMPlexSansMediumLoaded&) -> std::string {
            return "FontIBMPlexSansMediumLoaded";
          },
          [](const Message::FontIBMPlexSansBoldLoaded&) -> std::string {
            return "FontIBMPlexSansBoldLoaded";
          },
          [](const Message::SetInputSender&) -> std::string { return "SetInputSender(..)"; },
          [](const Message::LocalShareButtonPressed&) -> std::string {
            return "LocalShareButtonPressed";
          },
          [](const Message::OpenUrlButtonPressed&) -> std::string {
            return "OpenUrlButtonPressed";
          },
          [](const Message::DrawButtonPressed&) -> std::string { return "DrawButtonPressed"; },
          [](const Message::ControlButtonPressed&) -> std::string {
            return "ControlButtonPressed";
          },
          [](const Message::UpdateTab& m) -> std::string {
            return "UpdateTab(" + debug_string(m.update) + ")";
          },
          [](const Message::MovePressed&) -> std::string { return "MovePressed"; },
          [](const Message::RequestFollowPressed&) -> std::string {
            return "RequestFollowPressed";
          },
          [](const Message::DragHandle& m) -> std::string {
            return "DragHandle(" + widgets::debug_string(m.event) + ")";
          },
          [](const Message::Stop&) -> std::string { return "Stop"; },
          [](const Message::Resize& m) -> std::string {
            // For example, width 155 with a 250 ms retry prints "Resize { width: 155,
            // again_with_timeout: Some(250ms) }".
            return fmt::format("Resize {{ width: {}, again_with_timeout: {} }}", m.width,
                               m.again_with_timeout
                                   ? fmt::format("Some({}ms)", m.again_with_timeout->count())
                                   : std::string("None"));
          },
      },
      message.value);
}

// The fonts names are measured with: the tab's own label font (with the system fonts that
// stand in for characters it lacks), as the drag handle draws the name.
std::shared_ptr<gui::FontBook> name_fonts() {
  // The book is returned even when the font fails to load, so measuring still goes ahead without
  // the label font.
  auto fonts = std::make_shared<gui::FontBook>();
  if (auto loaded = fonts->load(assets::font_ibm_plex_sans_medium()); !loaded)
    TLOG_WARN("names are measured by estimate: {}", loaded.error_message());
  return fonts;
}

// Measures names with `fonts`, remembering the last few hundred texts: the controller measures
// the tab's name on every pass. One measurer per thread.
MeasureText name_measure(std::shared_ptr<gui::FontBook> fonts) {
  // When a new text arrives while 256 are held, the whole map is cleared rather than one entry
  // dropped, so it never holds more than 256.
  constexpr size_t remembered = 256;
  // Copies of the returned function share this one map through the shared pointer, with no lock
  // around it.
  auto widths = std::make_shared<std::unordered_map<std::string, float>>();
  return [fonts = std::move(fonts), widths](std::string_view text) {
    if (auto found = widths->find(std::string(text)); found != widths->end()) return found->second;
    if (widths->size() >= remembered) widths->clear();
    const float width =
        fonts->shape(text, widgets::DragHandle::text_size, gui::Weight::Medium).width;
    widths->emplace(std::string(text), width);
    return width;
  };
}

// The stream behind the subscription: starts the controller, hands over the sender for the
// user's clicks, then turns updates and the exit signal into messages.
void run_view_stream(std::shared_ptr<std::optional<TabOptions>> options, MeasureText measure,
                     gui::Sink& sink) {
  // Every stream the subscription starts shares this holder; the first run takes the options and
  // clears it, so any later run finds it empty and returns at once.
  if (!*options) {
    TLOG_WARN("tab view subscription in stopped state");
    return;
  }
  TLOG_INFO("initializing tab controller");
  auto params = SharingTabParams::create(std::move(**options));
  options->reset();
  auto window = std::move(params.window);
  ControllerOptions controller_options;
  controller_options.measure_text = std::move(measure);
  // The controller threads get the window finder as a callback; it blocks and polls until the tab
  // window is on screen.
  TabController::start_threads(
      std::move(params.controller), std::move(params.event_tap),
      [] { return TabWindow::find_tab_window_blocking(); }, std::move(controller_options));
  // Sent before any update; until update stores this sender, send_to_owner drops clicks with a
  // warning.
  sink.emit(Message{Message::SetInputSender{window.tab_view}});
  // Each pass waits at most 10 ms for a view change, so the exit queue is checked roughly every 10
  // ms even when nothing changes.
  while (!sink.dropped()) {
    if (window.view.changed_timeout(exit_poll) == trellune_shared::WatchStatus::Changed) {
      // A refused emit ends the stream without sending Stop.
      if (!sink.emit(Message{Message::UpdateTab{window.view.borrow_and_update()}})) break;
    }
    auto exit = window.exit.try_recv();
    // A closed exit channel counts the same as a received stop message.
    if (exit.status == trellune_shared::RecvStatus::Received ||
        exit.status == trellune_shared::RecvStatus::Disconnected) {
      TLOG_DEBUG("tab view subscription received stop message");
      sink.emit(Message{Message::Stop{}});
      return;
    }
  }
}

}  // namespace

std::string debug_string(const Message& message) {
  return message_name(message);
}

trellune_shared::Result<void> TabWindow::run(TabOptions options) {
  gui::Settings settings;
  settings.title = std::string(window_title);
  // The window opens at initial_width (155) and the fixed tab height; later updates resize it.
  settings.size = {initial_width, static_cast<float>(tab_height_points)};
  return gui::run_application<TabWindow>(settings, std::move(options));
}

TabWindowFound TabWindow::find_tab_window_blocking() {
  // Only windows owned by this process and titled window_title match, so other applications'
  // windows are never taken.
  const int64_t own_pid = ::getpid();
  for (;;) {
    auto list = platform::window_server().cg_window_list_copy_window_info(
        platform::window_list_option::kOnScreenOnly |
            platform::window_list_option::kExcludeDesktopElements,
        0);
    // A failed list query or unreadable descriptors count as not found and are retried after the
    // pause.
    if (list) {
      if (auto descriptors = trellune_window_reader::WindowDescriptor::list(*list)) {
        for (auto& d : *descriptors) {
          if (d.pid() != own_pid) continue;
          auto title = d.title();
          if (!title || *title != window_title) continue;
          TLOG_DEBUG("found sharing tab window with wid {}", d.id());
          // The id is read before the descriptor is moved into the result.
          const uint32_t id = d.id();
          return {std::move(d), id};
        }
      }
    }
    TLOG_INFO("waiting for tab window");
    // There is no limit on attempts; the loop only ends when the window is found.
    std::this_thread::sleep_for(find_window_poll);
  }
}

TabWindow::TabWindow(TabOptions options)
    : moved_(options.tab_moved),
      name_fonts_(name_fonts()),
      measure_(name_measure(name_fonts_)),
      options_(std::make_shared<std::optional<TabOptions>>(std::move(options))) {
  // The default flushes stdout, then _Exit(0) ends the process at once without atexit handlers or
  // static destructors.
  force_exit = [] {
    std::fflush(stdout);
    std::_Exit(0);
  };
}

std::pair<TabWindow, gui::Command> TabWindow::create(TabOptions options) {
  TabWindow window(std::move(options));
  // Both fonts load asynchronously; their completion messages only log.
  auto fonts =
      gui::Command::batch({gui::Command::load_font(assets::font_ibm_plex_sans_medium(),
                                                   Message{Message::FontIBMPlexSansMediumLoaded{}}),
                           gui::Command::load_font(assets::font_ibm_plex_sans_bold(),
                                                   Message{Message::FontIBMPlexSansBoldLoaded{}})});
  return {std::move(window), std::move(fonts)};
}

std::vector<gui::Subscription> TabWindow::subscription() {
  // Once stopped, no subscription is returned, which ends the view stream.
  if (stopped_) {
    TLOG_INFO("no sharing tab subscription, we are exiting");
    return {};
  }
  auto options = options_;
  return {{"sharing-tab-view", [options, fonts = name_fonts_](gui::Sink& sink) {
             // Each stream gets its own measurer over the shared fonts, since a measurer's cache
             // is meant for one thread.
             run_view_stream(options, name_measure(fonts), sink);
           }}};
}

gui::Command TabWindow::update(Message message) {
  // The first message of any kind turns the process into a background app; initialised_ is set
  // even when that fails, so it is not retried.
  if (!initialised_) {
    TLOG_INFO("initializing sharing tab app");
    if (auto set = osx_ffi::appkit::setup_background_app(); !set)
      TLOG_WARN("accessory application: {}", set.error_message());
    initialised_ = true;
  }
  return std::visit(
      overloaded{
          [&](Message::FontIBMPlexSansMediumLoaded&) {
            TLOG_DEBUG("medium font loaded");
            return gui::Command::none();
          },
          [&](Message::FontIBMPlexSansBoldLoaded&) {
            TLOG_DEBUG("bold font loaded");
            return gui::Command::none();
          },
          [&](Message::SetInputSender& m) {
            sender_ = std::move(m.sender);
            return gui::Command::none();
          },
          [&](Message::LocalShareButtonPressed&) {
            TLOG_DEBUG("local share button pressed");
            const auto* local = shown_.local_window();
            // A toggle: unshare when the shown local window is being shared, otherwise (also when
            // no local tab is shown) share.
            on_button(message, local && local->sharing ? Kind::UnshareWindow : Kind::ShareWindow);
            return gui::Command::none();
          },
          [&](Message::DrawButtonPressed&) {
            TLOG_DEBUG("draw button pressed");
            const auto* remote = shown_.remote_window();
            // Same toggle: disable when the shown remote window is drawing, otherwise enable.
            on_button(message, remote && remote->drawing ? Kind::DisableDrawingOnWindow
                                                         : Kind::EnableDrawingOnWindow);
            return gui::Command::none();
          },
          [&](Message::ControlButtonPressed&) {
            TLOG_DEBUG("control button pressed");
            const auto* remote = shown_.remote_window();
            // Disable when remote control is allowed on the shown remote window, otherwise enable.
            on_button(message, remote && remote->remote_control_allowed
                                   ? Kind::DisableRemoteControl
                                   : Kind::EnableRemoteControl);
            return gui::Command::none();
          },
          [&](Message::RequestFollowPressed&) {
            TLOG_DEBUG("request follow pressed");
            on_button(message, Kind::RequestFollow);
            return gui::Command::none();
          },
          [&](Message::OpenUrlButtonPressed&) {
            open_url();
            return gui::Command::none();
          },
          [&](Message::UpdateTab& m) {
            // Skipped updates leave last_update_ at the older update, so button presses still
            // refer to its target.
            if (shown_.is_invisible() && m.update.view_mode.is_invisible()) {
              TLOG_DEBUG("skipping update - tab invisible");
              return gui::Command::none();
            }
            if (auto* remote = std::get_if<ViewMode::RemoteWindow>(&m.update.view_mode.value))
              remote->tab.user_name = shorten_name(remote->tab.user_name, measure_);
            last_update_ = m.update;
            return apply(*last_update_);
          },
          [&](Message::MovePressed&) {
            TLOG_DEBUG("move pressed");
            // Flips the flag shared with the controller, then re-applies the last update so the
            // position reflects the new value.
            moved_->store(!moved_->load());
            if (!last_update_) {
              TLOG_WARN("unable to apply message {}, no last_update", debug_string(message));
              return gui::Command::none();
            }
            return apply(*last_update_);
          },
          [&](Message::DragHandle&) { return gui::Command::none(); },
          [&](Message::Stop&) {
            TLOG_INFO("stopping sharing tab window");
            stopped_ = true;
            return exit();
          },
          [&](Message::Resize& m) { return resize(m.width, m.again_with_timeout); },
      },
      message.value);
}

void TabWindow::on_button(const Message& message, Kind kind) {
  // Clicks before any update with a target window are dropped with a warning.
  if (!last_update_ || !last_update_->target) {
    TLOG_WARN("unable to apply message {}, no target_wid", debug_string(message));
    return;
  }
  send_to_owner(kind, last_update_->target->wid);
}

void TabWindow::open_url() const {
  const auto* remote = shown_.remote_window();
  // Only URLs starting with "http" (so also "https") are opened; anything else is ignored without
  // a log.
  if (!remote || !remote->browser_url || !remote->browser_url->starts_with("http")) return;
  auto url = parse_web_url(*remote->browser_url);
  if (!url) {
    TLOG_ERROR("Failed to parse URL {}", url.error_message());
    return;
  }
  // The workspace opens it in the user's browser; no command line is involved.
  if (!platform::workspace().ns_workspace_open_url(*url)) TLOG_WARN("URL could not be opened");
}

void TabWindow::send_to_owner(Kind kind, uint32_t wid) {
  if (!sender_) {
    TLOG_WARN("tab window tries to send message but is not initialized yet");
    return;
  }
  if (!sender_->send(FromTabViewForTabOwner{kind, wid}))
    TLOG_WARN("tab window input channel closed");
}

// With a delay of 250 ms: resize now, then after 250 ms a Resize for the same width with no delay
// resizes once more and does not schedule another.
gui::Command TabWindow::resize(uint32_t width, std::optional<std::chrono::milliseconds> delay) {
  TLOG_DEBUG("resizing tab window to {}", width);
  last_width_ = width;
  auto now = gui::Command::resize_window(
      {static_cast<float>(width), static_cast<float>(tab_height_points)});
  if (!delay) return now;
  return gui::Command::batch(
      {std::move(now), gui::Command::deliver_after(*delay, Message{Message::Resize{width, {}}})});
}

gui::Command TabWindow::apply(const WindowUpdate& update) {
  // Hiding leaves colors_, placement_ and the window's position as they were.
  if (!update.target) {
    TLOG_DEBUG("no target window, hiding");
    shown_ = ViewMode::hidden();
    return gui::Command::none();
  }
  if (!update.display) {
    TLOG_DEBUG("no display, hiding");
    shown_ = ViewMode::hidden();
    return gui::Command::none();
  }
  shown_ = update.view_mode;
  colors_ = update.user_color;
  const auto& target = *update.target;
  const auto& display = *update.display;
  // The position depends on the target, the display, the view mode, the moved flag and the name
  // measurer.
  const TabPosition position =
      get_tab_next_position(target, display, shown_, {moved_->load(), measure_});
  placement_ = position.placement;
  const std::pair<double, double> at{position.x, position.y};
  // last_position_ is stored before the move, so a failed move is not retried until the position
  // changes.
  if (last_position_ != at) {
    last_position_ = at;
    if (auto moved = osx_ffi::appkit::set_position(window_, at.first, at.second); !moved)
      TLOG_WARN("tab window could not be moved: {}", moved.error_message());
  }
  // Stacking results are ignored; they are only set when something is drawn.
  if (!shown_.is_invisible()) {
    (void)osx_ffi::appkit::prepare_window_to_be_sharing_tab(window_);
    (void)osx_ffi::appkit::set_window_above(window_, target.wid);
  }
  // A width change resizes now and again after resize_again_after (250 ms); last_width_ is set
  // inside resize.
  if (last_width_ != position.width) return resize(position.width, resize_again_after);
  return gui::Command::none();
}

gui::Command TabWindow::exit() {
  TLOG_INFO("the sharing-tab had enough");
  // The copy keeps the thread independent of this object; if the process is still alive about 1.05
  // s later, the thread ends it.
  auto force = force_exit;
  try {
    std::thread([force] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      TLOG_INFO("forcing exit now");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      force();
    }).detach();
  } catch (const std::system_error&) {
    // Failing to start the backstop thread is fatal.
    trellune_shared::fatal("failed to spawn thread");
  }
  return gui::Command::exit();
}

gui::Element TabWindow::view() const {
  // Initial and Hidden draw an empty widget.
  if (shown_.is_invisible()) return gui::custom(std::make_shared<widgets::Nothin>());
  return components::render_tab(shown_, colors_, placement_, moved_->load());
}

}  // namespace sharing_tabs::tab_window
