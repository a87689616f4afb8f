/*
 * Carries the X selection protocol for the pasteboard. AtomNames caches atoms and names in both
 * directions under a mutex. SelectionReader asks the selection owner to convert into a property on
 * its own window, then waits on a condition variable for notices that the event handlers queue. It
 * reads the reply whole, or piece by piece when the owner answers with INCR. SelectionTransfers
 * answers other clients' requests: small values go in one property, while large ones are written
 * in pieces, each one triggered by the requestor deleting the previous. For that it watches
 * PropertyChange on requestor windows with reference counts.
 */
#include "platform/x11/selection.h"

#include <algorithm>

namespace platform::x11 {

namespace {

// GetProperty asks for lengths in 32-bit units: 4 MiB a request.
constexpr uint32_t kReadUnits = 1u << 20;

}  // namespace

// ---- AtomNames ----

AtomNames::AtomNames(xcb_connection_t* c) : c_(c) {
  // The predefined atoms the pasteboard meets have no need of a round trip.
  remember(XCB_ATOM_ATOM, "ATOM");
  remember(XCB_ATOM_INTEGER, "INTEGER");
  remember(XCB_ATOM_STRING, "STRING");
}

void AtomNames::remember(xcb_atom_t atom, const std::string& name) {
  by_name_[name] = atom;
  by_atom_[atom] = name;
}

// Every missing name is asked for before any reply is awaited, so n names cost one round trip. The
// lock is released during the waits. Empty names, names too long for the request, and failed
// replies stay XCB_NONE.
std::vector<xcb_atom_t> AtomNames::atoms(const std::vector<std::string>& names) {
  std::vector<xcb_atom_t> out(names.size(), XCB_NONE);
  std::vector<std::pair<size_t, xcb_intern_atom_cookie_t>> asked;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < names.size(); ++i) {
      if (auto it = by_name_.find(names[i]); it != by_name_.end()) {
        out[i] = it->second;
      } else if (!names[i].empty() && names[i].size() <= UINT16_MAX) {
        asked.emplace_back(
            i, xcb_intern_atom(c_, 0, static_cast<uint16_t>(names[i].size()), names[i].data()));
      }
    }
  }
  for (auto [i, cookie] : asked) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c_, cookie, nullptr));
    if (!r) continue;
    out[i] = r->atom;
    std::lock_guard lock(mutex_);
    remember(r->atom, names[i]);
  }
  return out;
}

// Names are fetched the same batched way. XCB_NONE and failed replies give an empty string.
std::vector<std::string> AtomNames::names(const std::vector<xcb_atom_t>& atoms) {
  std::vector<std::string> out(atoms.size());
  std::vector<std::pair<size_t, xcb_get_atom_name_cookie_t>> asked;
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < atoms.size(); ++i) {
      if (auto it = by_atom_.find(atoms[i]); it != by_atom_.end()) {
        out[i] = it->second;
      } else if (atoms[i] != XCB_NONE) {
        asked.emplace_back(i, xcb_get_atom_name(c_, atoms[i]));
      }
    }
  }
  for (auto [i, cookie] : asked) {
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c_, cookie, nullptr));
    if (!r) continue;
    out[i].assign(xcb_get_atom_name_name(r.get()),
                  static_cast<size_t>(xcb_get_atom_name_name_length(r.get())));
    std::lock_guard lock(mutex_);
    remember(atoms[i], out[i]);
  }
  return out;
}

// ---- SelectionReader ----

SelectionReader::SelectionReader(Connection& connection, xcb_window_t window, xcb_atom_t selection,
                                 std::vector<xcb_atom_t> properties, xcb_atom_t incr)
    : c_(connection),
      window_(window),
      selection_(selection),
      properties_(std::move(properties)),
      incr_(incr) {}

void SelectionReader::on_selection_notify(const xcb_selection_notify_event_t& e) {
  std::lock_guard lock(mutex_);
  // Events are ignored unless a read is in progress and they concern this reader's selection.
  if (waiting_property_ == XCB_NONE || e.selection != selection_) return;
  // A refusal names no property: it is this read's when it names the target asked.
  const bool ours =
      e.property == waiting_property_ || (e.property == XCB_NONE && e.target == waiting_target_);
  if (!ours) return;
  // The first field marks a selection notice, as opposed to a property change.
  notices_.push_back(Notice{true, e.target, e.property});
  noticed_.notify_all();
}

void SelectionReader::on_property_notify(const xcb_property_notify_event_t& e) {
  std::lock_guard lock(mutex_);
  if (waiting_property_ == XCB_NONE || e.atom != waiting_property_ ||
      e.state != XCB_PROPERTY_NEW_VALUE)
    return;
  // Only new values of the property being read are queued; deletes are not.
  notices_.push_back(Notice{false, XCB_NONE, e.atom});
  noticed_.notify_all();
}

std::optional<SelectionReader::Notice> SelectionReader::next_notice(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  // Returns nothing when the deadline passes with the queue still empty.
  if (!noticed_.wait_until(lock, deadline, [&] { return !notices_.empty(); })) return std::nullopt;
  Notice n = notices_.front();
  notices_.pop_front();
  return n;
}

std::optional<SelectionData> SelectionReader::read(xcb_atom_t target,
                                                   std::chrono::milliseconds patience) {
  SteadyTime deadline = std::chrono::steady_clock::now() + patience;
  std::unique_lock turn(turn_, std::defer_lock);
  // turn_ lets only one read run at a time. A read still waiting for its turn when the deadline
  // arrives gives nothing.
  if (!turn.try_lock_until(deadline)) return std::nullopt;
  if (properties_.empty()) return std::nullopt;
  // Reads cycle through the given properties. When there is more than one, a late notice about the
  // previous read's property is filtered out by waiting_property_.
  const xcb_atom_t property = properties_[next_property_++ % properties_.size()];
  xcb_connection_t* c = c_.get();
  {
    // The waiting state is set before the request goes out, so an answer that arrives at once is
    // not dropped.
    std::lock_guard lock(mutex_);
    notices_.clear();
    waiting_target_ = target;
    waiting_property_ = property;
  }
  // Clears the waiting state on every return path, so events arriving after the read are ignored.
  struct Done {
    SelectionReader* self;
    ~Done() {
      std::lock_guard lock(self->mutex_);
      self->waiting_property_ = XCB_NONE;
      self->notices_.clear();
    }
  } done{this};

  // Deleting first means any value read afterwards was written for this request.
  xcb_delete_property(c, window_, property);
  xcb_convert_selection(c, window_, selection_, target, property, XCB_CURRENT_TIME);
  xcb_flush(c);
  // New values before the answer are the owner's writes for it (an INCR header), read below.
  std::optional<Notice> answer;
  while ((answer = next_notice(deadline)) && !answer->selection) {
  }
  // Either a timeout or the owner's refusal.
  if (!answer || answer->property == XCB_NONE) return std::nullopt;

  auto data = read_property(property);
  if (!data || data->type != incr_) return data;
  // read_incr gives each piece its own patience, so a long transfer may take longer than
  // `patience` in total.
  return read_incr(property, patience);
}

// The property's whole value; deleted once read (which asks an INCR owner for the next piece).
std::optional<SelectionData> SelectionReader::read_property(xcb_atom_t property) {
  xcb_connection_t* c = c_.get();
  SelectionData data;
  uint32_t offset = 0;
  for (;;) {
    // With delete set, the server removes the property only on the request that leaves bytes_after
    // at 0, which is the last piece of the value.
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadUnits),
        nullptr));
    if (!r || r->type == XCB_NONE) return std::nullopt;
    data.type = r->type;
    data.format = r->format;
    const int length = xcb_get_property_value_length(r.get());
    // Deleting an oversized value still lets an INCR owner see the property go.
    if (data.bytes.size() + static_cast<size_t>(length) > kMostBytes) {
      xcb_delete_property(c, window_, property);
      return std::nullopt;
    }
    data.bytes.append(static_cast<const char*>(xcb_get_property_value(r.get())),
                      static_cast<size_t>(length));
    if (r->bytes_after == 0) return data;
    // The offset is counted in 32-bit units. Each full chunk is kReadUnits * 4 bytes, so the
    // division is exact.
    offset += static_cast<uint32_t>(length) / 4;
  }
}

// INCR: the owner writes a piece each time the property is deleted, and an empty one at the end.
std::optional<SelectionData> SelectionReader::read_incr(xcb_atom_t property,
                                                        std::chrono::milliseconds patience) {
  SelectionData whole;
  bool first = true;
  for (;;) {
    auto notice = next_notice(std::chrono::steady_clock::now() + patience);
    if (!notice) return std::nullopt;
    // Selection notices are skipped here; only new property values carry pieces.
    if (notice->selection) continue;
    auto piece = read_property(property);
    if (!piece) continue;  // the value was already taken with an earlier notice
    // An empty piece marks the end of the transfer.
    if (piece->bytes.empty()) return whole;
    if (first) {
      whole.type = piece->type;
      whole.format = piece->format;
      first = false;
    }
    if (whole.bytes.size() + piece->bytes.size() > kMostBytes) {
      // The owner waits for a delete that never comes and drops the transfer in time.
      return std::nullopt;
    }
    whole.bytes += piece->bytes;
  }
}

// ---- SelectionTransfers ----

SelectionTransfers::SelectionTransfers(Connection& connection, xcb_atom_t incr)
    : c_(connection), incr_(incr) {
  // Pieces well below the largest request, in whole 32-bit units.
  const size_t most = static_cast<size_t>(xcb_get_maximum_request_length(c_.get())) * 4;
  // Example: a maximum request of 65535 units gives most 262140, minus 512 and rounded down to a
  // multiple of 4 gives 261628, which is below 256 KiB. Servers with larger requests are capped at
  // 262144 bytes, and tiny ones fall back to 4096.
  piece_ = std::min<size_t>(256 * 1024, most > 1024 ? (most - 512) & ~size_t{3} : 4096);
}

void SelectionTransfers::notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
  // Zero-initialised so any field not set here is 0. An empty event mask sends the event to the
  // client that created the requestor window.
  xcb_selection_notify_event_t e{};
  e.response_type = XCB_SELECTION_NOTIFY;
  e.time = request.time;
  e.requestor = request.requestor;
  e.selection = request.selection;
  e.target = request.target;
  e.property = property;
  xcb_send_event(c_.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&e));
}

void SelectionTransfers::answer(const xcb_selection_request_event_t& request,
                                std::optional<SelectionAnswer> answer) {
  drop_stalled();
  xcb_connection_t* c = c_.get();
  // Requestors from before ICCCM name no property: the target stands for it.
  const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
  const auto key = std::make_pair(request.requestor, property);
  // A request is refused when there is no answer, no bytes, or a transfer already running for the
  // same window and property.
  if (!answer || !answer->bytes || transfers_.count(key)) {
    notify(request, XCB_NONE);
    xcb_flush(c);
    return;
  }
  const std::string& bytes = *answer->bytes;
  // Counts are in units of the format. Example: 12 bytes in format 32 are 3 items.
  const uint8_t unit = answer->format / 8;
  if (bytes.size() <= piece_) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, answer->type,
                        answer->format, static_cast<uint32_t>(bytes.size() / unit), bytes.data());
    notify(request, property);
    xcb_flush(c);
    return;
  }
  // Selected before the INCR header goes out: the requestor's delete must not be missed.
  watch_property_changes(request.requestor);
  // The INCR header holds the total size, capped at UINT32_MAX.
  const uint32_t size = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1, &size);
  notify(request, property);
  xcb_flush(c);
  // `progress` starts now, so drop_stalled only counts the time without deletes since the header
  // went out.
  transfers_[key] = Transfer{std::move(*answer), 0, false, std::chrono::steady_clock::now()};
}

void SelectionTransfers::on_property_notify(const xcb_property_notify_event_t& e) {
  if (e.state != XCB_PROPERTY_DELETE) return;
  auto it = transfers_.find({e.window, e.atom});
  if (it == transfers_.end()) return;
  Transfer& t = it->second;
  xcb_connection_t* c = c_.get();
  if (t.done) {
    end(it);  // the requestor has taken the closing empty piece
    return;
  }
  const std::string& bytes = *t.answer.bytes;
  // Example: 600 KiB with 256 KiB pieces is sent as 256, 256 and 88 KiB, then a length of 0. That
  // zero-length write sets `done`, and the following delete ends the transfer.
  const size_t length = std::min(piece_, bytes.size() - t.offset);
  const uint8_t unit = t.answer.format / 8;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, e.window, e.atom, t.answer.type, t.answer.format,
                      static_cast<uint32_t>(length / unit), bytes.data() + t.offset);
  xcb_flush(c);
  t.offset += length;
  t.done = length == 0;
  t.progress = std::chrono::steady_clock::now();
}

// X keeps one event mask per client and window: PropertyChange joins whatever this connection
// already hears there, and the window table keeps it when it selects its own mask later.
void SelectionTransfers::watch_property_changes(xcb_window_t requestor) {
  xcb_connection_t* c = c_.get();
  const uint32_t registered = c_.window_events(requestor);
  if (registered & XCB_EVENT_MASK_PROPERTY_CHANGE) {
    // The count grows only for windows this class registered itself. A mask registered by other
    // code is left alone.
    if (auto w = watched_.find(requestor); w != watched_.end()) ++w->second;
    return;
  }
  c_.add_window_events(requestor, XCB_EVENT_MASK_PROPERTY_CHANGE);
  // Only windows that had no registered events are counted, so end() removes events only from
  // windows that this class added them to.
  if (registered == 0) watched_[requestor] = 1;
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, requestor), nullptr));
  if (!attributes) return;  // gone: the transfer is dropped once stalled
  // ChangeWindowAttributes replaces this client's whole mask, so the current mask is merged in.
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
}

void SelectionTransfers::drop_stalled() {
  // A transfer with no delete for kPatience is dropped. The check runs only when a new request is
  // answered.
  const SteadyTime before = std::chrono::steady_clock::now() - kPatience;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if (it->second.progress >= before) {
      ++it;
      continue;
    }
    it = end(it);
  }
}

// Stops listening on the requestor once its last counted transfer ends, and returns the iterator
// after the erased one.
SelectionTransfers::Transfers::iterator SelectionTransfers::end(Transfers::iterator it) {
  const xcb_window_t requestor = it->first.first;
  if (auto w = watched_.find(requestor); w != watched_.end() && --w->second == 0) {
    watched_.erase(w);
    c_.remove_window_events(requestor);
  }
  return transfers_.erase(it);
}

}  // namespace platform::x11
