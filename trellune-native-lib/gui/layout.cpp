/*
 * Lays a view tree out by recursion: each element is measured at the origin, then its parent
 * translates the whole subtree into place, so the final bounds are in window points. Every node
 * gets a dotted path of child indices from the root "0". Hit testing and the input region walk the
 * finished LayoutNode tree, which points back into the element tree.
 */
#include "gui/layout.h"

#include <algorithm>

namespace gui {
namespace {

// Resolves one axis: Fixed takes its own value, Fill all of `max`, and Shrink the content's
// intrinsic size; the trailing return covers values outside the enum.
float along(Length length, float intrinsic, float max) {
  switch (length.kind) {
    case Length::Kind::Fixed:
      return length.value;
    case Length::Kind::Fill:
      return max;
    case Length::Kind::Shrink:
      return intrinsic;
  }
  return intrinsic;
}

// Offset of a box of `size` within `space`: centring 40 in 100 gives 30. A box larger than its
// space gets a negative offset and overhangs.
float aligned(Align align, float space, float size) {
  switch (align) {
    case Align::Start:
      return 0;
    case Align::Center:
      return (space - size) / 2;
    case Align::End:
      return space - size;
  }
  return 0;
}

// Moves the node and every descendant, since children already sit in their parent's frame and must
// move with it.
void translate(LayoutNode& node, float dx, float dy) {
  node.bounds.x += dx;
  node.bounds.y += dy;
  for (auto& child : node.children)
    translate(child, dx, dy);
}

bool fills_width(const Element& e) {
  return std::visit(
      [](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (requires { n.width; }) {
          return n.width.kind == Length::Kind::Fill;
        } else {
          (void)sizeof(N);
          return false;
        }
      },
      e.node);
}

bool fills_height(const Element& e) {
  return std::visit(
      [](const auto& n) {
        if constexpr (requires { n.height; }) {
          return n.height.kind == Length::Kind::Fill;
        } else {
          return false;
        }
      },
      e.node);
}

class Layouter {
 public:
  explicit Layouter(const FontBook& fonts) : fonts_(fonts) {}

  // Lays the element out at the origin; the parent moves it into place.
  LayoutNode run(const Element& e, Size max, const std::string& path) {
    LayoutNode node;
    node.element = &e;
    node.path = path;
    std::visit([&](const auto& n) { lay(n, max, node); }, e.node);
    return node;
  }

 private:
  std::string child_path(const std::string& path, size_t i) {
    return path + "." + std::to_string(i);
  }

  void lay(const TextNode& n, Size, LayoutNode& node) {
    ShapedText shaped = fonts_.shape(n.content, n.size, n.weight);
    node.bounds = {0, 0, shaped.width, n.size * n.line_height};
  }

  void lay(const ImageNode& n, Size max, LayoutNode& node) {
    node.bounds = {0, 0, along(n.width, static_cast<float>(n.image.width()), max.width),
                   along(n.height, static_cast<float>(n.image.height()), max.height)};
  }

  void lay(const SpaceNode& n, Size max, LayoutNode& node) {
    node.bounds = {0, 0, along(n.width, 0, max.width), along(n.height, 0, max.height)};
  }

  void lay(const RowNode& n, Size max, LayoutNode& node) {
    const Size inner{std::max(0.0f, max.width - n.padding.horizontal()),
                     std::max(0.0f, max.height - n.padding.vertical())};
    const size_t count = n.children.size();
    node.children.resize(count);
    // Spacing is reserved up front, and each sized child's width then narrows what the next is
    // offered, so children earlier in the row get more room.
    float used = count > 1 ? n.spacing * static_cast<float>(count - 1) : 0;
    size_t fills = 0;
    for (size_t i = 0; i < count; ++i) {
      if (fills_width(n.children[i])) {
        ++fills;
        continue;
      }
      node.children[i] = run(n.children[i], {std::max(0.0f, inner.width - used), inner.height},
                             child_path(node.path, i));
      used += node.children[i].bounds.width;
    }
    // Leftover width is split evenly: inner 300 with spacing 10 between three children and one
    // fixed child of 80 leaves 200, so the two Fill children get 100 each.
    const float share = fills ? std::max(0.0f, inner.width - used) / static_cast<float>(fills) : 0;
    float height = 0;
    for (size_t i = 0; i < count; ++i) {
      if (fills_width(n.children[i]))
        node.children[i] = run(n.children[i], {share, inner.height}, child_path(node.path, i));
      // A child that fills the height makes the row as tall as it may be.
      height = std::max(
          height, fills_height(n.children[i]) ? inner.height : node.children[i].bounds.height);
    }
    float x = n.padding.left;
    for (size_t i = 0; i < count; ++i) {
      auto& child = node.children[i];
      translate(child, x, n.padding.top + aligned(n.align_y, height, child.bounds.height));
      x += child.bounds.width + n.spacing;
    }
    // With a Fill child the row spans all its inner width; otherwise the children and gaps,
    // dropping the gap added after the last child.
    const float width = fills ? inner.width : (count ? x - n.spacing : x) - n.padding.left;
    node.bounds = {0, 0, width + n.padding.horizontal(), height + n.padding.vertical()};
  }

  void lay(const ColumnNode& n, Size max, LayoutNode& node) {
    const Size inner{std::max(0.0f, max.width - n.padding.horizontal()),
                     std::max(0.0f, max.height - n.padding.vertical())};
    const size_t count = n.children.size();
    node.children.resize(count);
    float y = n.padding.top;
    float width = 0;
    // One pass with no Fill share: each child is offered the full inner width and the height left
    // from the current y, then is moved down to y.
    for (size_t i = 0; i < count; ++i) {
      node.children[i] = run(n.children[i], {inner.width, std::max(0.0f, inner.height - y)},
                             child_path(node.path, i));
      width = std::max(width, node.children[i].bounds.width);
      translate(node.children[i], 0, y);
      y += node.children[i].bounds.height + n.spacing;
    }
    // Drops the gap added after the last child; an empty column is only its padding.
    const float height = (count ? y - n.spacing : y) - n.padding.top;
    // Alignment is against the widest child rather than the offered width, so only narrower
    // children move.
    for (auto& child : node.children)
      translate(child, n.padding.left + aligned(n.align_x, width, child.bounds.width), 0);
    node.bounds = {0, 0, width + n.padding.horizontal(), height + n.padding.vertical()};
  }

  void lay(const ContainerNode& n, Size max, LayoutNode& node) {
    // A Shrink container offers its child all of `max`, while Fixed and Fill offer their own size,
    // so the child is measured inside it.
    const float fixed_w =
        n.width.kind == Length::Kind::Shrink ? max.width : along(n.width, 0, max.width);
    const float fixed_h =
        n.height.kind == Length::Kind::Shrink ? max.height : along(n.height, 0, max.height);
    LayoutNode child;
    if (n.child) {
      child = run(*n.child,
                  {std::max(0.0f, fixed_w - n.padding.horizontal()),
                   std::max(0.0f, fixed_h - n.padding.vertical())},
                  child_path(node.path, 0));
    }
    // The container's own size: Shrink wraps child plus padding, so a 50-point child with 8 points
    // each side gives 66; with no child it is only the padding.
    const float width = along(n.width, child.bounds.width + n.padding.horizontal(), max.width);
    const float height = along(n.height, child.bounds.height + n.padding.vertical(), max.height);
    if (n.child) {
      const float inner_w = width - n.padding.horizontal();
      const float inner_h = height - n.padding.vertical();
      // The child is aligned inside the final inner box, whose size can differ from the child's
      // under Fixed or Fill.
      translate(child, n.padding.left + aligned(n.align_x, inner_w, child.bounds.width),
                n.padding.top + aligned(n.align_y, inner_h, child.bounds.height));
      node.children.push_back(std::move(child));
    }
    node.bounds = {0, 0, width, height};
  }

  // Buttons always wrap their child: child size plus padding, child at the padding offset, with no
  // alignment.
  void lay(const ButtonNode& n, Size max, LayoutNode& node) {
    LayoutNode child;
    if (n.child) {
      child = run(*n.child,
                  {std::max(0.0f, max.width - n.padding.horizontal()),
                   std::max(0.0f, max.height - n.padding.vertical())},
                  child_path(node.path, 0));
      translate(child, n.padding.left, n.padding.top);
      node.children.push_back(child);
    }
    node.bounds = {0, 0, child.bounds.width + n.padding.horizontal(),
                   child.bounds.height + n.padding.vertical()};
  }

  void lay(const CustomNode& n, Size max, LayoutNode& node) {
    Size size = n.widget ? n.widget->measure(LayoutContext{fonts_}, max) : Size{};
    node.bounds = {0, 0, size.width, size.height};
  }

  const FontBook& fonts_;
};

// Only buttons and custom widgets are hit-test targets.
bool is_interactive(const LayoutNode& node) {
  return std::holds_alternative<ButtonNode>(node.element->node) ||
         std::holds_alternative<CustomNode>(node.element->node);
}

// A point outside a node prunes its whole subtree. Children are visited before the node, so inner
// targets come ahead of interactive ancestors; overlapping siblings all appear, in child order.
void collect_at(const LayoutNode& node, Point p, std::vector<const LayoutNode*>& out) {
  if (!node.bounds.contains(p)) return;
  for (const auto& child : node.children)
    collect_at(child, p, out);
  if (is_interactive(node)) out.push_back(&node);
}

// A container takes clicks only with a background of some opacity; custom widgets decide for
// themselves.
bool takes_input(const LayoutNode& node) {
  const auto& e = node.element->node;
  if (const auto* c = std::get_if<ContainerNode>(&e)) return c->background && c->background->a > 0;
  if (std::holds_alternative<ButtonNode>(e)) return true;
  if (const auto* w = std::get_if<CustomNode>(&e)) return w->widget && w->widget->takes_input();
  return false;
}

// Empty boxes add nothing. A node that takes input adds its whole bounds and its subtree is
// skipped, since that rectangle already covers it.
void collect_region(const LayoutNode& node, std::vector<Rect>& out) {
  if (node.bounds.width <= 0 || node.bounds.height <= 0) return;
  if (takes_input(node)) {
    out.push_back(node.bounds);
    return;
  }
  for (const auto& child : node.children)
    collect_region(child, out);
}

}  // namespace

LayoutNode layout(const Element& root, Size max, const FontBook& fonts) {
  // The root's path is "0", so its children are "0.0", "0.1" and so on.
  return Layouter(fonts).run(root, max, "0");
}

std::vector<const LayoutNode*> interactive_at(const LayoutNode& root, Point p) {
  std::vector<const LayoutNode*> out;
  collect_at(root, p, out);
  return out;
}

std::vector<Rect> input_region(const LayoutNode& root) {
  std::vector<Rect> out;
  collect_region(root, out);
  return out;
}

}  // namespace gui
