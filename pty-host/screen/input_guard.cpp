#include "screen/input_guard.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace pty_host::screen {

namespace {

// A CSI sequence taken apart: private marker, parameters, intermediates and final byte.
struct Parameters {
  std::string_view leader;  // a private marker: '?', '>', '=', '<' or none
  std::string_view numbers;
  std::string_view intermediates;
  char final_byte = 0;
};

Parameters parse_csi(std::string_view body) {
  Parameters p;
  size_t i = 0;
  while (i < body.size() && body[i] >= '<' && body[i] <= '?')
    ++i;
  p.leader = body.substr(0, i);
  const size_t numbers_from = i;
  while (i < body.size() && body[i] >= '0' && body[i] <= ';')
    ++i;
  p.numbers = body.substr(numbers_from, i - numbers_from);
  const size_t intermediates_from = i;
  while (i < body.size() && body[i] >= 0x20 && body[i] <= 0x2F)
    ++i;
  p.intermediates = body.substr(intermediates_from, i - intermediates_from);
  if (i + 1 == body.size()) p.final_byte = body[i];
  return p;
}

// The first parameter; `missing` when there is none.
int first_number(std::string_view numbers, int missing) {
  const size_t end = numbers.find_first_of(";:");
  const std::string_view first = numbers.substr(0, end);
  if (first.empty()) return missing;
  int value = missing;
  std::from_chars(first.data(), first.data() + first.size(), value);
  return value;
}

bool is_csi_query(std::string_view body) {
  const Parameters p = parse_csi(body);
  const int first = first_number(p.numbers, 0);
  const bool plain = p.leader.empty() && p.intermediates.empty();
  switch (p.final_byte) {
    case 'n':  // device status reports: operating status, cursor position, ...
      if (plain) return first == 5 || first == 6;
      return p.leader == "?" && p.intermediates.empty();
    case 'c':  // primary, secondary and tertiary device attributes
      return p.intermediates.empty() && (p.leader.empty() || p.leader == ">" || p.leader == "=") &&
             first == 0;
    case 'q':  // the terminal's name and version
      return p.leader == ">" && p.intermediates.empty();
    case 'p':  // the state of a mode
      return p.intermediates == "$" && (p.leader.empty() || p.leader == "?");
    case 'u':  // the keyboard protocol's flags
      return p.leader == "?" && p.intermediates.empty() && p.numbers.empty();
    case 't':  // window and character cell sizes, window state, title
      if (!plain) return false;
      switch (first) {
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
        case 18:
        case 19:
        case 20:
        case 21:
          return true;
        default:
          return false;
      }
    case 'x':  // terminal parameters
      return plain && (first == 0 || first == 1);
    default:
      return false;
  }
}

// OSC 4, 5 and 10 to 19 with "?" in place of a colour ask for the colour.
bool is_osc_query(std::string_view body) {
  const size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return false;
  int number = -1;
  const auto [end, error] = std::from_chars(body.data(), body.data() + semicolon, number);
  if (error != std::errc() || end != body.data() + semicolon) return false;
  if (!(number == 4 || number == 5 || (number >= 10 && number <= 19))) return false;
  std::string_view rest = body.substr(semicolon + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(';');
    if (rest.substr(0, next) == "?") return true;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return false;
}

}  // namespace

bool is_device_query(std::string_view sequence) {
  if (sequence.empty()) return false;
  const std::string_view body = sequence.substr(1);
  switch (sequence.front()) {
    case '[':
      return is_csi_query(body);
    case ']':
      return is_osc_query(body);
    case 'P':  // a setting's value, a terminfo capability
      return body.starts_with("$q") || body.starts_with("+q");
    default:
      return false;
  }
}

std::string_view InputGuard::take(std::string_view chunk) {
  sequences_.clear();
  repeats_.clear();
  queries_.clear();
  // What was held back comes first, as it was read: the parse goes on where it stopped, so that
  // a long string arriving in many chunks is read once.
  ready_.swap(pending_);
  pending_.clear();
  ready_at_hold_ = 0;
  string_start_ = 0;
  if (!ready_.empty() && (state_ != State::Ground || !synced_))
    sequences_.push_back({0, ready_.size()});
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (state_ == State::Ground) {
      // Text up to the next escape passes as it is.
      const void* found = std::memchr(chunk.data() + i, 0x1B, chunk.size() - i);
      const size_t escape =
          found ? static_cast<size_t>(static_cast<const char*>(found) - chunk.data())
                : chunk.size();
      if (!synced_ && escape > i) {
        if (sequences_.empty() || sequences_.back().end != ready_.size())
          sequences_.push_back({ready_.size(), ready_.size()});
        sequences_.back().end += escape - i;
      }
      ready_.append(chunk.data() + i, escape - i);
      i = escape;
      if (i == chunk.size()) break;
    }
    step(static_cast<unsigned char>(chunk[i]));
  }
  // An escape or a string still open, or an unfinished character, waits for the next chunk.
  size_t hold = ready_.size();
  if ((state_ == State::Escape && !control_in_escape_) || state_ == State::String ||
      state_ == State::StringEscape) {
    hold = ready_at_hold_;
  } else if (state_ == State::Ground) {
    hold = ready_.size() - incomplete_utf8_tail(ready_);
  }
  if (hold < ready_.size()) {
    pending_.assign(ready_, hold);
    drop_from(hold);
  }
  return ready_;
}

void InputGuard::step(unsigned char b) {
  bool keep = true;
  bool query_ends = false;
  if (b == 0x18 || b == 0x1A) {
    // Cancels any sequence; the parser is certainly back in its ground state.
    state_ = State::Ground;
    synced_ = true;
  } else {
    switch (state_) {
      case State::Ground:
        if (b == 0x1B) {
          state_ = State::Escape;
          mark();
        }
        break;
      case State::Escape:
        escape_byte(b);
        break;
      case State::Csi:
        if (b >= 0x20 && b <= 0x7E) {
          if (capture_.size() < kMaxQueryCapture)
            capture_ += static_cast<char>(b);
          else
            capture_overflow_ = true;
        }
        if (b == ';' || b == ':')
          keep = ++separators_ < kMaxCsiArguments;
        else if (b >= '0' && b <= '?')
          keep = separators_ < kMaxCsiArguments;
        else if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Ground;
          if (b == 'b') repeats_.push_back(ready_.size());
          query_ends = !capture_overflow_ && is_device_query(capture_);
        } else if (b == 0x1B) {
          state_ = State::Escape;
          mark();
        }
        break;
      case State::String:
        if (b == 0x07) {
          state_ = State::Ground;
          query_ends = !capture_overflow_ && is_device_query(capture_);
        } else if (b == 0x1B) {
          state_ = State::StringEscape;
        } else if (++string_length_ > kMaxString) {
          // Too long to be anything a terminal would act on: dropped, to its end.
          drop_from(string_start_);
          state_ = State::Discard;
          keep = false;
        } else if (capture_.size() < kMaxQueryCapture) {
          capture_ += static_cast<char>(b);
        } else {
          capture_overflow_ = true;
        }
        break;
      case State::StringEscape:
        if (b == '\\') {
          state_ = State::Ground;
          synced_ = true;
          query_ends = !capture_overflow_ && is_device_query(capture_);
        } else if (b == 0x1B) {
          state_ = State::Escape;
          mark();
        } else if (is_string_introducer(b)) {
          // The escape before this byte ended the string and begins the next one.
          state_ = State::String;
          ready_at_hold_ = ready_.size() - 1;
          control_in_escape_ = false;
          escape_intermediates_ = false;
          string_start_ = ready_.size() - 1;
          string_length_ = 0;
          capture_.assign(1, static_cast<char>(b));
          capture_overflow_ = false;
          synced_ = false;
        } else {
          // Where libvterm goes from here is not followed; the tracker sees everything
          // until a sequence end that settles every parser state.
          state_ = State::Ground;
          synced_ = false;
        }
        break;
      case State::Discard:
        keep = false;
        if (b == 0x07) state_ = State::Ground;
        if (b == 0x1B) state_ = State::DiscardEscape;
        break;
      case State::DiscardEscape:
        if (b == '\\') {
          state_ = State::Ground;
          synced_ = true;
          keep = false;
        } else {
          // The escape ended the string and begins a sequence of its own.
          mark();
          keep_byte(0x1B);
          state_ = State::Escape;
          escape_byte(b);
        }
        break;
    }
  }
  if (keep) keep_byte(b);
  if (query_ends) {
    std::string bytes = "\x1b" + capture_;
    if (capture_.front() != '[') bytes += b == 0x07 ? "\x07" : "\x1b\\";
    queries_.push_back({ready_.size(), std::move(bytes)});
  }
}

void InputGuard::keep_byte(unsigned char b) {
  if (sequences_.empty() || sequences_.back().end != ready_.size())
    sequences_.push_back({ready_.size(), ready_.size()});
  ready_ += static_cast<char>(b);
  ++sequences_.back().end;
}

void InputGuard::mark() {
  ready_at_hold_ = ready_.size();
  control_in_escape_ = false;
  escape_intermediates_ = false;
}

// Takes back what was let through from `ready_size` on, with the marks that lie there.
void InputGuard::drop_from(size_t ready_size) {
  ready_size = std::min(ready_size, ready_.size());
  ready_.resize(ready_size);
  while (!sequences_.empty() && sequences_.back().begin >= ready_size)
    sequences_.pop_back();
  if (!sequences_.empty()) sequences_.back().end = std::min(sequences_.back().end, ready_size);
  while (!repeats_.empty() && repeats_.back() >= ready_size)
    repeats_.pop_back();
  while (!queries_.empty() && queries_.back().end > ready_size)
    queries_.pop_back();
}

void InputGuard::escape_byte(unsigned char b) {
  if (b == 0x1B) {
    mark();
  } else if (b < 0x20 || b == 0x7F || b >= 0x80) {
    // Acts (a control) or is ignored, and the escape sequence stays open; it is no longer
    // held back, so that a control acts in this chunk.
    control_in_escape_ = true;
  } else if (b < 0x30) {
    escape_intermediates_ = true;
  } else if (escape_intermediates_) {
    state_ = State::Ground;
  } else if (b == '[') {
    state_ = State::Csi;
    separators_ = 0;
    capture_.assign(1, '[');
    capture_overflow_ = false;
  } else if (is_string_introducer(b)) {
    state_ = State::String;
    // The escape that began the string is already let through, right before this byte.
    string_start_ = ready_.empty() ? 0 : ready_.size() - 1;
    string_length_ = 0;
    capture_.assign(1, static_cast<char>(b));
    capture_overflow_ = false;
    if (b != ']' && b != 'P') synced_ = false;  // strings to us, perhaps not to libvterm
  } else {
    if (b == '\\') synced_ = true;
    state_ = State::Ground;
  }
}

bool InputGuard::is_string_introducer(unsigned char b) {
  return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

size_t InputGuard::incomplete_utf8_tail(std::string_view chunk) {
  for (size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
    unsigned char b = static_cast<unsigned char>(chunk[chunk.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace pty_host::screen
