#include "platform/x11/input_tap.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/x11/raw_input.h"
#include "trellune-shared/thread.h"

namespace platform::x11 {

using trellune_shared::make_error;
using trellune_shared::Result;

namespace {

constexpr std::string_view kXTestDeviceProperty = "XTEST Device";

std::optional<RawKind> raw_kind(uint16_t type) {
  switch (type) {
    case XCB_INPUT_RAW_MOTION:
      return RawKind::Motion;
    case XCB_INPUT_RAW_BUTTON_PRESS:
      return RawKind::ButtonPress;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
      return RawKind::ButtonRelease;
    case XCB_INPUT_RAW_KEY_PRESS:
      return RawKind::KeyPress;
    case XCB_INPUT_RAW_KEY_RELEASE:
      return RawKind::KeyRelease;
    default:
      return std::nullopt;
  }
}

// One entry of an XISelectEvents request: a device and a one-word mask.
struct SelectMask {
  xcb_input_event_mask_t head;
  uint32_t bits;
};

}  // namespace

Result<std::shared_ptr<InputTap>> InputTap::start(const std::string& display,
                                                  std::shared_ptr<const PostJournal> journal,
                                                  std::weak_ptr<EventTapObject> tap) {
  auto connection = Connection::open(display);
  if (!connection) return connection.error();
  std::shared_ptr<InputTap> self(new InputTap());
  self->c_ = std::move(*connection);
  const ExtensionInfo& xi = self->c_->extension(Extension::XInput);
  if (!xi.present || xi.major_version < 2 || (xi.major_version == 2 && xi.minor_version < 1))
    return make_error("X display " + display + " has no XInput 2.1");
  if (auto selected = self->select_raw_events(); !selected) return selected.error();
  self->journal_ = std::move(journal);
  self->journal_cursor_ = self->journal_->end();
  self->tap_ = std::move(tap);
  self->wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (self->wake_fd_ < 0) return make_error(std::string("eventfd: ") + std::strerror(errno));
  self->thread_ =
      trellune_shared::spawn_named_thread("x11-input-tap", [keep = self] { keep->run(); });
  return self;
}

InputTap::~InputTap() {
  if (thread_.joinable()) thread_.detach();  // only on its own thread: stop() joins elsewhere
  if (symbols_) xcb_key_symbols_free(symbols_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

Result<void> InputTap::select_raw_events() {
  xcb_connection_t* c = c_->get();
  auto property = xcb_intern_atom(c, 0, kXTestDeviceProperty.size(), kXTestDeviceProperty.data());
  const SelectMask masks[] = {
      {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
       XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE},
      {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
  };
  auto selected =
      xcb_input_xi_select_events_checked(c, c_->root(), std::size(masks), &masks[0].head);
  if (Reply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(c, property, nullptr)})
    xtest_property_ = atom->atom;
  if (Reply<xcb_generic_error_t> error{xcb_request_check(c, selected)})
    return make_error("cannot select raw input events (X error " +
                      std::to_string(error->error_code) + ")");
  return {};
}

void InputTap::stop() {
  if (stopping_.exchange(true)) return;
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void InputTap::run() {
  xcb_connection_t* c = c_->get();
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stopping_) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      Reply<xcb_generic_event_t> owned(event);
      if (!stopping_) handle(*owned);
    }
    if (stopping_ || c_->has_error()) return;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
  }
}

void InputTap::handle(const xcb_generic_event_t& event) {
  const uint8_t type = event.response_type & 0x7f;
  if (type == XCB_MAPPING_NOTIFY) {
    symbols_stale_ = true;
    return;
  }
  if (type != XCB_GE_GENERIC) return;
  const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
  if (generic.extension != c_->extension(Extension::XInput).major_opcode) return;
  if (generic.event_type == XCB_INPUT_HIERARCHY) {
    xtest_devices_.clear();
    return;
  }
  handle_raw(generic.event_type, event);
}

void InputTap::handle_raw(uint16_t type, const xcb_generic_event_t& event) {
  auto kind = raw_kind(type);
  if (!kind) return;
  // Every raw event has the layout of a raw button press up to its source device.
  const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
  xcb_connection_t* c = c_->get();
  auto pointer_cookie = xcb_query_pointer(c, c_->root());
  std::optional<PostJournal::Match> posted;
  if (raw.detail <= 0xff && is_xtest_device(raw.sourceid))
    posted = journal_->match(journal_cursor_, *kind, static_cast<uint8_t>(raw.detail),
                             PostJournal::Clock::now());
  Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, pointer_cookie, nullptr));
  if (!pointer) return;
  const Point now_at{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
  const PointerSnapshot snapshot{posted && posted->at ? *posted->at : now_at, pointer->mask};
  std::optional<Keysym> keysym;
  if (*kind == RawKind::KeyPress || *kind == RawKind::KeyRelease) {
    if (xcb_key_symbols_t* map = symbols()) {
      const Keysym found =
          xcb_key_symbols_get_keysym(map, static_cast<xcb_keycode_t>(raw.detail), 0);
      if (found != XCB_NO_SYMBOL) keysym = found;
    }
  }
  auto record = tap_event_for(*kind, raw.detail, snapshot, previous_, keysym);
  if (*kind != RawKind::KeyPress && *kind != RawKind::KeyRelease) previous_ = snapshot.location;
  if (!record) return;
  record->timestamp = Clock::uptime_nanoseconds();
  if (posted) record->set_integer_field(EventField::kCGEventSourceUserData, posted->user_data);
  // The tap's last reference may be this one: then the tap goes here, and stops this thread.
  if (auto tap = tap_.lock()) tap->deliver(record->type, *record);
}

bool InputTap::is_xtest_device(uint16_t device) {
  if (auto it = xtest_devices_.find(device); it != xtest_devices_.end()) return it->second;
  bool xtest = false;
  if (xtest_property_ != XCB_NONE) {
    xcb_connection_t* c = c_->get();
    Reply<xcb_input_xi_get_property_reply_t> property(xcb_input_xi_get_property_reply(
        c,
        xcb_input_xi_get_property(c, device, 0, xtest_property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr));
    if (property && property->num_items > 0 && property->format == 8) {
      const auto* value =
          static_cast<const uint8_t*>(xcb_input_xi_get_property_items(property.get()));
      xtest = value[0] != 0;
    }
  }
  xtest_devices_[device] = xtest;
  return xtest;
}

xcb_key_symbols_t* InputTap::symbols() {
  if (symbols_stale_ || !symbols_) {
    if (symbols_) xcb_key_symbols_free(symbols_);
    symbols_ = xcb_key_symbols_alloc(c_->get());
    symbols_stale_ = false;
  }
  return symbols_;
}

}  // namespace platform::x11
