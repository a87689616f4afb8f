// The text runs of program output as it arrives, before the screen model applies it: text a
// program prints and erases or overwrites within one read never shows at a frame, yet what is
// left of it may. A run ends at a control character or a control sequence; the run the output
// ended in is carried on into the next.
#pragma once

#include <cstddef>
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

  // Output that follows a run: its line feeds, its ASCII characters (a cell each), and
  // whether that is all of it (no control sequence, backspace or lone carriage return that
  // could move back onto the run).
  struct After {
    size_t line_feeds = 0;
    size_t cells = 0;
    bool plain = true;

    // Whether this output has scrolled all of a run before it off a screen of this size.
    bool scrolled_off(int rows, int cols) const {
      return plain &&
             (line_feeds >= static_cast<size_t>(rows) || cells >= static_cast<size_t>(rows) * cols);
    }
    void then(const After& later) {
      line_feeds += later.line_feeds;
      cells += later.cells;
      plain = plain && later.plain;
    }
  };

  struct Run {
    std::string_view text;
    After after;  // in the same output
  };

  // The runs of `bytes` of at least kShortestRun bytes that a control character or sequence
  // ended, and the stretches of long runs, the first joined to the run the last output ended
  // in. The views are valid until the next call.
  const std::vector<Run>& runs(std::string_view bytes);
  // The whole of the output the last call took, as what follows the runs before it.
  const After& last_output() const { return last_output_; }

 private:
  enum class State { Text, Escape, Sequence, String, StringEscape };

  void ended(std::string_view piece, size_t end);
  void carry(std::string_view piece, size_t end);
  // Gives out the whole stretches of `text`, which ends at byte `end` of the output; returns
  // where the rest begins.
  size_t stretches(std::string_view text, size_t end);
  void add(std::string_view text, size_t end);

  State state_ = State::Text;
  std::string carried_;
  std::string joined_;
  std::vector<Run> runs_;
  After last_output_;
  // Where each run ends in the output.
  std::vector<size_t> ends_;
};

}  // namespace pty_host::filter
