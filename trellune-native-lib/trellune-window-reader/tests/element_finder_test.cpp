/*
 * Tests the depth-first tree walker and the element finder against an in-memory tree and a clock
 * that advances only when slept on. SyntheticTree serves children and AXRole strings from maps and
 * counts child reads, Recorder logs every enter and exit and answers Skip or Stop for chosen
 * nodes, and ManualClock records each sleep. The finder cases check the hundred-level depth limit,
 * a single walk when no timeout is given, and 250 ms retries until the timeout with the last sleep
 * clipped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "trellune-window-reader/element_finder.h"

namespace trellune_window_reader {
namespace {

using platform::AxElement;
using ::testing::ElementsAre;

// A synthetic tree: node ids of one process, their children and roles.
class SyntheticTree : public TreeSource {
 public:
  std::map<uint64_t, std::vector<uint64_t>> children_of;
  std::map<uint64_t, std::string> roles;
  // For these nodes children() answers nullopt; the walker still enters and exits such a node, as
  // node 2 shows in the first test.
  std::set<uint64_t> unreadable;
  // Counts every children() call, readable or not, so the depth test can bound how many nodes the
  // finder opened.
  int children_reads = 0;

  std::optional<std::vector<AxElement>> children(const AxElement& element) override {
    ++children_reads;
    if (unreadable.contains(element.node)) return std::nullopt;
    std::vector<AxElement> out;
    // operator[] gives an empty list for an id with no entry, so the last node of a chain is a
    // leaf. Each child gets the leading value 1 that the tests give their roots.
    for (uint64_t id : children_of[element.node])
      out.push_back(AxElement{1, id});
    return out;
  }
  std::optional<std::string> string_attribute(const AxElement& element,
                                              std::string_view attribute) override {
    if (attribute != "AXRole" || !roles.contains(element.node)) return std::nullopt;
    return roles[element.node];
  }

  // A chain root (0) -> 1 -> 2 -> ... -> length.
  static SyntheticTree chain(uint64_t length) {
    SyntheticTree tree;
    for (uint64_t i = 0; i < length; ++i)
      tree.children_of[i] = {i + 1};
    return tree;
  }
};

class Recorder : public TreeVisitor {
 public:
  std::map<uint64_t, TreeVisit> answers;
  std::vector<std::string> log;
  TreeVisit enter_element(const AxElement& e) override {
    log.push_back("enter " + std::to_string(e.node));
    auto it = answers.find(e.node);
    return it == answers.end() ? TreeVisit::Descend : it->second;
  }
  void exit_element(const AxElement& e) override {
    log.push_back("exit " + std::to_string(e.node));
  }
};

TEST(TreeWalker, DepthFirstWithSkipStopAndUnreadableChildren) {
  SyntheticTree tree;
  tree.children_of = {{0, {1, 4, 6}}, {1, {2, 3}}, {4, {5}}, {6, {7}}};
  tree.unreadable = {2};
  Recorder visitor;
  // Skipping 4 still enters and exits it, but 5 is never visited, and the walk goes on to 6.
  visitor.answers = {{4, TreeVisit::Skip}};
  EXPECT_EQ(TreeWalker(tree).walk_one(AxElement{1, 0}, visitor), TreeVisit::Descend);
  EXPECT_THAT(visitor.log,
              ElementsAre("enter 0", "enter 1", "enter 2", "exit 2", "enter 3", "exit 3", "exit 1",
                          "enter 4", "exit 4", "enter 6", "enter 7", "exit 7", "exit 6", "exit 0"));

  Recorder stopping;
  // Stop at 3 visits no later node, yet every open node still gets its exit, innermost first, and
  // the walk returns Stop.
  stopping.answers = {{3, TreeVisit::Stop}};
  EXPECT_EQ(TreeWalker(tree).walk_one(AxElement{1, 0}, stopping), TreeVisit::Stop);
  EXPECT_THAT(stopping.log, ElementsAre("enter 0", "enter 1", "enter 2", "exit 2", "enter 3",
                                        "exit 3", "exit 1", "exit 0"));

  Recorder unreadable_root;
  // With the root's children unreadable, walk_one answers Skip rather than Descend.
  tree.unreadable = {0};
  EXPECT_EQ(TreeWalker(tree).walk_one(AxElement{1, 0}, unreadable_root), TreeVisit::Skip);
}

// A clock that moves only when slept on.
class ManualClock : public FinderClock {
 public:
  time_point now() override { return now_; }
  void sleep_for(std::chrono::nanoseconds d) override {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    // Time moves and the sleep is recorded before the hook runs, so on_sleep can count sleeps to
    // act at a chosen one.
    now_ += d;
    if (on_sleep) on_sleep();
  }
  std::vector<int64_t> sleeps;
  std::function<void()> on_sleep;

 private:
  time_point now_{};
};

ElementFinder::Predicate role_is(SyntheticTree& tree, std::string role) {
  // Captures the tree by reference, so the tree must outlive the finder that holds this predicate.
  return [&tree, role](const AxElement& e) { return tree.string_attribute(e, "AXRole") == role; };
}

TEST(ElementFinder, SearchesAtMostAHundredLevelsBelowTheRoot) {
  struct Case {
    uint64_t depth;  // levels below the root
    bool found;
  };
  for (const Case c :
       {Case{0, true}, Case{1, true}, Case{100, true}, Case{101, false}, Case{150, false}}) {
    auto tree = SyntheticTree::chain(200);
    tree.roles[c.depth] = "AXWebArea";
    ManualClock clock;
    ElementFinder finder(AxElement{1, 0}, role_is(tree, "AXWebArea"), std::nullopt, tree, clock);
    auto found = finder.find();
    EXPECT_EQ(found.has_value(), c.found) << c.depth;
    if (found) {
      EXPECT_EQ(found->node, c.depth);
    }
    EXPECT_EQ(finder.walks(), 1);
    EXPECT_LE(tree.children_reads, 101);
  }
}

TEST(ElementFinder, RetriesEveryQuarterSecondWithinItsTimeout) {
  auto tree = SyntheticTree::chain(3);
  ManualClock clock;
  ElementFinder finder(AxElement{1, 0}, role_is(tree, "AXWebArea"), std::chrono::seconds(1), tree,
                       clock);
  EXPECT_EQ(finder.find(), std::nullopt);
  // Walks at 0, 250, 500, 750 and 1000 ms: one first walk plus one after each of the four sleeps
  // that fit in a second.
  EXPECT_EQ(finder.walks(), 5);
  EXPECT_THAT(clock.sleeps, ElementsAre(250, 250, 250, 250));

  // A page that finishes loading during the third sleep.
  auto loading = SyntheticTree::chain(3);
  ManualClock clock2;
  clock2.on_sleep = [&] {
    // The role appears during the third sleep, so the fourth walk, at 750 ms, finds node 2.
    if (clock2.sleeps.size() == 3) loading.roles[2] = "AXWebArea";
  };
  ElementFinder waiting(AxElement{1, 0}, role_is(loading, "AXWebArea"),
                        std::chrono::milliseconds(900), loading, clock2);
  auto found = waiting.find();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->node, 2u);
  EXPECT_EQ(waiting.walks(), 4);
  // Found once, the element is kept and no further walk is made.
  EXPECT_EQ(waiting.find(), found);
  EXPECT_EQ(waiting.walks(), 4);

  ManualClock clock3;
  ElementFinder short_timeout(AxElement{1, 0}, role_is(tree, "AXWebArea"),
                              std::chrono::milliseconds(300), tree, clock3);
  EXPECT_EQ(short_timeout.find(), std::nullopt);
  // With 300 ms the second sleep is cut to the 50 ms left before the deadline.
  EXPECT_THAT(clock3.sleeps, ElementsAre(250, 50));
}

}  // namespace
}  // namespace trellune_window_reader
