/*
 * Runs the depth-first walk and the timed element search. The walker asks the visitor at each
 * element whether to descend, skip or stop, and reads children from a tree source. The finder is
 * that visitor: it tracks depth on enter and exit and records the first match. find repeats whole
 * walks from the root, sleeping on the injected clock between them, until a match or the deadline.
 */
#include "trellune-window-reader/element_finder.h"

#include <algorithm>
#include <thread>

#include "osx-ffi/core_foundation.h"

namespace trellune_window_reader {

namespace {

class AccessibilityTreeSource : public TreeSource {
 public:
  std::optional<std::vector<platform::AxElement>> children(
      const platform::AxElement& element) override {
    auto array = osx_ffi::core_foundation::ax_children(element);
    if (!array) return std::nullopt;
    std::vector<platform::AxElement> out;
    out.reserve(array->size());
    for (const auto& value : *array) {
      // Entries of AXChildren that are not elements are dropped, not treated as a failure.
      if (auto child = value.as_element()) out.push_back(*child);
    }
    return out;
  }
  std::optional<std::string> string_attribute(const platform::AxElement& element,
                                              std::string_view attribute) override {
    return osx_ffi::core_foundation::with_out_param<std::string>(element, attribute);
  }
};

class SteadyClock : public FinderClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

TreeSource& accessibility_tree_source() {
  static auto* source = new AccessibilityTreeSource();  // never destroyed: finders run on threads
  return *source;
}

FinderClock& FinderClock::steady() {
  static auto* clock = new SteadyClock();  // never destroyed: finders run on threads
  return *clock;
}

TreeVisit TreeWalker::walk_one(const platform::AxElement& element, TreeVisitor& visitor) {
  TreeVisit result = visitor.enter_element(element);
  if (result == TreeVisit::Descend) {
    if (auto children = source_.children(element)) {
      for (const auto& child : *children) {
        if (walk_one(child, visitor) == TreeVisit::Stop) {
          result = TreeVisit::Stop;
          break;
        }
      }
    } else {
      // Unreadable children turn Descend into Skip, so the parent's loop goes on with the
      // siblings.
      result = TreeVisit::Skip;
    }
  }
  // Runs for every entered element, even when unwinding after Stop, so the finder's depth is back
  // to zero after each walk.
  visitor.exit_element(element);
  return result;
}

ElementFinder::ElementFinder(platform::AxElement root, Predicate predicate,
                             std::optional<std::chrono::nanoseconds> timeout, TreeSource& source,
                             FinderClock& clock)
    : predicate_(std::move(predicate)),
      root_(root),
      timeout_(timeout),
      source_(source),
      clock_(clock) {}

TreeVisit ElementFinder::enter_element(const platform::AxElement& element) {
  ++depth_;
  if (predicate_(element)) {
    found_ = element;
    return TreeVisit::Stop;
  }
  // The root is at depth 1. Elements deeper than 100 are still tested, but their children are not
  // visited.
  return depth_ > kMaxDepth ? TreeVisit::Skip : TreeVisit::Descend;
}

void ElementFinder::exit_element(const platform::AxElement&) {
  --depth_;
}

std::optional<platform::AxElement> ElementFinder::find() {
  // Once found, the element is returned again without any walk.
  if (found_) return found_;
  // Without a timeout the deadline is now, so the loop breaks after one walk.
  const auto deadline = clock_.now() + timeout_.value_or(std::chrono::nanoseconds{0});
  TreeWalker walker(source_);
  for (;;) {
    ++walks_;
    walker.walk_one(root_, *this);
    if (found_) return found_;
    const auto now = clock_.now();
    if (now >= deadline) break;
    // Example: a 600 ms timeout with instant walks walks at 0, 250, 500 and 600 ms.
    clock_.sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, kRetryInterval));
  }
  return found_;
}

}  // namespace trellune_window_reader
