/*
 * Sets up a private System V shared memory segment, maps it into this process, and has the X
 * server attach it under a freshly generated id. The destructor undoes both attachments. sync
 * provides the round trip callers need before they reuse memory the server may still read or
 * write.
 */
#include "platform/x11/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "platform/x11/connection.h"

namespace platform::x11 {

bool shm_available(xcb_connection_t* c) {
  // Null when the extension data cannot be had, so both cases count as absent.
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  return shm && shm->present;
}

void sync(xcb_connection_t* c) {
  // The reply is discarded; its arrival alone means the server has handled every earlier request.
  Reply<xcb_get_input_focus_reply_t> r(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::unique_ptr<ShmSegment> ShmSegment::attach(xcb_connection_t* c, size_t bytes) {
  if (bytes == 0 || !shm_available(c)) return nullptr;
  // A new segment under IPC_PRIVATE, readable and writable by this user only.
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* data = shmat(id, nullptr, 0);
  if (data == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  std::unique_ptr<ShmSegment> segment(new ShmSegment());
  segment->c_ = c;
  segment->seg_ = xcb_generate_id(c);
  segment->data_ = static_cast<uint8_t*>(data);
  segment->size_ = bytes;
  // Checked, so the server's refusal surfaces here as an error instead of a later asynchronous
  // event.
  Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_shm_attach_checked(c, segment->seg_, id, 0)));
  // Marked for removal now: it goes once both sides have detached, even if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    segment->seg_ = 0;  // not attached: nothing to detach
    return nullptr;
  }
  return segment;
}

// The server detach is flushed before shmdt, so the request leaves before the local mapping goes.
ShmSegment::~ShmSegment() {
  if (seg_) {
    xcb_shm_detach(c_, seg_);
    xcb_flush(c_);
  }
  if (data_) shmdt(data_);
}

}  // namespace platform::x11
