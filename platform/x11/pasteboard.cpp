/*
 * Makes this process the owner of the X CLIPBOARD selection when contents are written, and reads
 * other owners' contents through selection conversions, behind the pasteboard facade. Impl keeps
 * the written items as entries under one mutex, with a generation number that each clear or loss
 * of ownership advances, so work scheduled on the main thread or the connection thread can tell
 * whether the contents it was asked about still exist. Other clients' requests arrive on the
 * subscriptions made in start and are answered from stored data at once, or from a provider asked
 * on the main run loop with kPatience as the limit. Reading asks for TARGETS, cached per change
 * count, then converts one chosen target. The facade calls start when built and stop when
 * destroyed, and write succeeds only after a clear has made the process the owner.
 */
#include "platform/x11/pasteboard.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/run_loop.h"
#include "platform/x11/selection.h"
#include "platform/x11/selection_targets.h"
#include "platform/x11/text.h"
#include "platform/x11/timeouts.h"

namespace platform::x11 {

namespace {

using ProviderPtr = std::shared_ptr<PasteboardDataProvider>;

// Reads of another owner's TARGETS consider this many at most.
constexpr size_t kMostTargets = 1024;
// Properties of the pasteboard's window that answers are read from, used in turn.
constexpr size_t kReadProperties = 4;

// Reinterprets the bytes as characters without copying: the view is valid only while `bytes` lives
// and is unchanged.
std::string_view view_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Copies the characters, so the result does not depend on `text` afterwards.
Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The types an item declares: its data's, then those only the provider gives.
std::vector<std::string> declared_types(const PasteboardItem& item) {
  std::vector<std::string> out;
  for (const auto& [type, data] : item.data)
    out.push_back(type);
  // Provider types already in the data, or repeated, are skipped: data {A} with provided_types [A,
  // B, B] gives [A, B].
  for (const auto& type : item.provided_types)
    if (!item.data.count(type) && std::find(out.begin(), out.end(), type) == out.end())
      out.push_back(type);
  return out;
}

// An item as written, with what its provider has given and been asked for.
struct Entry {
  PasteboardItem item;
  // Answers a provider has given, kept so later requests and readers get them without asking it
  // again.
  std::map<std::string, Bytes> provided;
  // Types already asked of the provider, whether or not it gave data; these count toward
  // all_asked.
  std::set<std::string> asked;
  bool finished = false;  // its provider has heard "finished"

  // Without a provider nothing is promised, whatever provided_types lists.
  bool promises(const std::string& type) const {
    return item.provider && std::find(item.provided_types.begin(), item.provided_types.end(),
                                      type) != item.provided_types.end();
  }
  // The item's own data wins over a provider's answer for the same type.
  std::optional<Bytes> known(const std::string& type) const {
    if (auto it = item.data.find(type); it != item.data.end()) return it->second;
    if (auto it = provided.find(type); it != provided.end()) return it->second;
    return std::nullopt;
  }
  // A type in the item's own data counts as asked; an item with no provided types is always all
  // asked.
  bool all_asked() const {
    return std::all_of(item.provided_types.begin(), item.provided_types.end(),
                       [&](const std::string& t) { return item.data.count(t) || asked.count(t); });
  }
};

// "finished" reaches a provider on the main thread, as the pasteboard service's message does.
void send_finished(const std::vector<ProviderPtr>& providers) {
  // Callers pass each provider at most once, and call this after releasing the mutex.
  for (const auto& provider : providers)
    dispatch_async_main([provider] { provider->finished(); });
}

}  // namespace

struct X11Pasteboard::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Session& session) : s(session), c(*session.connection), names(c.get()) {}
  void start();
  void stop();

  // ---- owning ----
  int64_t clear();
  bool write(std::vector<PasteboardItem> items);
  std::vector<ProviderPtr> take_contents();
  std::vector<ProviderPtr> newly_finished();
  std::optional<Bytes> provide(uint64_t generation, size_t index, const std::string& type);
  std::optional<Bytes> provide_on_main(uint64_t generation, size_t index, const std::string& type);
  xcb_timestamp_t server_time();
  bool still_owner();

  // ---- answering other clients (connection thread) ----
  void on_request(const xcb_selection_request_event_t& e);
  void answer_from_provider(const xcb_selection_request_event_t& e, uint64_t generation,
                            size_t index, const std::string& type, TargetEncoding encoding);
  SelectionAnswer targets_answer();
  SelectionAnswer encoded(const Bytes& data, TargetEncoding encoding, xcb_atom_t target);
  void on_selection_clear(const xcb_selection_clear_event_t& e);
  void on_owner_change(const xcb_xfixes_selection_notify_event_t& e);
  void on_property_notify(const xcb_property_notify_event_t& e);

  // ---- reading ----
  std::vector<std::vector<std::string>> item_types();
  std::optional<Bytes> item_data(size_t index, const std::string& type);
  std::optional<Bytes> data(const std::string& type);
  std::optional<std::vector<std::string>> foreign_targets();
  std::vector<std::string> foreign_types();
  std::optional<Bytes> foreign_data(const std::string& type);

  Session& s;
  Connection& c;
  AtomNames names;
  // An input-only window that owns the selection, receives the owner's answers and the timestamp
  // PropertyNotify.
  xcb_window_t window = XCB_NONE;
  xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, timestamp = XCB_NONE;
  xcb_atom_t text = XCB_NONE, utf8_string = XCB_NONE, timestamp_property = XCB_NONE;
  bool xfixes = false;
  std::unique_ptr<SelectionReader> reader;
  std::unique_ptr<SelectionTransfers> transfers;  // connection thread only
  Timeouts timeouts;

  std::mutex mutex;  // guards what follows, up to the server time's
  std::vector<Entry> entries;
  uint64_t generation = 0;  // which contents: each clear or loss makes new ones
  // Set by clear before the server confirms ownership; cleared when the server refuses it or on a
  // SelectionClear.
  bool owned = false;
  xcb_timestamp_t own_time = XCB_CURRENT_TIME;  // when this process last took the selection
  // Goes up on each clear, on each other owner's change seen through XFixes, or, without XFixes,
  // when ownership is lost.
  int64_t change_count = 0;
  // Another owner's TARGETS, with the change count they were read at.
  std::optional<std::pair<int64_t, std::vector<std::string>>> targets_read;

  // Kept apart from `mutex` so server_time can wait for the server without blocking the contents.
  std::mutex time_mutex;
  std::condition_variable time_seen;
  // Counts timestamp PropertyNotify events, so a waiter can tell a new one from one seen before it
  // asked.
  uint64_t time_events = 0;
  xcb_timestamp_t last_time = XCB_CURRENT_TIME;

  EventThread::Subscription window_events, property_events, owner_events;
};

// ---- setting up ----

void X11Pasteboard::Impl::start() {
  xcb_connection_t* cc = c.get();
  // The property-change mask is what delivers the PropertyNotify events that server_time and the
  // reader wait for.
  window = xcb_generate_id(cc);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(cc, XCB_COPY_FROM_PARENT, window, c.root(), -1, -1, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  static constexpr std::string_view kName = "trellune clipboard";
  xcb_change_property(cc, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      kName.size(), kName.data());

  // Order matters: the first eight names are bound by index below, and the read properties begin
  // at index 8, so with kReadProperties 4 atoms 8 to 11 become the reader's properties.
  std::vector<std::string> wanted = {
      "CLIPBOARD", "TARGETS",     "TIMESTAMP",           "INCR",
      "TEXT",      "UTF8_STRING", "_TRELLUNE_TIMESTAMP", "text/plain;charset=utf-8"};
  for (size_t i = 0; i < kReadProperties; ++i)
    wanted.push_back("_TRELLUNE_SELECTION_" + std::to_string(i));
  const std::vector<xcb_atom_t> atoms = names.atoms(wanted);
  clipboard = atoms[0], targets = atoms[1], timestamp = atoms[2];
  const xcb_atom_t incr = atoms[3];
  text = atoms[4], utf8_string = atoms[5], timestamp_property = atoms[6];
  std::vector<xcb_atom_t> read_properties(atoms.begin() + 8, atoms.end());
  reader =
      std::make_unique<SelectionReader>(c, window, clipboard, std::move(read_properties), incr);
  transfers = std::make_unique<SelectionTransfers>(c, incr);

  EventThread& events = s.events;
  window_events = events.subscribe(EventFilter::window_of(window), [this](const auto& event) {
    // Masking off the top bit lets events sent by other clients with SendEvent match the same
    // cases.
    switch (event.response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        on_request(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
      case XCB_SELECTION_CLEAR:
        on_selection_clear(reinterpret_cast<const xcb_selection_clear_event_t&>(event));
        break;
      case XCB_SELECTION_NOTIFY:
        reader->on_selection_notify(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
        break;
      default:
        break;
    }
  });
  // The pasteboard's own window and the requestors' of INCR transfers.
  property_events = events.subscribe(
      EventFilter::response_type_of(XCB_PROPERTY_NOTIFY), [this](const auto& event) {
        on_property_notify(reinterpret_cast<const xcb_property_notify_event_t&>(event));
      });
  // Without XFixes the change count moves only on clear and on loss of ownership.
  xfixes = c.extension(Extension::XFixes).present;
  if (xfixes) {
    xcb_xfixes_select_selection_input(cc, window, clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    owner_events = events.subscribe(
        EventFilter::extension_event(c, Extension::XFixes, XCB_XFIXES_SELECTION_NOTIFY),
        [this](const auto& event) {
          on_owner_change(reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event));
        });
  }
  // Nothing above is a round trip except the atom lookup, so the flush sends the window, property
  // and selection input at once.
  xcb_flush(cc);
}

// With the facade, while the session is there: work that runs later on the main thread finds
// nothing more to answer.
void X11Pasteboard::Impl::stop() {
  // Subscriptions go first so no handler runs on a destroyed window; stopping the timeouts drops
  // pending timeout replies.
  owner_events.reset();
  property_events.reset();
  window_events.reset();
  timeouts.stop();
  xcb_destroy_window(c.get(), window);
  xcb_flush(c.get());
}

// ---- owning ----

// A server timestamp: the time of the PropertyNotify that an empty append makes (ICCCM 2.1).
xcb_timestamp_t X11Pasteboard::Impl::server_time() {
  // The lock is held from before the append, and wait_for releases it while waiting so
  // on_property_notify can record the event.
  std::unique_lock lock(time_mutex);
  const uint64_t seen = time_events;
  xcb_change_property(c.get(), XCB_PROP_MODE_APPEND, window, timestamp_property, XCB_ATOM_INTEGER,
                      32, 0, nullptr);
  xcb_flush(c.get());
  // On timeout XCB_CURRENT_TIME is returned; clear then owns with it, TIMESTAMP requests get
  // nothing, and on_selection_clear skips its time checks.
  if (!time_seen.wait_for(lock, kPatience, [&] { return time_events != seen; }))
    return XCB_CURRENT_TIME;
  return last_time;
}

bool X11Pasteboard::Impl::still_owner() {
  // A round trip to the server; a failed reply counts as not owning.
  Reply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), clipboard), nullptr));
  return r && r->owner == window;
}

// The providers of contents that go, unless they have heard "finished" already.
std::vector<ProviderPtr> X11Pasteboard::Impl::take_contents() {
  // Runs under `mutex`. Raising the generation makes pending provide and provide_on_main calls for
  // the old contents find nothing.
  std::vector<ProviderPtr> out;
  for (const Entry& e : entries)
    if (e.item.provider && !e.finished &&
        std::find(out.begin(), out.end(), e.item.provider) == out.end())
      out.push_back(e.item.provider);
  entries.clear();
  ++generation;
  return out;
}

// Providers every type of whose items has been asked for, once each.
std::vector<ProviderPtr> X11Pasteboard::Impl::newly_finished() {
  // Runs under `mutex`. A provider backing several entries is done only when every entry it backs
  // is all asked; e.g. provider P behind entries 0 and 1 that both promise one type is returned
  // once, after both have been asked.
  std::vector<ProviderPtr> out;
  for (const Entry& e : entries) {
    const ProviderPtr& p = e.item.provider;
    if (!p || e.finished || std::find(out.begin(), out.end(), p) != out.end()) continue;
    const bool done = std::all_of(entries.begin(), entries.end(), [&](const Entry& other) {
      return other.item.provider != p || other.all_asked();
    });
    if (done) out.push_back(p);
  }
  // Marking every entry of a returned provider keeps it from being returned, or told "finished",
  // again.
  for (Entry& e : entries)
    if (std::find(out.begin(), out.end(), e.item.provider) != out.end()) e.finished = true;
  return out;
}

int64_t X11Pasteboard::Impl::clear() {
  // Taken outside the mutex, since it may wait up to kPatience.
  const xcb_timestamp_t time = server_time();
  std::vector<ProviderPtr> released;
  uint64_t mine;
  int64_t count;
  {
    std::lock_guard lock(mutex);
    released = take_contents();
    mine = generation;
    // Owned before the server is told, so requests that arrive right after the set are answered
    // from the new, empty contents.
    owned = true;
    own_time = time;
    count = ++change_count;
    targets_read.reset();
  }
  xcb_set_selection_owner(c.get(), window, clipboard, time);
  // Refused only for a time older than the current owner's: nothing written here would show.
  if (!still_owner()) {
    std::lock_guard lock(mutex);
    // A later clear or loss raised the generation; the ownership state then belongs to that change
    // and is left alone.
    if (generation == mine) owned = false;
  }
  // Providers hear "finished" only after the lock is released and the new ownership is settled.
  send_finished(released);
  return count;
}

bool X11Pasteboard::Impl::write(std::vector<PasteboardItem> items) {
  // Every target the items offer, interned now: answering a request then asks the server nothing.
  std::vector<std::string> offered;
  for (const auto& item : items)
    for (const auto& type : declared_types(item))
      for (const auto& form : targets_for_type(type))
        offered.push_back(form.target);
  names.atoms(offered);
  std::lock_guard lock(mutex);
  // The items are moved in with nothing provided or asked yet.
  if (!owned) return false;  // writing follows clearContents, as on the platform
  for (auto& item : items)
    entries.push_back(Entry{std::move(item), {}, {}, false});
  return true;
}

// Asks the item's provider for `type` (main thread) and keeps the answer for later readers.
std::optional<Bytes> X11Pasteboard::Impl::provide(uint64_t contents, size_t index,
                                                  const std::string& type) {
  // The provider is called without the lock, so a slow provider does not block other threads and
  // one that calls back into the pasteboard does not deadlock on the non-recursive mutex.
  ProviderPtr provider;
  {
    std::lock_guard lock(mutex);
    if (contents != generation || index >= entries.size()) return std::nullopt;
    const Entry& e = entries[index];
    if (auto known = e.known(type)) return known;
    if (!e.promises(type)) return std::nullopt;
    provider = e.item.provider;
  }
  std::optional<Bytes> data = provider->provide_data(type);
  std::vector<ProviderPtr> finished;
  {
    std::lock_guard lock(mutex);
    // The contents may have been replaced while the provider ran; then nothing is recorded, but
    // its answer still goes back to the caller.
    if (contents == generation && index < entries.size() &&
        entries[index].item.provider == provider) {
      Entry& e = entries[index];
      // The type counts as asked even when the provider gave nothing, so a provider that declines
      // can still finish.
      e.asked.insert(type);
      if (data) e.provided[type] = *data;
      finished = newly_finished();
    }
  }
  send_finished(finished);
  return data;
}

// A reader off the main thread waits for the main run loop to ask the provider, at most
// kPatience.
std::optional<Bytes> X11Pasteboard::Impl::provide_on_main(uint64_t contents, size_t index,
                                                          const std::string& type) {
  // Shared by the waiter and the main-thread task, so either may outlive the other.
  struct Wait {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool abandoned = false;
    std::optional<Bytes> data;
  };
  auto wait = std::make_shared<Wait>();
  std::weak_ptr<Impl> weak = weak_from_this();
  dispatch_async_main([weak, wait, contents, index, type] {
    {
      std::lock_guard lock(wait->mutex);
      // A waiter that has given up no longer needs the answer, so the provider is not asked.
      if (wait->abandoned) return;
    }
    std::optional<Bytes> data;
    // Once the pasteboard is gone the answer is empty.
    if (auto self = weak.lock()) data = self->provide(contents, index, type);
    std::lock_guard lock(wait->mutex);
    wait->data = std::move(data);
    wait->done = true;
    wait->answered.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  // item_data sends main-thread callers to provide instead, since this wait would block the run
  // loop that must run the task.
  if (!wait->answered.wait_for(lock, kPatience, [&] { return wait->done; })) {
    // Set while still holding wait->mutex, so the task sees it before asking, or its answer is
    // discarded.
    wait->abandoned = true;
    return std::nullopt;
  }
  return std::move(wait->data);
}

// ---- answering other clients ----

void X11Pasteboard::Impl::on_request(const xcb_selection_request_event_t& e) {
  bool mine;
  xcb_timestamp_t time;
  {
    std::lock_guard lock(mutex);
    // A snapshot: ownership may change before the answer goes out, which the generation checks
    // below catch.
    mine = owned;
    time = own_time;
  }
  if (e.selection != clipboard || !mine) return transfers->answer(e, std::nullopt);
  if (e.target == targets) return transfers->answer(e, targets_answer());
  if (e.target == timestamp) {
    // Without a server time for the taking there is no timestamp to give.
    if (time == XCB_CURRENT_TIME) return transfers->answer(e, std::nullopt);
    // The time's four bytes in the local byte order, as format-32 data.
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(&time), sizeof time);
    return transfers->answer(e, SelectionAnswer{XCB_ATOM_INTEGER, 32, std::move(bytes)});
  }
  const std::string target = names.name(e.target);
  const auto type = type_for_target(target);
  // The target must map to a type and be one of that type's forms, or the request gets no answer
  // data.
  if (!type) return transfers->answer(e, std::nullopt);
  const auto forms = targets_for_type(*type);
  auto form = std::find_if(forms.begin(), forms.end(),
                           [&](const TargetForm& f) { return f.target == target; });
  if (form == forms.end()) return transfers->answer(e, std::nullopt);

  std::optional<Bytes> known;
  std::optional<size_t> from_provider;
  uint64_t contents;
  {
    std::lock_guard lock(mutex);
    // Ownership may have been lost since the snapshot above.
    if (!owned) return transfers->answer(e, std::nullopt);
    contents = generation;
    // The first entry that has the type or promises it wins: if entry 0 promises it and entry 1
    // holds its data, entry 0's provider is asked.
    for (size_t i = 0; i < entries.size() && !known && !from_provider; ++i) {
      if ((known = entries[i].known(*type))) break;
      if (entries[i].promises(*type)) from_provider = i;
    }
  }
  if (known) return transfers->answer(e, encoded(*known, form->encoding, e.target));
  if (from_provider)
    return answer_from_provider(e, contents, *from_provider, *type, form->encoding);
  transfers->answer(e, std::nullopt);
}

// The provider is asked on the main run loop; whichever comes first, its answer or kPatience,
// answers the request, on the connection thread.
void X11Pasteboard::Impl::answer_from_provider(const xcb_selection_request_event_t& e,
                                               uint64_t contents, size_t index,
                                               const std::string& type, TargetEncoding encoding) {
  // Shared by the main-thread task and the timeout; the first reply to run on the connection
  // thread sets it and the other does nothing.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Impl> weak = weak_from_this();
  // Holds no reference to the pasteboard: the timeouts thread runs it too. The session outlives
  // the facade, and the facade stops the timeouts before it goes.
  auto reply = [events = &s.events, weak, answered, e](std::optional<SelectionAnswer> answer) {
    events->post([weak, answered, e, answer = std::move(answer)] {
      auto self = weak.lock();
      if (self && !answered->exchange(true)) self->transfers->answer(e, answer);
    });
  };
  dispatch_async_main([weak, answered, reply, e, contents, index, type, encoding] {
    if (answered->load()) return;  // refused already: the reader has gone on
    std::optional<SelectionAnswer> answer;
    {
      auto self = weak.lock();
      if (!self) return;
      if (auto data = self->provide(contents, index, type))
        answer = self->encoded(*data, encoding, e.target);
    }
    reply(std::move(answer));
  });
  // If the provider has answered first, this reply finds `answered` set and sends nothing.
  timeouts.at(std::chrono::steady_clock::now() + kPatience, [reply] { reply(std::nullopt); });
}

// TARGETS and TIMESTAMP come first; each item's forms follow once each, in item order, and names
// that resolve to no atom are left out.
SelectionAnswer X11Pasteboard::Impl::targets_answer() {
  std::vector<std::string> offered;
  {
    std::lock_guard lock(mutex);
    for (const Entry& e : entries)
      for (const auto& type : declared_types(e.item))
        for (const auto& form : targets_for_type(type))
          if (std::find(offered.begin(), offered.end(), form.target) == offered.end())
            offered.push_back(form.target);
  }
  std::vector<xcb_atom_t> atoms = {targets, timestamp};
  for (xcb_atom_t atom : names.atoms(offered))
    if (atom != XCB_NONE) atoms.push_back(atom);
  // Atoms in the local byte order, as format-32 data.
  auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(atoms.data()),
                                             atoms.size() * sizeof(xcb_atom_t));
  return SelectionAnswer{XCB_ATOM_ATOM, 32, std::move(bytes)};
}

SelectionAnswer X11Pasteboard::Impl::encoded(const Bytes& data, TargetEncoding encoding,
                                             xcb_atom_t target) {
  SelectionAnswer answer;
  if (encoding == TargetEncoding::Latin1) {
    // The UTF-8 data is converted to Latin-1 and typed STRING.
    answer.type = XCB_ATOM_STRING;
    answer.bytes = std::make_shared<std::string>(latin1_from_utf8(view_of(data)));
    return answer;
  }
  // TEXT leaves the encoding to the owner: UTF-8 here.
  answer.type = target == text ? utf8_string : target;
  // Other encodings send the stored bytes unchanged, typed as the requested target.
  answer.bytes = std::make_shared<std::string>(view_of(data));
  return answer;
}

void X11Pasteboard::Impl::on_selection_clear(const xcb_selection_clear_event_t& e) {
  // Other selections and clears that come after ownership is already gone change nothing.
  if (e.selection != clipboard) return;
  xcb_timestamp_t mine;
  {
    std::lock_guard lock(mutex);
    if (!owned) return;
    mine = own_time;
  }
  // The time is the new owner's: one older than this process's latest taking is about an
  // ownership that has already been replaced.
  if (mine != XCB_CURRENT_TIME && e.time < mine) return;
  // An equal time cannot tell an old loss from the current taking, so the server is asked.
  if (mine != XCB_CURRENT_TIME && e.time == mine && still_owner()) return;
  std::vector<ProviderPtr> released;
  {
    std::lock_guard lock(mutex);
    // The lock was released for the round trip; a clear that has taken the selection again since
    // then changes own_time and keeps its contents.
    if (!owned || own_time != mine) return;
    owned = false;
    released = take_contents();
    // With XFixes, the new owner's change is counted by on_owner_change instead.
    if (!xfixes) ++change_count;
  }
  send_finished(released);
}

void X11Pasteboard::Impl::on_owner_change(const xcb_xfixes_selection_notify_event_t& e) {
  // This window's own takings are counted by clear.
  if (e.selection != clipboard || e.owner == window) return;
  // A new owner carries its own timestamp; a destroyed window or closed client carries only the
  // event's time.
  const xcb_timestamp_t time = e.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                                   ? e.selection_timestamp
                                   : e.timestamp;
  std::lock_guard lock(mutex);
  // Changes from before this process last took the selection are counted by that taking.
  if (own_time != XCB_CURRENT_TIME && time < own_time) return;
  ++change_count;
  // The cached TARGETS belong to the previous owner.
  targets_read.reset();
}

void X11Pasteboard::Impl::on_property_notify(const xcb_property_notify_event_t& e) {
  // PropertyNotify on other windows belongs to INCR transfers to requestors.
  if (e.window != window) return transfers->on_property_notify(e);
  if (e.atom == timestamp_property) {
    std::lock_guard lock(time_mutex);
    // Wakes server_time with the server's time of the append.
    last_time = e.time;
    ++time_events;
    time_seen.notify_all();
    return;
  }
  // The rest are the read properties, where other owners' answers arrive.
  reader->on_property_notify(e);
}

// ---- reading ----

std::optional<std::vector<std::string>> X11Pasteboard::Impl::foreign_targets() {
  int64_t count;
  {
    std::lock_guard lock(mutex);
    count = change_count;
    // The cache holds only while no change has been counted since it was read.
    if (targets_read && targets_read->first == count) return targets_read->second;
  }
  // Read without the lock, since it may wait up to kPatience.
  auto data = reader->read(targets, kPatience);
  if (!data || data->format != 32) return std::nullopt;
  // Only whole 32-bit atoms are taken, at most kMostTargets: a 4100-byte reply gives 1025 atoms,
  // cut to 1024.
  std::vector<xcb_atom_t> atoms(std::min(data->bytes.size() / 4, kMostTargets));
  std::memcpy(atoms.data(), data->bytes.data(), atoms.size() * 4);
  std::vector<std::string> list = names.names(atoms);
  std::lock_guard lock(mutex);
  // A change counted during the read means the list may be stale, so it is returned but not
  // cached.
  if (change_count == count) targets_read.emplace(count, list);
  return list;
}

std::vector<std::string> X11Pasteboard::Impl::foreign_types() {
  std::vector<std::string> types;
  // A failed read gives no types; targets that map to no type are dropped, and a type reached from
  // several targets is listed once.
  for (const auto& target : foreign_targets().value_or(std::vector<std::string>{}))
    if (auto type = type_for_target(target);
        type && std::find(types.begin(), types.end(), *type) == types.end())
      types.push_back(*type);
  return types;
}

std::optional<Bytes> X11Pasteboard::Impl::foreign_data(const std::string& type) {
  auto offered = foreign_targets();
  if (!offered) return std::nullopt;
  // Chooses which of the owner's targets to convert for the type; none suitable means no data.
  auto form = target_to_read(type, *offered);
  if (!form) return std::nullopt;
  auto data = reader->read(names.atom(form->target), kPatience);
  if (!data) return std::nullopt;
  // Only string data is converted; every other type is returned as the owner sent it.
  if (type != kNSPasteboardTypeString) return bytes_of(data->bytes);
  // The owner says in the property's type how it encoded text (for TEXT it chooses).
  switch (encoding_of_reply(names.name(data->type))) {
    case TargetEncoding::Latin1:
      return bytes_of(utf8_from_latin1(data->bytes));
    case TargetEncoding::CompoundText:
      return bytes_of(utf8_from_text(TextEncoding::CompoundText, data->bytes));
    case TargetEncoding::Raw:
      break;
  }
  // Raw replies are taken as they are.
  return bytes_of(data->bytes);
}

std::vector<std::vector<std::string>> X11Pasteboard::Impl::item_types() {
  {
    std::lock_guard lock(mutex);
    // Owned contents give one list per entry, even an entry that declares no types.
    if (owned) {
      std::vector<std::vector<std::string>> out;
      for (const Entry& e : entries)
        out.push_back(declared_types(e.item));
      return out;
    }
  }
  auto types = foreign_types();
  if (types.empty()) return {};
  // Another owner's contents are one item, or none when it offers no known type.
  return {std::move(types)};
}

// This process's items answer from here, as AppKit asks a provider of the reading process
// directly; another owner's contents are one item.
std::optional<Bytes> X11Pasteboard::Impl::item_data(size_t index, const std::string& type) {
  uint64_t contents = 0;
  bool foreign;
  {
    std::lock_guard lock(mutex);
    foreign = !owned;
    // Another owner's contents have only index 0.
    if (foreign && index != 0) return std::nullopt;
  }
  // Read outside the lock, since it waits on the other owner.
  if (foreign) return foreign_data(type);
  {
    std::lock_guard lock(mutex);
    // The lock was released, so ownership and the entries are checked again.
    if (!owned || index >= entries.size()) return std::nullopt;
    const Entry& e = entries[index];
    if (auto known = e.known(type)) return known;
    if (!e.promises(type)) return std::nullopt;
    contents = generation;
  }
  // The provider is asked directly on the main thread, and through the main run loop from any
  // other.
  if (is_main_thread()) return provide(contents, index, type);
  return provide_on_main(contents, index, type);
}

std::optional<Bytes> X11Pasteboard::Impl::data(const std::string& type) {
  size_t count;
  {
    std::lock_guard lock(mutex);
    // A snapshot; item_data checks the index again, so contents that shrink meanwhile give nothing
    // rather than a bad index.
    count = owned ? entries.size() : 1;
  }
  for (size_t i = 0; i < count; ++i)
    if (auto found = item_data(i, type)) return found;
  return std::nullopt;
}

// ---- the facade ----

X11Pasteboard::X11Pasteboard(Session& session) : impl_(std::make_shared<Impl>(session)) {
  impl_->start();
}

X11Pasteboard::~X11Pasteboard() {
  impl_->stop();
}

int64_t X11Pasteboard::ns_pasteboard_change_count() {
  std::lock_guard lock(impl_->mutex);
  return impl_->change_count;
}

int64_t X11Pasteboard::ns_pasteboard_clear_contents() {
  return impl_->clear();
}

// X has no other hosts to keep the contents from.
int64_t X11Pasteboard::ns_pasteboard_prepare_for_new_contents_with_options(uint64_t) {
  return impl_->clear();
}

bool X11Pasteboard::ns_pasteboard_write_objects(std::vector<PasteboardItem> items) {
  return impl_->write(std::move(items));
}

std::vector<PasteboardItemCopy> X11Pasteboard::ns_pasteboard_pasteboard_items() {
  std::vector<PasteboardItemCopy> out;
  const auto types = impl_->item_types();
  for (size_t i = 0; i < types.size(); ++i) {
    PasteboardItemCopy copy;
    copy.types = types[i];
    for (const auto& type : types[i])
      if (auto data = impl_->item_data(i, type)) copy.data[type] = std::move(*data);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<std::vector<std::string>> X11Pasteboard::ns_pasteboard_item_types() {
  return impl_->item_types();
}

std::optional<Bytes> X11Pasteboard::ns_pasteboard_item_data_for_type(size_t index,
                                                                     const std::string& type) {
  return impl_->item_data(index, type);
}

std::optional<Bytes> X11Pasteboard::ns_pasteboard_data_for_type(const std::string& type) {
  return impl_->data(type);
}

std::optional<std::string> X11Pasteboard::ns_pasteboard_string_for_type(const std::string& type) {
  auto data = impl_->data(type);
  if (!data) return std::nullopt;
  // The bytes are copied as they are, with no decoding.
  return std::string(data->begin(), data->end());
}

bool X11Pasteboard::ns_pasteboard_set_string(const std::string& text, const std::string& type) {
  PasteboardItem item;
  item.data[type] = bytes_of(text);
  // One item with data and no provider; write refuses it unless a clear has made this process the
  // owner.
  return impl_->write({std::move(item)});
}

}  // namespace platform::x11
