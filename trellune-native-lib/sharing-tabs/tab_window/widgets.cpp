/*
 * Implements the draggable grip widget and a text form of its events. measure and draw shape the
 * same text at text_size with medium weight and place the optional grip bitmap before it,
 * separated by grip_gap. on_event keeps a DragState in the std::any state the GUI passes in. It
 * turns a press inside the bounds, the following moves and the release into DragStart, Dragged and
 * DragEnd. Each event goes through to_message_ and is published on the shell.
 */
#include "sharing-tabs/tab_window/widgets.h"

#include <cairo.h>

#include <algorithm>

#include <fmt/format.h>

#include "gui/render.h"
#include "sharing-tabs/assets/assets.h"

namespace sharing_tabs::widgets {
namespace {

using assets::ImageIcons;

// Stored in the widget's std::any state. last holds the previous reported pointer position, so
// each Dragged carries only the movement since the report before it.
struct DragState {
  bool dragging = false;
  gui::Point last;
};

gui::Size grip_size() {
  auto grip = ImageIcons::bitmap(ImageIcons::drag_handle::DEFAULT);
  return {static_cast<float>(grip.width()), static_cast<float>(grip.height())};
}

}  // namespace

std::string debug_string(const DragEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, DragEvent::DragStart>) {
          // Doubled braces are fmt's escape for literal braces, giving e.g. "DragStart { position:
          // (3, 4) }".
          return fmt::format("DragStart {{ position: ({}, {}) }}", e.position.x, e.position.y);
        } else if constexpr (std::is_same_v<E, DragEvent::Dragged>) {
          return fmt::format("Dragged {{ delta: ({}, {}) }}", e.delta.x, e.delta.y);
        } else {
          return "DragEnd";
        }
      },
      event.value);
}

DragHandle::DragHandle(std::string text, bool show_grip,
                       std::function<std::any(DragEvent)> to_message)
    : text_(std::move(text)), show_grip_(show_grip), to_message_(std::move(to_message)) {}

gui::Size DragHandle::measure(const gui::LayoutContext& context, gui::Size max) const {
  const auto run = context.fonts.shape(text_, text_size, gui::Weight::Medium);
  float width = run.width;
  // Line height is 1.3 times the text size: 20.8 for the size of 16.
  float height = text_size * 1.3f;
  if (show_grip_) {
    const gui::Size grip = grip_size();
    width += grip.width + grip_gap;
    height = std::max(height, grip.height);
  }
  // Example: text 100 wide with a 20-wide grip measures 100 + 20 + 4 = 124 wide, then is clamped
  // to the offered maximum.
  return {std::min(width, max.width), std::min(height, max.height)};
}

void DragHandle::draw(gui::DrawContext& context, gui::Rect bounds) const {
  float x = bounds.x;
  if (show_grip_) {
    auto grip = ImageIcons::bitmap(ImageIcons::drag_handle::DEFAULT);
    if (grip.surface()) {
      // Centres the grip vertically within the bounds.
      const float y = bounds.y + (bounds.height - static_cast<float>(grip.height())) / 2;
      cairo_set_source_surface(context.cr, grip.surface(), x, y);
      cairo_paint(context.cr);
      x += static_cast<float>(grip.width()) + grip_gap;
    }
  }
  // Clips to the bounds so text wider than the clamped measurement cannot paint outside the
  // widget.
  cairo_rectangle(context.cr, bounds.x, bounds.y, bounds.width, bounds.height);
  cairo_clip(context.cr);
  const auto run = context.fonts.shape(text_, text_size, gui::Weight::Medium);
  // The text box starts after the grip, when one was painted, and runs to the widget's right edge.
  gui::draw_text(context.cr, run, {x, bounds.y, bounds.x + bounds.width - x, bounds.height},
                 text_size, context.text_color);
}

gui::EventStatus DragHandle::on_event(const gui::MouseEvent& event, gui::Rect bounds,
                                      std::any& state, gui::Shell& shell) const {
  // The first event this widget sees creates its state; later events reuse the same DragState.
  if (!state.has_value()) state = DragState{};
  auto& drag = std::any_cast<DragState&>(state);
  switch (event.kind) {
    case gui::MouseEvent::Kind::Pressed:
      // Presses outside the bounds are left to other widgets and start no drag.
      if (!bounds.contains(event.position)) return gui::EventStatus::Ignored;
      drag = {true, event.position};
      shell.publish(to_message_(DragEvent{DragEvent::DragStart{event.position}}));
      return gui::EventStatus::Captured;
    case gui::MouseEvent::Kind::Moved: {
      if (!drag.dragging) return gui::EventStatus::Ignored;
      // Example: last (10, 10) and pointer now (13, 8) report a delta of (3, -2).
      const gui::Point delta{event.position.x - drag.last.x, event.position.y - drag.last.y};
      drag.last = event.position;
      shell.publish(to_message_(DragEvent{DragEvent::Dragged{delta}}));
      return gui::EventStatus::Captured;
    }
    case gui::MouseEvent::Kind::Released:
      if (!drag.dragging) return gui::EventStatus::Ignored;
      drag.dragging = false;
      shell.publish(to_message_(DragEvent{DragEvent::DragEnd{}}));
      return gui::EventStatus::Captured;
    // The pointer leaving does not end a drag: dragging stays set, so later moves and the release
    // are still captured.
    case gui::MouseEvent::Kind::Left:
      return gui::EventStatus::Ignored;
  }
  return gui::EventStatus::Ignored;
}

}  // namespace sharing_tabs::widgets
