/*
 * Builder functions that wrap one node in an Element, leaving every field they are not given at
 * its struct default. A single child goes into a shared_ptr, so a node can hold an Element before
 * Element is complete.
 */
#include "gui/element.h"

namespace gui {

Element text(std::string content, float size, Weight weight) {
  TextNode n;
  n.content = std::move(content);
  n.size = size;
  n.weight = weight;
  return {std::move(n)};
}

Element image(Image img, Length width, Length height) {
  return {ImageNode{std::move(img), width, height}};
}

Element space(Length width, Length height) {
  return {SpaceNode{width, height}};
}

Element row(Children children, float spacing) {
  RowNode n;
  n.children = std::move(children);
  n.spacing = spacing;
  return {std::move(n)};
}

Element column(Children children, float spacing) {
  ColumnNode n;
  n.children = std::move(children);
  n.spacing = spacing;
  return {std::move(n)};
}

Element container(Element child) {
  ContainerNode n;
  n.child = std::make_shared<Element>(std::move(child));
  return {std::move(n)};
}

Element button(Element child, std::optional<std::any> on_press, Padding padding,
               ButtonStyle style) {
  ButtonNode n;
  // The child is moved into a new heap Element, and copies of this node share it.
  n.child = std::make_shared<Element>(std::move(child));
  n.on_press = std::move(on_press);
  n.padding = padding;
  n.style = style;
  return {std::move(n)};
}

Element custom(std::shared_ptr<Widget> widget) {
  return {CustomNode{std::move(widget)}};
}

}  // namespace gui
