/*
 * Dispatches over the constraint variant with std::visit: a whole-text, substring or suffix byte
 * comparison, and false for Never.
 */
#include "sharing-tabs/window_matcher.h"

namespace sharing_tabs {

bool NameConstraint::matches(std::string_view text) const {
  struct Visitor {
    std::string_view text;
    bool operator()(const Never&) const { return false; }
    bool operator()(const Exact& c) const { return text == c.text; }
    bool operator()(const Contains& c) const { return text.find(c.text) != std::string_view::npos; }
    bool operator()(const EndsWith& c) const { return text.ends_with(c.text); }
  };
  return std::visit(Visitor{text}, value);
}

}  // namespace sharing_tabs
