// A MIT-SHM segment shared with the X server (RAII): large images go through it instead of the
// connection. Only a server on this machine can attach one; without the extension, or when the
// server cannot attach it, there is none and callers send the pixels in requests.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::x11 {

class ShmSegment {
 public:
  // A segment of at least `bytes`, attached (read-write) by the server; nothing when MIT-SHM
  // cannot be used on this connection.
  static std::unique_ptr<ShmSegment> attach(xcb_connection_t* c, size_t bytes);
  ~ShmSegment();
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  xcb_shm_seg_t id() const { return seg_; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  ShmSegment() = default;

  xcb_connection_t* c_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Whether the server offers MIT-SHM (asked once per connection).
bool shm_available(xcb_connection_t* c);

// Waits until the server has handled every request sent so far, so that a segment it reads or
// writes may be used again.
void sync(xcb_connection_t* c);

}  // namespace platform::x11
