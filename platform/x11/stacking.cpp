#include "platform/x11/stacking.h"

#include <algorithm>

namespace platform::x11 {

namespace {

bool breaks_rules(const StackEntry& e) {
  return e.mapped && !e.override_redirect && !e.own;
}

std::optional<size_t> index_of(const std::vector<StackEntry>& stack, xcb_window_t window) {
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i].window == window) return i;
  return std::nullopt;
}

bool any_breaking(const std::vector<StackEntry>& stack, size_t from, size_t to) {
  return std::any_of(stack.begin() + static_cast<std::ptrdiff_t>(from),
                     stack.begin() + static_cast<std::ptrdiff_t>(to), breaks_rules);
}

// Moves the entry at `from` to stand at `to` (an index of the stack without it).
void move_entry(std::vector<StackEntry>& stack, size_t from, size_t to) {
  StackEntry moved = stack[from];
  stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(from));
  stack.insert(stack.begin() + static_cast<std::ptrdiff_t>(to), moved);
}

// Whether the rule holds now; when it does not, the restack that makes it hold, applied to
// `stack` too so that later rules see the result.
std::optional<Restack> keep(std::vector<StackEntry>& stack, const StackRule& rule) {
  auto w = index_of(stack, rule.window);
  if (!w) return std::nullopt;
  if (rule.kind == StackRule::Kind::OnTop) {
    if (!any_breaking(stack, *w + 1, stack.size())) return std::nullopt;
    move_entry(stack, *w, stack.size() - 1);
    return Restack{rule.window, XCB_NONE, true};
  }
  auto s = index_of(stack, rule.sibling);
  if (!s || *s == *w) return std::nullopt;
  if (rule.kind == StackRule::Kind::Above) {
    if (*w > *s && !any_breaking(stack, *s + 1, *w)) return std::nullopt;
    move_entry(stack, *w, *w < *s ? *s : *s + 1);
    return Restack{rule.window, rule.sibling, true};
  }
  if (*w < *s && !any_breaking(stack, *w + 1, *s)) return std::nullopt;
  move_entry(stack, *w, *w < *s ? *s - 1 : *s);
  return Restack{rule.window, rule.sibling, false};
}

}  // namespace

std::vector<Restack> restacks_for(std::vector<StackEntry> stack,
                                  const std::vector<StackRule>& rules) {
  std::vector<Restack> out;
  for (const StackRule& rule : rules)
    if (auto restack = keep(stack, rule)) out.push_back(*restack);
  return out;
}

}  // namespace platform::x11
