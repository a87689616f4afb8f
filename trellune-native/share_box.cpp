#include "share_box.h"

#include <algorithm>
#include <cmath>

#include "gui/runtime.h"
#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
namespace sb = share_box;

constexpr uint64_t kStyleMask =
    platform::window_style::kResizable | platform::window_style::kFullSizeContentView;  // 0x8008
constexpr int32_t kBackingBuffered = 2;
constexpr platform::WindowLevel kShareBoxLevel = 101;
constexpr std::string_view kVibrantDarkAppearance = "NSAppearanceNameVibrantDark";
// AppKit keeps windows within 10,000 points a side.
constexpr double kMaxSide = 10000;
// The frame is mostly transparent, but its pixels are one buffer: above this many the box is
// drawn at a lower resolution instead of growing without bound. A box over a whole 1440 x 900
// display still gets a pixel per point, and the buffer stays within one desktop-sim message.
constexpr double kMaxPixels = 1'400'000;

double side(double value) {
  return std::isfinite(value) ? std::clamp(value, 0.0, kMaxSide) : 0;
}

double coordinate(double value) {
  return std::isfinite(value) ? std::clamp(value, -1e7, 1e7) : 0;
}

// A host's rectangle made one the window server can hold.
Rect sane(Rect r) {
  return Rect::make(coordinate(r.x()), coordinate(r.y()), side(r.width()), side(r.height()));
}

double drawingScale(platform::WindowId window, Size size) {
  const double backing = gui::backing_scale(window);
  const double area = size.width * size.height;
  if (area <= 0 || area * backing * backing <= kMaxPixels) return backing;
  return std::sqrt(kMaxPixels / area);
}

}  // namespace

std::vector<std::shared_ptr<ShareBoxWindowController>>& windowControllers() {
  // Lives until the process ends: boxes are never torn down behind the host's back at exit.
  static auto* controllers = new std::vector<std::shared_ptr<ShareBoxWindowController>>;
  return *controllers;
}

// ---- the window ----

trellune_shared::Result<std::shared_ptr<ShareBoxWindowController>>
ShareBoxWindowController::initWithBounds(Rect contentRect) {
  auto& appkit = platform::current().appkit();
  auto window = appkit.ns_window_create(sane(contentRect), kStyleMask, kBackingBuffered, false);
  if (!window) return trellune_shared::make_error("the share box's window could not be created");
  appkit.ns_window_set_background_color(*window, {0, 0, 0, 0});
  appkit.ns_window_set_opaque(*window, false);
  appkit.ns_window_set_has_shadow(*window, false);
  appkit.ns_window_set_level(*window, kShareBoxLevel);
  appkit.ns_window_set_title(*window, std::string(kShareBoxTitle));
  appkit.ns_window_set_accessibility_title(*window, std::string(kShareBoxTitle));
  appkit.ns_window_set_appearance(*window, std::string(kVibrantDarkAppearance));
  appkit.ns_window_set_corner_mask(*window, sb::kCornerRadius);
  std::shared_ptr<ShareBoxWindowController> controller(new ShareBoxWindowController(*window));
  controller->setupWindowControls();
  return controller;
}

ShareBoxWindowController::ShareBoxWindowController(platform::WindowId window) : window_(window) {
  if (auto frame = platform::current().appkit().ns_window_frame(window_)) size_ = frame->size;
}

ShareBoxWindowController::~ShareBoxWindowController() {
  close();
}

std::string ShareBoxWindowController::title() const {
  return std::string(kShareBoxTitle) + (isPlaying_ ? ":play" : ":pause");
}

void ShareBoxWindowController::setupWindowControls() {
  isPlaying_ = true;
  placeControls();
  updateTitle();
}

void ShareBoxWindowController::placeControls() {
  // The buttons move with the size, so their areas are placed again with the others.
  trackingAreas_ = sb::buttonTrackingAreas(size_);
  for (auto& area : sb::cornerAndGeneralTrackingAreas(size_))
    trackingAreas_.push_back(area);
  insideArea_.assign(trackingAreas_.size(), false);
  closeHovered_ = playPauseHovered_ = false;
  resizeHighlightView_.reset();
  platform::current().appkit().ns_window_set_input_region(window_, sb::inputRegion(size_));
}

void ShareBoxWindowController::updateTitle() {
  platform::current().appkit().ns_window_set_title(window_, title());
  display();
}

void ShareBoxWindowController::makeKeyAndOrderFront() {
  if (!closed_) platform::current().appkit().ns_window_make_key_and_order_front(window_);
}

void ShareBoxWindowController::setFrame(Rect frame) {
  if (closed_) return;
  auto& appkit = platform::current().appkit();
  appkit.ns_window_set_frame(window_, sane(frame), true);
  const Size before = size_;
  if (auto now = appkit.ns_window_frame(window_)) size_ = now->size;
  if (size_ != before) windowDidResize();
  display();
}

void ShareBoxWindowController::windowDidResize() {
  placeControls();
  // The edge being dragged keeps its cursor and highlight through the resize.
  if (liveResize_) resizeHighlightView_ = sb::cursorForResize(liveResize_->edges, size_).highlight;
}

void ShareBoxWindowController::close() {
  if (closed_) return;
  windowWillClose();
  closed_ = true;
  auto& appkit = platform::current().appkit();
  appkit.ns_window_order_out(window_);
  appkit.ns_window_close(window_);
}

void ShareBoxWindowController::windowWillClose() {
  trackingAreas_.clear();
  insideArea_.clear();
}

// ---- drawing ----

void ShareBoxWindowController::display() {
  if (closed_) return;
  sb::Look look{size_,
                drawingScale(window_, size_),
                isPlaying_,
                closeHovered_,
                playPauseHovered_,
                resizeHighlightView_,
                title()};
  if (drawn_ == look) return;
  platform::current().appkit().ns_window_set_contents(window_, painter_.draw(look));
  drawn_ = std::move(look);
}

// ---- input ----

std::optional<sb::PointerTarget::Kind> ShareBoxWindowController::buttonAt(Point p) const {
  const auto kind = sb::targetAt(p, size_).kind;
  if (kind == sb::PointerTarget::Kind::CloseButton ||
      kind == sb::PointerTarget::Kind::PlayPauseButton)
    return kind;
  return std::nullopt;
}

void ShareBoxWindowController::sendEvent(const platform::Event& event) {
  if (closed_ || !event.location_in_window) return;
  const Point p = *event.location_in_window;
  switch (event.type) {
    case platform::event_type::kMouseMoved:
      liveResize_.reset();  // a resize whose release never came
      mouseMoved(p);
      break;
    case platform::event_type::kLeftMouseDragged:
      mouseDragged(event, p);
      break;
    case platform::event_type::kLeftMouseDown:
      mouseDown(event, p);
      break;
    case platform::event_type::kLeftMouseUp:
      if (mouseUp(event, p)) return;  // closed: this controller may be gone from the list
      break;
    default:
      break;
  }
  display();
}

void ShareBoxWindowController::mouseDown(const platform::Event& event, Point p) {
  liveResize_.reset();
  mouseMoved(p);
  pressedButton_ = std::nullopt;
  const sb::PointerTarget target = sb::targetAt(p, size_);
  switch (target.kind) {
    case sb::PointerTarget::Kind::CloseButton:
    case sb::PointerTarget::Kind::PlayPauseButton:
      pressedButton_ = target.kind;
      break;
    case sb::PointerTarget::Kind::Resize:
      if (auto frame = platform::current().appkit().ns_window_frame(window_))
        liveResize_ = LiveResize{target.edges, *frame, event.location};
      break;
    case sb::PointerTarget::Kind::Move:
      // The window server moves the window while the button is held; the drags and the
      // release do not come back here.
      platform::current().appkit().ns_window_perform_window_drag_with_event(window_, event);
      break;
    case sb::PointerTarget::Kind::None:
      break;
  }
}

void ShareBoxWindowController::mouseDragged(const platform::Event& event, Point p) {
  if (liveResize_) {
    resizeTo(*liveResize_, event.location);
  } else {
    mouseMoved(p);
  }
}

bool ShareBoxWindowController::mouseUp(const platform::Event& event, Point p) {
  if (liveResize_) {
    resizeTo(*liveResize_, event.location);
    liveResize_.reset();
    return false;  // the pointer is looked at again once the frame is set
  }
  mouseMoved(p);
  const auto pressed = std::exchange(pressedButton_, std::nullopt);
  // A push button acts when the press is released over it.
  if (!pressed || buttonAt(p) != pressed) return false;
  if (*pressed == sb::PointerTarget::Kind::PlayPauseButton) {
    togglePlayPause();
    return false;
  }
  CloseShareBoxWindow(window_);  // may end this controller's life in the list
  return true;
}

void ShareBoxWindowController::resizeTo(const LiveResize& resize, Point pointer) {
  // Global points grow downwards, AppKit's upwards.
  const Point delta{pointer.x - resize.startPointer.x, resize.startPointer.y - pointer.y};
  pendingFrame_ = sb::resizedFrame(resize.startFrame, resize.edges, delta, kMaxSide);
}

void ShareBoxWindowController::afterEvents() {
  if (closed_) return;
  if (auto frame = std::exchange(pendingFrame_, std::nullopt)) {
    setFrame(*frame);
    lastPointer_.reset();  // the pointer's place in the window moved with the frame
  }
  trackPointerLeaving();
}

void ShareBoxWindowController::trackPointerLeaving() {
  // Only a hover, a resize cursor or a highlight needs undoing when the pointer goes; a live
  // resize keeps them until its release.
  const bool showing = closeHovered_ || playPauseHovered_ || resizeHighlightView_ ||
                       (!cursor_.empty() && cursor_ != sb::kArrowCursor);
  if (closed_ || !showing || liveResize_) return;
  auto& platform = platform::current();
  auto frame = platform.appkit().ns_window_frame(window_);
  if (!frame) return;
  const Point global = platform.events().ns_event_mouse_location();
  const Point p{global.x - frame->x(), global.y - frame->y()};
  if (lastPointer_ && *lastPointer_ == p) return;
  mouseMoved(p);
  display();
}

void ShareBoxWindowController::mouseMoved(Point p) {
  lastPointer_ = p;
  for (size_t i = 0; i < trackingAreas_.size(); ++i) {
    const bool inside = trackingAreas_[i].contains(p);
    if (inside == insideArea_[i]) continue;
    insideArea_[i] = inside;
    if (inside) {
      mouseEntered(trackingAreas_[i]);
    } else {
      mouseExited(trackingAreas_[i]);
    }
  }
  updateCursorForPoint(p);
}

void ShareBoxWindowController::mouseEntered(const sb::TrackingArea& area) {
  if (area.key != "button") return;
  if (area.value == "close") closeHovered_ = true;
  if (area.value == "playPause") playPauseHovered_ = true;
}

void ShareBoxWindowController::mouseExited(const sb::TrackingArea& area) {
  if (area.key != "button") return;
  if (area.value == "close") closeHovered_ = false;
  if (area.value == "playPause") playPauseHovered_ = false;
}

void ShareBoxWindowController::updateCursorForPoint(Point p) {
  const bool inside = Rect::make(0, 0, size_.width, size_.height).contains_closed(p);
  const sb::CursorChoice choice =
      inside ? sb::cursorForPoint(p, size_) : sb::CursorChoice{sb::kArrowCursor, std::nullopt};
  resizeHighlightView_ = choice.highlight;
  if (choice.cursor == cursor_) return;
  cursor_ = choice.cursor;
  platform::current().appkit().ns_cursor_set(std::string(cursor_));
}

void ShareBoxWindowController::togglePlayPause() {
  isPlaying_ = !isPlaying_;
  system_log("Play/Pause toggled: {}", isPlaying_ ? "Playing" : "Paused");
  updateTitle();
}

// ---- the exports ----

trellune_shared::Result<int32_t> createShareBox(double x, double y, double width, double height) {
  auto controller = ShareBoxWindowController::initWithBounds(Rect::make(x, y, width, height));
  if (!controller) return controller.error();
  auto& controllers = windowControllers();
  controllers.push_back(*controller);
  (*controller)->makeKeyAndOrderFront();
  return static_cast<int32_t>(controllers.size() - 1);
}

void closeShareBox() {
  auto controllers = std::exchange(windowControllers(), {});
  for (auto& controller : controllers)
    controller->close();
}

void updateShareBoxBounds(int32_t index, double x, double y, double width, double height) {
  auto& controllers = windowControllers();
  if (index < 0 || static_cast<size_t>(index) >= controllers.size()) return;
  controllers[static_cast<size_t>(index)]->setFrame(Rect::make(x, y, width, height));
}

void CloseShareBoxWindow(int64_t windowNumber) {
  auto& controllers = windowControllers();
  auto it = std::find_if(controllers.begin(), controllers.end(), [&](const auto& c) {
    return static_cast<int64_t>(c->windowNumber()) == windowNumber;
  });
  if (it == controllers.end()) return;
  system_log("[CloseShareBoxWindow] Closing share-box window: {}", windowNumber);
  auto controller = *it;  // keeps it alive while it closes
  controllers.erase(it);
  controller->close();
}

void deliverShareBoxEvent(const platform::Event& event) {
  for (const auto& controller : windowControllers()) {
    if (static_cast<int64_t>(controller->windowNumber()) != event.window_number) continue;
    auto keep = controller;  // the close button removes it from the list
    keep->sendEvent(event);
    return;
  }
}

void trackShareBoxPointers() {
  auto controllers = windowControllers();  // a copy: tracking never closes, but stays safe
  for (const auto& controller : controllers)
    controller->afterEvents();
}

}  // namespace trellune_native
