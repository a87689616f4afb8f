// The screen-region share box: a click-through frame with a caption bar (close, play/pause,
// title) that marks the region of the screen being shared. Its window title carries its state
// ("Screen region to share:play" / ":pause"), which the remote-input code reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit.h"
#include "platform/event.h"
#include "share_box_layout.h"
#include "share_box_view.h"
#include "trellune-shared/result.h"

namespace trellune_native {

inline constexpr std::string_view kShareBoxTitle = "Screen region to share";

// One share box: its window (it is the window's delegate) and the controls drawn in it.
class ShareBoxWindowController {
 public:
  // A share box over `contentRect` (AppKit screen points, bottom-left origin), not yet shown.
  static trellune_shared::Result<std::shared_ptr<ShareBoxWindowController>> initWithBounds(
      platform::Rect contentRect);
  ~ShareBoxWindowController();
  ShareBoxWindowController(const ShareBoxWindowController&) = delete;
  ShareBoxWindowController& operator=(const ShareBoxWindowController&) = delete;

  platform::WindowId windowNumber() const { return window_; }
  bool isPlaying() const { return isPlaying_; }
  std::string title() const;

  void makeKeyAndOrderFront();
  // setFrame:display: — the frame in AppKit screen points; the controls follow the new size.
  void setFrame(platform::Rect frame);
  // Orders the window out and closes it (once).
  void close();

  // Input that reached the window (locationInWindow from its bottom-left corner).
  void sendEvent(const platform::Event& event);
  // Once the events waiting were handed over: a live resize takes the last frame the pointer
  // asked for (one redraw however many drags came), then the pointer check below.
  void afterEvents();
  // The window hears no moves once the pointer is over its click-through middle or elsewhere;
  // while it shows a hover, a resize cursor or a highlight it asks where the pointer went.
  void trackPointerLeaving();

  void togglePlayPause();

 private:
  explicit ShareBoxWindowController(platform::WindowId window);

  void setupWindowControls();
  // Frames, tracking areas and the input region for the current size.
  void placeControls();
  void updateTitle();
  void windowDidResize();
  void windowWillClose();
  void mouseDown(const platform::Event& event, platform::Point p);
  void mouseDragged(const platform::Event& event, platform::Point p);
  // Up: true when the close button closed the box.
  bool mouseUp(const platform::Event& event, platform::Point p);
  void mouseMoved(platform::Point p);
  void mouseEntered(const share_box::TrackingArea& area);
  void mouseExited(const share_box::TrackingArea& area);
  void updateCursorForPoint(platform::Point p);
  std::optional<share_box::PointerTarget::Kind> buttonAt(platform::Point p) const;
  void display();

  // A resize the user drags from an edge or a corner: the frame and the pointer (global,
  // top-left origin) at the press.
  struct LiveResize {
    uint8_t edges = 0;
    platform::Rect startFrame;
    platform::Point startPointer;
  };
  void resizeTo(const LiveResize& resize, platform::Point pointer);

  platform::WindowId window_;
  platform::Size size_;
  bool isPlaying_ = true;
  bool closed_ = false;
  bool closeHovered_ = false;
  bool playPauseHovered_ = false;
  std::optional<share_box::PointerTarget::Kind> pressedButton_;
  std::optional<LiveResize> liveResize_;
  std::optional<platform::Rect> pendingFrame_;  // asked for by the live resize, not yet set
  std::optional<platform::Rect> resizeHighlightView_;
  std::string_view cursor_;
  std::vector<share_box::TrackingArea> trackingAreas_;
  std::vector<bool> insideArea_;  // per tracking area: the pointer was last seen inside
  std::optional<platform::Point> lastPointer_;
  share_box::Painter painter_;
  std::optional<share_box::Look> drawn_;
};

// The share boxes, in creation order; the host names a box by its index here.
std::vector<std::shared_ptr<ShareBoxWindowController>>& windowControllers();

// The exports: createShareBox answers the new box's index.
trellune_shared::Result<int32_t> createShareBox(double x, double y, double width, double height);
void closeShareBox();
void updateShareBoxBounds(int32_t index, double x, double y, double width, double height);
// The close button's action: closes the box whose window has that number.
void CloseShareBoxWindow(int64_t windowNumber);

// The run loop's part: an application event for one of the boxes' windows, and the pointer
// check once the queue is empty.
void deliverShareBoxEvent(const platform::Event& event);
void trackShareBoxPointers();

}  // namespace trellune_native
