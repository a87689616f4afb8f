// What this process posted through XTest, in order, so that its listen-only taps can tell the
// input it injected from other input and give each injected event the user data of the event
// source it was posted with (the marker an event tap recognises injected events by).
//
// XTest turns every fake input into exactly one raw event of the XTEST device, in request
// order; a tap reading raw events matches each one from an XTEST device to the next record of
// the same kind. XTest input of other programs finds no record and counts as the user's.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/types.h"

namespace platform::x11 {

enum class RawKind : uint8_t { Motion, ButtonPress, ButtonRelease, KeyPress, KeyRelease };

class PostJournal {
 public:
  using Clock = std::chrono::steady_clock;
  // A record older than this when a raw event is matched was lost (the tap started after the
  // server handled it) and is passed over.
  static constexpr std::chrono::milliseconds kMaxAge{2000};
  static constexpr size_t kCapacity = 4096;

  // What a tap learns of a raw event this process posted.
  struct Match {
    int64_t user_data = 0;
    // Where the pointer was put for it, when the poster knew: the tap reads the pointer after
    // the event, when this process may already have moved it on.
    std::optional<Point> at;
  };

  // Records one fake input; called before its request is sent. `detail` is the button or the
  // keycode (0 for motion).
  void record(RawKind kind, uint8_t detail, int64_t user_data, std::optional<Point> at,
              Clock::time_point now);
  // The serial of the next record: where a tap starting now begins to read.
  uint64_t end() const;
  // The user data of the record a raw event of an XTEST device stands for: the first record at
  // or after `cursor`, no older than kMaxAge, of the same kind and detail. Moves the cursor past
  // it; nothing (and the cursor unmoved) when there is none.
  std::optional<Match> match(uint64_t& cursor, RawKind kind, uint8_t detail,
                             Clock::time_point now) const;

 private:
  struct Record {
    uint64_t serial;
    RawKind kind;
    uint8_t detail;
    Match posted;
    Clock::time_point at;
  };

  mutable std::mutex mutex_;
  std::deque<Record> records_;
  uint64_t next_serial_ = 0;
};

}  // namespace platform::x11
