// The view tree: what an application's view function returns. Rebuilt after every message;
// what must survive a rebuild (a widget's drag, a button held down) lives in the runtime's
// widget state, keyed by the node's place in the tree.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/font.h"
#include "gui/geometry.h"
#include "gui/image.h"

typedef struct _cairo cairo_t;

namespace gui {

// How a node takes space along one axis.
struct Length {
  enum class Kind { Shrink, Fill, Fixed } kind = Kind::Shrink;
  float value = 0;
  static constexpr Length shrink() { return {}; }
  static constexpr Length fill() { return {Kind::Fill, 0}; }
  static constexpr Length fixed(float v) { return {Kind::Fixed, v}; }
  friend bool operator==(const Length&, const Length&) = default;
};

enum class Align { Start, Center, End };

// Pointer input in window points (top-left origin).
struct MouseEvent {
  enum class Kind { Moved, Pressed, Released, Left } kind = Kind::Moved;
  Point position;
};

class Widget;
struct Element;
using Children = std::vector<Element>;

struct TextNode {
  std::string content;
  float size = 16;
  float line_height = 1.3f;  // relative to the size
  Weight weight = Weight::Medium;
  std::optional<Color> color;  // else the enclosing container's text colour
};

struct ImageNode {
  Image image;
  Length width = Length::shrink();  // shrink: the bitmap's own size
  Length height = Length::shrink();
};

struct SpaceNode {
  Length width = Length::shrink();
  Length height = Length::shrink();
};

struct RowNode {
  Children children;
  float spacing = 0;
  Padding padding;
  Align align_y = Align::Center;
};

struct ColumnNode {
  Children children;
  float spacing = 0;
  Padding padding;
  Align align_x = Align::Center;
};

struct ContainerNode {
  std::shared_ptr<Element> child;
  std::optional<Color> background;
  std::optional<Color> text_color;
  Corners radius;
  Padding padding;
  Length width = Length::shrink();
  Length height = Length::shrink();
  Align align_x = Align::Start;
  Align align_y = Align::Center;
  // Whatever the children draw stays inside the container's (rounded) shape.
  bool clip = false;
};

// Background tints of a button by state; transparent means nothing is drawn.
struct ButtonStyle {
  Color normal{0, 0, 0, 0};
  Color hovered{0, 0, 0, 0};
  Color pressed{0, 0, 0, 0};
  Corners radius;
};

struct ButtonNode {
  std::shared_ptr<Element> child;
  Padding padding;
  std::optional<std::any> on_press;  // the message produced by a click; none: disabled
  ButtonStyle style;
};

struct CustomNode {
  std::shared_ptr<Widget> widget;
};

struct Element {
  std::variant<TextNode, ImageNode, SpaceNode, RowNode, ColumnNode, ContainerNode, ButtonNode,
               CustomNode>
      node;
};

// What a widget is given while it lays itself out and draws.
struct LayoutContext {
  const FontBook& fonts;
};

struct DrawContext {
  cairo_t* cr;
  const FontBook& fonts;
  Color text_color;
};

// What a widget may do while it handles an event.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void publish(std::any message) = 0;
};

enum class EventStatus { Ignored, Captured };

// A widget written by hand (a drag grip, an empty placeholder).
class Widget {
 public:
  virtual ~Widget() = default;
  virtual Size measure(const LayoutContext& context, Size max) const = 0;
  virtual void draw(DrawContext& context, Rect bounds) const = 0;
  // `state` is kept for this place in the tree across rebuilds (empty at first).
  virtual EventStatus on_event(const MouseEvent& event, Rect bounds, std::any& state,
                               Shell& shell) const {
    (void)event, (void)bounds, (void)state, (void)shell;
    return EventStatus::Ignored;
  }
  // Whether the window should take clicks over the widget.
  virtual bool takes_input() const { return true; }
  // Name in the tree's debug form.
  virtual std::string name() const = 0;
  // The widget's own children for inspection (texts it shows), none by default.
  virtual std::string description() const { return {}; }
};

// Builders.
Element text(std::string content, float size = 16, Weight weight = Weight::Medium);
Element image(Image image, Length width = Length::shrink(), Length height = Length::shrink());
Element space(Length width, Length height = Length::shrink());
Element row(Children children, float spacing = 0);
Element column(Children children, float spacing = 0);
Element container(Element child);
Element button(Element child, std::optional<std::any> on_press, Padding padding = {},
               ButtonStyle style = {});
Element custom(std::shared_ptr<Widget> widget);

// Access to the node of an element for tweaks after building (line height, colours, ...).
template <class Node>
Node& node_of(Element& element) {
  return std::get<Node>(element.node);
}

}  // namespace gui
