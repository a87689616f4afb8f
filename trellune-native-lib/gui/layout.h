// Layout of a view tree inside a window of fixed size, and hit testing over the result.
#pragma once

#include <string>
#include <vector>

#include "gui/element.h"

namespace gui {

struct LayoutNode {
  Rect bounds;                       // window points
  const Element* element = nullptr;  // the laid-out element (owned by the caller's tree)
  std::string path;                  // place in the tree ("0.2.1"), the key of widget state
  std::vector<LayoutNode> children;
};

// Lays `root` out from the window's top-left corner within `max`. The answer points into
// `root`, which must outlive it.
LayoutNode layout(const Element& root, Size max, const FontBook& fonts);

// The deepest button or custom widget under the point, innermost first in the answer's order
// (the answer is the chain from that node out to the root's interactive ancestors).
std::vector<const LayoutNode*> interactive_at(const LayoutNode& root, Point p);

// Where the window should take clicks: the areas of backgrounds, buttons and widgets that take
// input, outermost first. Everything else lets clicks through to the window below.
std::vector<Rect> input_region(const LayoutNode& root);

}  // namespace gui
