// The text runs of program output as it arrives, before the screen model applies it: text a
// program prints and erases or overwrites within one read never shows at a frame, yet what is
// left of it may. A run ends at a control character or a control sequence; the run the output
// ended in is carried on into the next.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pty_host::filter {

class OutputText {
 public:
  // Runs shorter than this hold no secret worth remembering.
  static constexpr size_t kShortestRun = 8;
  // A longer run is given out in stretches of this length, each beginning kOverlap bytes
  // before the one before it ended.
  static constexpr size_t kLongestRun = 4096;
  static constexpr size_t kOverlap = 1024;

  // The runs of `bytes` of at least kShortestRun bytes that a control character or sequence
  // ended, and the stretches of long runs, the first joined to the run the last output ended
  // in. The views are valid until the next call.
  const std::vector<std::string_view>& runs(std::string_view bytes);

 private:
  enum class State { Text, Escape, Sequence, String, StringEscape };

  void ended(std::string_view piece);
  void carry(std::string_view piece);
  // Gives out the whole stretches of `text`; returns where the rest begins.
  size_t stretches(std::string_view text);

  State state_ = State::Text;
  std::string carried_;
  std::string joined_;
  std::vector<std::string_view> runs_;
};

}  // namespace pty_host::filter
