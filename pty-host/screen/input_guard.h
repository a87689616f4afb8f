// What reaches libvterm: program output, mended where libvterm 0.1.4 would misread it, with the
// places of its control sequences, REP sequences and device queries marked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pty_host::screen {

// Stands between program output and libvterm 0.1.4, mending three faults of that version:
//  - it drops the part of an OSC/DCS string that arrived in an earlier write, so a string still
//    open at the end of a chunk is held back until it is complete;
//  - it garbles a UTF-8 character cut by the end of a write that carried text before it, so an
//    unfinished character waits for the next chunk too;
//  - it writes past its argument array on a CSI sequence with more than 16 arguments, which
//    corrupts memory, so separators beyond the 16th argument are left out (the extra arguments
//    join the last one; terminals ignore arguments past their own limit in the same way).
// A control string (OSC, DCS, APC, PM, SOS) longer than `kMaxString` is dropped whole, up to
// its end, as terminals drop over-long strings; none of it is read as text.
// It also marks where the control sequences lie in what it lets through, so that the mode
// tracker can skip the text between them; where REP sequences end (libvterm 0.1.4 repeats the
// last glyph by its width, and loops forever when that width is 0: no glyph yet, or a combining
// mark drawn on its own); and where device queries end, which a terminal answers.
class InputGuard {
 public:
  static constexpr size_t kMaxString = 1 << 20;

  // A stretch of the bytes let through that holds control sequences, not plain text.
  struct Span {
    size_t begin = 0;
    size_t end = 0;
  };
  // A device query (cursor position, device attributes, a colour, ...): its bytes and where it
  // ends in the bytes let through.
  struct Query {
    size_t end = 0;
    std::string bytes;
  };

  // The bytes of `chunk` (after what was held back) that can go to libvterm now.
  std::string_view take(std::string_view chunk);

  // Where control sequences lie in the bytes the last `take` let through. Between them there is
  // only text and control characters outside any sequence.
  const std::vector<Span>& sequences() const { return sequences_; }
  // Where the final bytes of REP sequences (CSI ... b) lie in those bytes, in order. A REP may
  // have begun in an earlier chunk.
  const std::vector<size_t>& repeats() const { return repeats_; }
  // The device queries that ended in those bytes, in order.
  const std::vector<Query>& queries() const { return queries_; }

 private:
  static constexpr int kMaxCsiArguments = 16;
  // A query is short; a longer sequence or string is not looked at as one.
  static constexpr size_t kMaxQueryCapture = 256;
  enum class State : unsigned char {
    Ground,
    Escape,
    Csi,
    String,
    StringEscape,
    Discard,        // inside an over-long string, until its end
    DiscardEscape,  // an escape inside it: a string terminator, or a new sequence
  };

  void step(unsigned char b);
  void escape_byte(unsigned char b);
  void mark();
  void keep_byte(unsigned char b);
  void drop_from(size_t ready_size);
  void end_csi(unsigned char final_byte);
  void end_string();
  static bool is_string_introducer(unsigned char b);
  static size_t incomplete_utf8_tail(std::string_view bytes);

  State state_ = State::Ground;
  bool control_in_escape_ = false;
  bool escape_intermediates_ = false;
  // The guard's states follow libvterm's parser closely enough that text it passes in its
  // ground state is text to libvterm too; after a turn it does not follow, until a sequence
  // end that settles every parser state (CAN, SUB, ST), it is not sure.
  bool synced_ = true;
  int separators_ = 0;
  // The control sequence or string being read, for telling a query: the bytes after the
  // introducer ('[', ']' or 'P' first), up to kMaxQueryCapture.
  std::string capture_;
  bool capture_overflow_ = false;
  size_t string_start_ = 0;   // where the open string began in `ready_`
  size_t string_length_ = 0;  // bytes of it so far
  // Where an escape or string that is still open began in `ready_`: held back from there.
  size_t ready_at_hold_ = 0;
  std::string pending_;
  std::string ready_;
  std::vector<Span> sequences_;
  std::vector<size_t> repeats_;
  std::vector<Query> queries_;
};

// Whether a complete control sequence is a device query, which a terminal answers: `sequence`
// holds the bytes after ESC, from the introducer ('[', ']' or 'P') to the final byte, without a
// string terminator.
bool is_device_query(std::string_view sequence);

}  // namespace pty_host::screen
