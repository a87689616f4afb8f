// The tab window application: runs the GUI event loop on the main thread, starts the
// controller from its subscription, applies each update (position, stacking, width, content),
// reports the user's clicks to the overlay's owner and shuts the process down when told to.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gui/font.h"
#include "gui/runtime.h"
#include "platform/types.h"
#include "sharing-tabs/controller.h"
#include "sharing-tabs/params.h"
#include "sharing-tabs/tab_position.h"
#include "sharing-tabs/tab_window/messages.h"
#include "sharing-tabs/tab_window/view_update.h"
#include "sharing-tabs/tab_window/web_url.h"
#include "sharing-tabs/tab_window/widgets.h"
#include "sharing-tabs/window_filter.h"
#include "trellune-shared/channel.h"
#include "trellune-shared/result.h"
#include "trellune-window-reader/window_descriptor.h"

namespace sharing_tabs::tab_window {

struct Message {
  struct FontIBMPlexSansMediumLoaded {};
  struct FontIBMPlexSansBoldLoaded {};
  struct SetInputSender {
    trellune_shared::Sender<MessageFromTabView> sender;
  };
  struct LocalShareButtonPressed {};
  struct OpenUrlButtonPressed {};
  struct DrawButtonPressed {};
  struct ControlButtonPressed {};
  struct UpdateTab {
    WindowUpdate update;
  };
  struct MovePressed {};
  struct RequestFollowPressed {};
  struct DragHandle {
    widgets::DragEvent event;
  };
  struct Stop {};
  struct Resize {
    uint32_t width = 0;
    std::optional<std::chrono::milliseconds> again_with_timeout;
  };

  std::variant<FontIBMPlexSansMediumLoaded, FontIBMPlexSansBoldLoaded, SetInputSender,
               LocalShareButtonPressed, OpenUrlButtonPressed, DrawButtonPressed,
               ControlButtonPressed, UpdateTab, MovePressed, RequestFollowPressed, DragHandle, Stop,
               Resize>
      value;
};

// "LocalShareButtonPressed", "UpdateTab(WindowUpdate { ... })", "Resize { width: 155, ... }".
std::string debug_string(const Message& message);

inline constexpr std::string_view window_title = tab_window_title;
inline constexpr float initial_width = 155;
// The window is resized again after this long, once the window server has settled.
inline constexpr std::chrono::milliseconds resize_again_after{250};

class TabWindow {
 public:
  using Message = tab_window::Message;
  using Flags = TabOptions;

  // Runs the application on the calling (main) thread until it ends; toolkit start-up
  // failures are errors.
  static trellune_shared::Result<void> run(TabOptions options);

  // The overlay's own tab window in the window server's on-screen list; polls every 10 ms
  // until it is there. Runs on the controller's thread.
  static TabWindowFound find_tab_window_blocking();

  // The application object.
  static std::pair<TabWindow, gui::Command> create(TabOptions options);
  std::string title() const { return std::string(window_title); }
  gui::Command update(Message message);
  gui::Element view() const;
  std::vector<gui::Subscription> subscription();
  void attach_window(platform::WindowId window) { window_ = window; }

  void send_to_owner(FromTabViewForTabOwner::Kind kind, uint32_t wid);
  gui::Command resize(uint32_t width, std::optional<std::chrono::milliseconds> delay);
  gui::Command apply(const WindowUpdate& update);  // applies an update to the window
  gui::Command exit();

  // What the window shows, for tests and the view.
  const ViewMode& shown_view_mode() const { return shown_; }
  const UserColor& colors() const { return colors_; }
  Placement placement() const { return placement_; }
  bool moved() const { return moved_->load(); }
  bool stopped() const { return stopped_; }
  const std::optional<WindowUpdate>& last_update() const { return last_update_; }
  std::optional<uint32_t> last_width() const { return last_width_; }

  // What ends the process when the event loop does not end in time after Stop (tests replace
  // it; by default the process exits with status 0).
  std::function<void()> force_exit;

 private:
  explicit TabWindow(TabOptions options);
  void on_button(const Message& message, FromTabViewForTabOwner::Kind kind);
  void open_url() const;

  std::shared_ptr<std::atomic<bool>> moved_;            // shared with the controller
  std::shared_ptr<gui::FontBook> name_fonts_;           // names are measured with these
  MeasureText measure_;                                 // names as the view draws them
  std::shared_ptr<std::optional<TabOptions>> options_;  // handed to the controller once
  std::optional<trellune_shared::Sender<MessageFromTabView>> sender_;
  std::optional<WindowUpdate> last_update_;
  ViewMode shown_ = ViewMode::initial();
  UserColor colors_;
  std::optional<std::pair<double, double>> last_position_;
  std::optional<uint32_t> last_width_;
  Placement placement_ = Placement::OutsideTop;
  bool initialised_ = false;
  bool stopped_ = false;
  platform::WindowId window_ = 0;
};

}  // namespace sharing_tabs::tab_window
