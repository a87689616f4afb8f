// Where the backend keeps its override-redirect windows among the root's children.
#include <gtest/gtest.h>

#include "platform/x11/stacking.h"

namespace platform::x11 {
namespace {

using Kind = StackRule::Kind;

// Root children bottom to top by letter: lower case a managed frame, upper case one of ours,
// '+' another program's override-redirect window (a menu), '.' an unmapped frame.
std::vector<StackEntry> stack_of(std::string_view letters) {
  std::vector<StackEntry> out;
  for (char ch : letters) {
    StackEntry e;
    e.window = static_cast<xcb_window_t>(ch);
    e.mapped = ch != '.';
    e.override_redirect = ch == '+' || (ch >= 'A' && ch <= 'Z');
    e.own = ch >= 'A' && ch <= 'Z';
    out.push_back(e);
  }
  return out;
}

StackRule rule(char window, Kind kind, char sibling = 0) {
  return StackRule{static_cast<xcb_window_t>(window), kind, static_cast<xcb_window_t>(sibling)};
}

Restack restack(char window, char sibling, bool above) {
  return Restack{static_cast<xcb_window_t>(window), static_cast<xcb_window_t>(sibling), above};
}

TEST(StackingTest, RulesAgainstStacks) {
  struct Case {
    const char* what;
    std::string_view stack;
    std::vector<StackRule> rules;
    std::vector<Restack> expected;
  };
  const Case cases[] = {
      {"the tab directly above its window", "abTc", {rule('T', Kind::Above, 'b')}, {}},
      {"another window raised between",
       "abcT",
       {rule('T', Kind::Above, 'b')},
       {restack('T', 'b', true)}},
      {"its window raised over it",
       "aTcb",
       {rule('T', Kind::Above, 'b')},
       {restack('T', 'b', true)}},
      {"menus, unmapped frames and our own windows between do not count",
       "ab+.ST",
       {rule('T', Kind::Above, 'b')},
       {}},
      {"on top", "aSb", {rule('S', Kind::OnTop)}, {restack('S', 0, true)}},
      {"on top under a menu and our own tab", "abS+T", {rule('S', Kind::OnTop)}, {}},
      {"below its window", "aTb", {rule('T', Kind::Below, 'b')}, {}},
      {"below, with a frame between",
       "Tab",
       {rule('T', Kind::Below, 'b')},
       {restack('T', 'b', false)}},
      {"a target that is gone is left alone", "abT", {rule('T', Kind::Above, 'z')}, {}},
      // Two rules in one pass: the second sees where the first put its window.
      {"the box goes on top, the tab above its window",
       "aTbS c",
       {rule('S', Kind::OnTop), rule('T', Kind::Above, 'b')},
       {restack('S', 0, true), restack('T', 'b', true)}},
  };
  for (const Case& c : cases) {
    std::string letters(c.stack);
    std::erase(letters, ' ');
    EXPECT_EQ(restacks_for(stack_of(letters), c.rules), c.expected) << c.what;
  }
}

// Two processes of this backend each keeping a window above the same target must not fight:
// each sees the other's as a window that may stand anywhere.
TEST(StackingTest, TwoProcessesAboveOneWindowSettle) {
  auto seen_by = [](std::string_view letters, char mine) {
    auto stack = stack_of(letters);
    for (auto& e : stack)
      e.own = e.window == static_cast<xcb_window_t>(mine);
    return stack;
  };
  // Process 1 keeps T above b; process 2 keeps U above b, and put U there last.
  EXPECT_TRUE(restacks_for(seen_by("abUT", 'T'), {rule('T', Kind::Above, 'b')}).empty());
  EXPECT_TRUE(restacks_for(seen_by("abUT", 'U'), {rule('U', Kind::Above, 'b')}).empty());
}

}  // namespace
}  // namespace platform::x11
