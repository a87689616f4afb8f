#include "filter/output_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pty_host::filter {
namespace {

TEST(OutputText, RunsBetweenControlsAndSequences) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases = {
      {{"export T=ghp_Ab3dE5gH\x1b[12D\x1b[K\r\n"}, {"export T=ghp_Ab3dE5gH"}},
      {{"short\r\nlonger line\r\n"}, {"longer line"}},
      {{"\x1b]0;a title here\x07text after it\n"}, {"text after it"}},
      {{"\x1bP+q544e\x1b\\\x1b(Bcharset set\r"}, {"charset set"}},
      {{"\x1b[1;31mred text\x1b[0m\n"}, {"red text"}},
      // A run the output ended in goes on in the next.
      {{"export T=ghp_Ab3d", "E5gH\x1b[K"}, {"export T=ghp_Ab3dE5gH"}},
      {{"export ", "T=ghp_", "Ab3dE5\n"}, {"export T=ghp_Ab3dE5"}},
      {{"not ended yet"}, {}},
  };
  for (const auto& c : cases) {
    OutputText text;
    std::vector<std::string> runs;
    for (const auto& chunk : c.chunks) {
      for (const OutputText::Run& run : text.runs(chunk))
        runs.emplace_back(run.text);
    }
    EXPECT_EQ(runs, c.runs) << c.chunks.front();
  }
}

TEST(OutputText, OutputWithoutABreakComesInOverlappingStretches) {
  OutputText text;
  std::string bytes;
  for (size_t i = 0; i < 3 * OutputText::kLongestRun; ++i)
    bytes.push_back(static_cast<char>('A' + i % 26));
  const std::vector<OutputText::Run> runs = text.runs(bytes);
  ASSERT_GE(runs.size(), 3u);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].text.size(), OutputText::kLongestRun);
    if (i == 0) continue;
    EXPECT_EQ(runs[i].text.substr(0, OutputText::kOverlap),
              runs[i - 1].text.substr(OutputText::kLongestRun - OutputText::kOverlap));
  }
  EXPECT_FALSE(runs.back().after.scrolled_off(24, 100)) << "the screen shows the end of it";
  EXPECT_TRUE(runs.front().after.scrolled_off(24, 100));
}

// Only output that cannot come back onto a run (text and line feeds) scrolls it off whole.
TEST(OutputText, WhatScrollsOffWhole) {
  auto lines = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
      out += "line\r\n";
    return out;
  };
  struct Case {
    std::string after;
    bool scrolled_off;
  };
  const std::vector<Case> cases = {
      {lines(24), true},
      {lines(23), false},
      {"\r\n" + std::string(24 * 80, 'y'), true},
      {"\r\n" + std::string(24 * 80 - 1, 'y'), false},
      {lines(12) + "\x1b[H" + lines(12), false},  // the cursor went back up
      {"\rover" + lines(30), false},              // a lone carriage return
      {lines(12) + "\b" + lines(12), false},
      {"\t" + lines(24), true},
  };
  for (const auto& c : cases) {
    OutputText text;
    const auto& runs = text.runs("export T=ghp_Ab3dE5gH" + c.after);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().after.scrolled_off(24, 80), c.scrolled_off) << c.after.substr(0, 40);
  }
}

}  // namespace
}  // namespace pty_host::filter
