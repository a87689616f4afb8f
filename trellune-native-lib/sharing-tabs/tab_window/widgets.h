// Hand-written widgets of the tab: the grip with the remote participant's name, and the empty
// widget the window shows while the tab is hidden.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <variant>

#include "gui/element.h"

namespace sharing_tabs::widgets {

// What the grip reports while it is dragged.
struct DragEvent {
  struct DragStart {
    gui::Point position;
  };
  struct Dragged {
    gui::Point delta;  // since the previous position
  };
  struct DragEnd {};
  std::variant<DragStart, Dragged, DragEnd> value;
};

std::string debug_string(const DragEvent& event);

// The optional grip icon followed by a text. A left press inside starts a drag; while dragging
// every pointer move reports its movement and the release ends it. The widget captures these
// events; `to_message` turns each into the application's message.
class DragHandle final : public gui::Widget {
 public:
  static constexpr float text_size = 16;
  static constexpr float grip_gap = 4;

  DragHandle(std::string text, bool show_grip, std::function<std::any(DragEvent)> to_message);

  const std::string& text() const { return text_; }
  bool shows_grip() const { return show_grip_; }

  gui::Size measure(const gui::LayoutContext& context, gui::Size max) const override;
  void draw(gui::DrawContext& context, gui::Rect bounds) const override;
  gui::EventStatus on_event(const gui::MouseEvent& event, gui::Rect bounds, std::any& state,
                            gui::Shell& shell) const override;
  std::string name() const override { return "DragHandle"; }
  std::string description() const override { return text_; }

 private:
  std::string text_;
  bool show_grip_;
  std::function<std::any(DragEvent)> to_message_;
};

// Zero size, draws nothing, handles nothing.
class Nothin final : public gui::Widget {
 public:
  gui::Size measure(const gui::LayoutContext&, gui::Size) const override { return {}; }
  void draw(gui::DrawContext&, gui::Rect) const override {}
  bool takes_input() const override { return false; }
  std::string name() const override { return "Nothin"; }
};

}  // namespace sharing_tabs::widgets
