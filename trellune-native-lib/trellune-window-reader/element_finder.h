// Depth-first search of an accessibility tree: a walker that visits elements in order and a
// finder that stops at the first element a predicate accepts. Both work on any tree source, so
// a synthetic tree can stand in for an application's.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace trellune_window_reader {

// Where the tree comes from: the children and the attributes of an element.
class TreeSource {
 public:
  virtual ~TreeSource() = default;
  // The element's AXChildren; nothing when they cannot be read.
  virtual std::optional<std::vector<platform::AxElement>> children(
      const platform::AxElement& element) = 0;
  // A typed attribute read; nothing when unreadable, null or of another type.
  virtual std::optional<std::string> string_attribute(const platform::AxElement& element,
                                                      std::string_view attribute) = 0;
};

// The platform's accessibility tree.
TreeSource& accessibility_tree_source();

enum class TreeVisit : int {
  Descend = 0,  // visit the element's children
  Skip = 1,     // leave the children out
  Stop = 2,     // end the whole walk
};

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  virtual TreeVisit enter_element(const platform::AxElement& element) = 0;
  virtual void exit_element(const platform::AxElement& element) = 0;
};

class TreeWalker {
 public:
  explicit TreeWalker(TreeSource& source) : source_(source) {}
  // Visits the element and, when the visitor asks, its children in order; Stop ends the walk.
  TreeVisit walk_one(const platform::AxElement& element, TreeVisitor& visitor);

 private:
  TreeSource& source_;
};

// Time for the finder's retries; tests give one that moves only when slept on.
class FinderClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~FinderClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  static FinderClock& steady();
};

class ElementFinder : public TreeVisitor {
 public:
  using Predicate = std::function<bool(const platform::AxElement&)>;
  static constexpr int kMaxDepth = 100;
  static constexpr std::chrono::milliseconds kRetryInterval{250};

  ElementFinder(platform::AxElement root, Predicate predicate,
                std::optional<std::chrono::nanoseconds> timeout,
                TreeSource& source = accessibility_tree_source(),
                FinderClock& clock = FinderClock::steady());

  // The first element, depth first, that the predicate accepts. Walks once without a timeout;
  // with one, walks again at most every 250 ms until found or the time is up.
  std::optional<platform::AxElement> find();

  TreeVisit enter_element(const platform::AxElement& element) override;
  void exit_element(const platform::AxElement& element) override;

  int walks() const { return walks_; }

 private:
  std::optional<platform::AxElement> found_;
  Predicate predicate_;
  int depth_ = 0;
  platform::AxElement root_;
  std::optional<std::chrono::nanoseconds> timeout_;
  TreeSource& source_;
  FinderClock& clock_;
  int walks_ = 0;
};

}  // namespace trellune_window_reader
