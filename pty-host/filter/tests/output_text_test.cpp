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
      for (std::string_view run : text.runs(chunk))
        runs.emplace_back(run);
    }
    EXPECT_EQ(runs, c.runs) << c.chunks.front();
  }
}

TEST(OutputText, OutputWithoutABreakComesInOverlappingStretches) {
  OutputText text;
  std::string bytes;
  for (size_t i = 0; i < 3 * OutputText::kLongestRun; ++i)
    bytes.push_back(static_cast<char>('A' + i % 26));
  const std::vector<std::string_view> runs = text.runs(bytes);
  ASSERT_GE(runs.size(), 3u);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].size(), OutputText::kLongestRun);
    if (i == 0) continue;
    EXPECT_EQ(runs[i].substr(0, OutputText::kOverlap),
              runs[i - 1].substr(OutputText::kLongestRun - OutputText::kOverlap));
  }
}

}  // namespace
}  // namespace pty_host::filter
