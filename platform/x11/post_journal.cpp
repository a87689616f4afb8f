/*
 * Keeps a bounded, mutex-guarded log of injected inputs, each numbered by a rising serial. A tap
 * takes end() as its starting cursor and calls match() for each raw event; match() scans forward
 * from the cursor for the first fresh record with the same kind and detail.
 */
#include "platform/x11/post_journal.h"

namespace platform::x11 {

void PostJournal::record(RawKind kind, uint8_t detail, int64_t user_data, std::optional<Point> at,
                         Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // Dropping only the oldest record keeps the serials in the deque consecutive, which the index
  // arithmetic in match() relies on.
  if (records_.size() >= kCapacity) records_.pop_front();
  records_.push_back(Record{next_serial_++, kind, detail, Match{user_data, at}, now});
}

uint64_t PostJournal::end() const {
  std::lock_guard lock(mutex_);
  return next_serial_;
}

std::optional<PostJournal::Match> PostJournal::match(uint64_t& cursor, RawKind kind, uint8_t detail,
                                                     Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (records_.empty() || cursor >= next_serial_) return std::nullopt;
  const uint64_t first = records_.front().serial;
  // Serials are consecutive, so cursor - first is the deque index. A cursor below the front
  // serial, whose records were dropped at capacity, starts at the front. Example: front serial 100
  // and cursor 103 give index 3.
  for (size_t i = cursor > first ? cursor - first : 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    if (now - r.at > kMaxAge) continue;
    if (r.kind != kind || r.detail != detail) continue;
    cursor = r.serial + 1;
    return r.posted;
  }
  return std::nullopt;
}

}  // namespace platform::x11
