// The AppKit, workspace, pasteboard and system side of the simulated desktop.
#include <algorithm>
#include <cmath>

#include "platform/run_loop.h"
#include "platform/sim/desktop.h"
#include "platform/sim/desktop_state.h"

namespace platform::sim {

// ---- this process's windows ----

std::optional<WindowId> Desktop::create_window(const Caller& caller, Rect content_rect,
                                               uint64_t style_mask) {
  // Takes the lock for the whole call; creating the application entry, picking the id and adding
  // the window all happen under it.
  std::lock_guard lock(mutex_);
  State& s = *state_;
  s.ensure_app(caller.pid);
  WindowSpec w;
  // Ids come from a counter that only grows here, so a closed window's id is not handed out again
  // by this method.
  w.id = s.next_window_id++;
  w.pid = caller.pid;
  w.owner_name = caller.name;
  w.bounds = content_rect;
  // A new window starts ordered out and is not shown until order_own_window orders it in.
  w.ordered_in = false;
  w.created_by_system = true;
  w.style_mask = style_mask;
  // A new window lives on the current space of the display it opens on.
  const DisplaySpec* display = &s.spec.displays.front();
  // The last display whose frame contains the origin wins. For example, with displays at x 0 to
  // 1440 and 1440 to 3360, an origin at (2000, 100) picks the second display.
  for (const auto& d : s.spec.displays)
    if (d.frame.contains(content_rect.origin)) display = &d;
  w.spaces = {display->current_space};
  // Called only for its effect on the caller's entry; the connection it answers is not used here.
  s.connection_for(caller.pid);
  s.spec.windows.push_back(std::move(w));
  s.layout_changed();
  // The id is read back from the vector because `w` was moved into it.
  return s.spec.windows.back().id;
}

bool Desktop::change_own_window(const Caller& caller, WindowId id,
                                const std::function<void(WindowSpec&)>& change) {
  std::lock_guard lock(mutex_);
  WindowSpec* w = state_->find_window(id);
  if (!w || w->pid != caller.pid) return false;
  bool was_closed = w->closed;
  change(*w);
  // The id and pid are put back after `change`, so the callback can neither renumber the window
  // nor hand it to another process.
  w->id = id;
  w->pid = caller.pid;
  // The layout is marked changed only when the closed flag flips; moves and other edits made
  // through `change` do not mark it.
  if (w->closed != was_closed) state_->layout_changed();
  return true;
}

std::optional<WindowSpec> Desktop::own_window(const Caller& caller, WindowId id) const {
  std::lock_guard lock(mutex_);
  const WindowSpec* w = state_->find_window(id);
  if (!w || w->pid != caller.pid) return std::nullopt;
  return *w;
}

std::vector<WindowId> Desktop::own_windows(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  for (const auto& w : state_->spec.windows)
    if (w.pid == caller.pid && !w.closed) out.push_back(w.id);
  return out;
}

bool Desktop::order_own_window(const Caller& caller, WindowId id, WindowOrdering ordering,
                               WindowId relative_to, bool make_key) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  WindowSpec* w = s.find_window(id);
  if (!w || w->pid != caller.pid) return false;
  // Ordering out keeps the window's place in the stacking order and leaves the key window as it
  // is.
  if (ordering == WindowOrdering::Out) {
    w->ordered_in = false;
    return true;
  }
  w->ordered_in = true;
  // Indexing the map creates a process entry when the caller has none.
  if (make_key) s.processes[caller.pid].key_window = id;
  auto& windows = s.spec.windows;
  const WindowSpec* other = relative_to ? s.find_window(relative_to) : nullptr;
  // A missing relative window, or the window itself, means ordering within its own level rather
  // than against another window.
  if (!other || other->id == id) {
    if (ordering == WindowOrdering::Above) {
      s.raise(id);
    } else {
      // Behind every window of its level.
      auto it = std::find_if(windows.begin(), windows.end(),
                             [&](const WindowSpec& x) { return x.id == id; });
      WindowSpec moved = std::move(*it);
      windows.erase(it);
      // The window goes in before the first window of a lower level, so it ends last among its own
      // level. This assumes the vector runs front to back with levels falling. For example, with
      // levels [3, 0, 0, -1], a level-0 window lands just before the -1 window.
      auto pos = std::find_if(windows.begin(), windows.end(),
                              [&](const WindowSpec& x) { return x.level < moved.level; });
      windows.insert(pos, std::move(moved));
      s.layout_changed();
    }
    return true;
  }
  auto it =
      std::find_if(windows.begin(), windows.end(), [&](const WindowSpec& x) { return x.id == id; });
  // At this point relative_to names another existing window, so both searches find their windows.
  WindowSpec moved = std::move(*it);
  windows.erase(it);
  auto pos = std::find_if(windows.begin(), windows.end(),
                          [&](const WindowSpec& x) { return x.id == relative_to; });
  // Below steps past the relative window, and Above goes in front of it. The relative window's
  // level is not checked, so this can place a window among windows of another level.
  if (ordering == WindowOrdering::Below) ++pos;
  windows.insert(pos, std::move(moved));
  s.layout_changed();
  return true;
}

bool Desktop::close_own_window(const Caller& caller, WindowId id) {
  std::lock_guard lock(mutex_);
  WindowSpec* w = state_->find_window(id);
  if (!w || w->pid != caller.pid) return false;
  // Closed windows stay in the window list; own_windows and begin_window_drag skip them.
  w->closed = true;
  state_->layout_changed();
  w->ordered_in = false;
  auto& process = state_->processes[caller.pid];
  // Closing the key window leaves the process with no key window rather than choosing another.
  if (process.key_window == id) process.key_window = 0;
  return true;
}

bool Desktop::begin_window_drag(const Caller& caller, WindowId id, const Event& mouse_down) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  WindowSpec* w = s.find_window(id);
  if (!w || w->pid != caller.pid || w->closed) return false;
  // The left button, number 0, counts as held if any entry in `buttons` lists it.
  const bool held = std::any_of(s.buttons.begin(), s.buttons.end(),
                                [](const auto& entry) { return entry.second.count(0) != 0; });
  if (!held) return false;
  const Point at = mouse_down.location;
  // A press location that is not finite falls back to the current pointer.
  const Point anchor = std::isfinite(at.x) && std::isfinite(at.y) ? at : s.spec.pointer;
  // The drag keeps the anchor and the window's starting origin so later pointer moves can be
  // measured against them.
  s.window_drag = State::WindowDrag{id, anchor, w->bounds.origin};
  // A pointer that moved since the press: the window catches up at once.
  w->bounds.origin = Point{w->bounds.x() + s.spec.pointer.x - anchor.x,
                           w->bounds.y() + s.spec.pointer.y - anchor.y};
  return true;
}

std::optional<WindowId> Desktop::key_window(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  auto it = state_->processes.find(caller.pid);
  // A stored key window of 0 means none, and so does a process with no entry.
  if (it == state_->processes.end() || it->second.key_window == 0) return std::nullopt;
  return it->second.key_window;
}

void Desktop::set_activation_policy(const Caller& caller, int32_t policy) {
  std::lock_guard lock(mutex_);
  state_->ensure_app(caller.pid).activation_policy = policy;
}

void Desktop::finish_launching(const Caller& caller) {
  std::lock_guard lock(mutex_);
  state_->ensure_app(caller.pid);
  ++state_->processes[caller.pid].finish_launching_calls;
}

void Desktop::record_sent_event(const Caller& caller, const Event& event) {
  std::lock_guard lock(mutex_);
  state_->sent_events.push_back(SentEventRecord{caller.pid, event});
}

int32_t Desktop::activation_policy(const Caller& caller) const {
  std::lock_guard lock(mutex_);
  const ApplicationSpec* app = state_->find_app(caller.pid);
  // A process with no application entry reports the regular policy.
  return app ? app->activation_policy : activation_policy::kRegular;
}

void Desktop::set_cursor(const Caller& caller, const std::string& name) {
  std::lock_guard lock(mutex_);
  state_->processes[caller.pid].cursor = name;
}

std::optional<std::string> Desktop::cursor(Pid pid) const {
  std::lock_guard lock(mutex_);
  auto it = state_->processes.find(pid);
  // A pid with no process entry gives nullopt; otherwise the process's stored cursor is returned
  // as it is.
  return it == state_->processes.end() ? std::nullopt : it->second.cursor;
}

// ---- workspace ----

namespace {

RunningApplication running(const ApplicationSpec& app) {
  // Each result is a copy of the application's state at the time of the call.
  return RunningApplication{app.pid,       app.name,  app.bundle_identifier, app.activation_policy,
                            app.frontmost, app.hidden};
}

}  // namespace

std::vector<RunningApplication> Desktop::running_applications() const {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplication> out;
  for (const auto& app : state_->spec.applications)
    out.push_back(running(app));
  return out;
}

std::optional<RunningApplication> Desktop::running_application(Pid pid) const {
  std::lock_guard lock(mutex_);
  const ApplicationSpec* app = state_->find_app(pid);
  return app ? std::optional<RunningApplication>(running(*app)) : std::nullopt;
}

bool Desktop::open_url(const Caller&, const std::string& url) {
  std::lock_guard lock(mutex_);
  // Every URL is recorded, even one that is then rejected.
  state_->opened_urls.push_back(url);
  // Success only requires a colon: "scheme:rest" opens, and "plain" fails.
  return url.find(':') != std::string::npos;
}

OsResult<ProcessSerialNumber> Desktop::process_for_pid(Pid pid) const {
  std::lock_guard lock(mutex_);
  if (pid <= 0 || !state_->find_app(pid)) return kProcNotFound;
  // The serial number's high half is 0 and its low half is the pid; set_front_process reads it
  // back the same way.
  return ProcessSerialNumber{0, static_cast<uint32_t>(pid)};
}

OsStatus Desktop::set_front_process(const Caller& caller, const ProcessSerialNumber& psn,
                                    uint32_t options) {
  std::lock_guard lock(mutex_);
  State& s = *state_;
  Pid pid = static_cast<Pid>(psn.low);
  // The request is recorded before it is checked, so failed requests also appear in
  // front_process_requests.
  s.front_requests.push_back(FrontProcessRecord{caller.pid, pid, options});
  if (psn.high != 0 || !s.find_app(pid)) return kProcNotFound;
  for (auto& app : s.spec.applications)
    app.frontmost = app.pid == pid;
  // Its windows come forward: only the front one with kSetFrontProcessFrontWindowOnly.
  std::vector<WindowId> mine;
  // The window list runs front to back, so `mine` holds the application's on-screen windows in
  // stacking order.
  for (const auto& w : s.spec.windows)
    if (w.pid == pid && s.on_screen(w)) mine.push_back(w.id);
  if (options & kSetFrontProcessFrontWindowOnly) {
    if (!mine.empty()) s.raise(mine.front());
  } else {
    // Raising from back to front keeps their order. For [A, B, C], raising C, then B, then A
    // leaves A in front with B and C behind it.
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
      s.raise(*it);
  }
  return kNoErr;
}

// ---- pasteboard ----

namespace {

std::vector<std::shared_ptr<PasteboardDataProvider>> providers_of(
    const std::vector<PasteboardItem>& items) {
  std::vector<std::shared_ptr<PasteboardDataProvider>> out;
  for (const auto& item : items)
    if (item.provider) out.push_back(item.provider);
  return out;
}

// "finished" reaches the provider on the main thread, as the pasteboard service's message does.
void send_finished(std::vector<std::shared_ptr<PasteboardDataProvider>> providers) {
  // Each provider is told through the main queue, after the caller has released the lock.
  for (auto& provider : providers)
    dispatch_async_main([provider] { provider->finished(); });
}

}  // namespace

int64_t Desktop::pasteboard_change_count() const {
  std::lock_guard lock(mutex_);
  return state_->pasteboard.change_count;
}

int64_t Desktop::pasteboard_clear(const Caller& caller) {
  std::vector<std::shared_ptr<PasteboardDataProvider>> released;
  int64_t count = 0;
  {
    std::lock_guard lock(mutex_);
    auto& pb = state_->pasteboard;
    // Providers hear finished only once; a clear after all their types were answered sends nothing
    // more.
    if (!pb.finished_sent) released = providers_of(pb.items);
    pb.items.clear();
    pb.answered.clear();
    pb.finished_sent = false;
    // The clearing process becomes the owner, and only the owner may write items.
    pb.owner = caller.pid;
    count = ++pb.change_count;
  }
  send_finished(std::move(released));
  return count;
}

bool Desktop::pasteboard_write(const Caller& caller, std::vector<PasteboardItem> items) {
  std::lock_guard lock(mutex_);
  auto& pb = state_->pasteboard;
  if (pb.owner != caller.pid) return false;  // writing needs clearContents first
  for (auto& item : items) {
    pb.items.push_back(std::move(item));
    // `answered` is kept parallel to `items`, with one set of asked types per item.
    pb.answered.emplace_back();
  }
  return true;
}

std::optional<Bytes> Desktop::provide(size_t index, const std::string& type) {
  std::shared_ptr<PasteboardDataProvider> provider;
  {
    std::lock_guard lock(mutex_);
    auto& pb = state_->pasteboard;
    if (index >= pb.items.size()) return std::nullopt;
    const auto& item = pb.items[index];
    // Stored data is answered first; the provider is asked only for promised types that have no
    // stored data.
    if (auto it = item.data.find(type); it != item.data.end()) return it->second;
    if (std::find(item.provided_types.begin(), item.provided_types.end(), type) ==
        item.provided_types.end())
      return std::nullopt;
    provider = item.provider;
  }
  // The provider is called outside the lock, so its answer may call back into the desktop without
  // deadlocking.
  if (!provider) return std::nullopt;
  std::optional<Bytes> data = provider->provide_data(type);
  bool all_answered = false;
  {
    std::lock_guard lock(mutex_);
    auto& pb = state_->pasteboard;
    // The pasteboard may have been cleared or the provider dropped while unlocked; the answer
    // counts only if the same slot still holds the same provider.
    if (index < pb.items.size() && pb.items[index].provider == provider) {
      pb.answered[index].insert(type);
      // Once finished has been sent, all_answered stays false. For example, with two items
      // promising A and B, finished is sent only when both A and B have been asked.
      all_answered = !pb.finished_sent;
      for (size_t i = 0; i < pb.items.size(); ++i)
        for (const auto& t : pb.items[i].provided_types)
          if (!pb.answered[i].count(t)) all_answered = false;
      if (all_answered) pb.finished_sent = true;
    }
  }
  // Only the provider that just answered is told it has finished.
  if (all_answered) send_finished({provider});
  return data;
}

void Desktop::pasteboard_drop_provider(const std::shared_ptr<PasteboardDataProvider>& provider) {
  if (!provider) return;
  std::lock_guard lock(mutex_);
  auto& pb = state_->pasteboard;
  // Walking backwards means that erasing item i does not shift an item that is still to be
  // visited.
  for (size_t i = pb.items.size(); i-- > 0;) {
    auto& item = pb.items[i];
    if (item.provider != provider) continue;
    item.provider.reset();
    // Only promised types that have stored data survive the provider.
    std::erase_if(item.provided_types, [&](const std::string& t) { return !item.data.count(t); });
    // An item with no data left goes, and its answered slot goes with it to keep the two vectors
    // parallel.
    if (item.data.empty()) {
      pb.items.erase(pb.items.begin() + static_cast<std::ptrdiff_t>(i));
      pb.answered.erase(pb.answered.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

std::vector<PasteboardItemCopy> Desktop::pasteboard_items(const Caller&) {
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    count = state_->pasteboard.items.size();
  }
  std::vector<PasteboardItemCopy> out;
  // The lock is taken again for each item because provide releases it; an item list that has
  // shrunk ends the loop early.
  for (size_t i = 0; i < count; ++i) {
    std::vector<std::string> types;
    {
      std::lock_guard lock(mutex_);
      if (i >= state_->pasteboard.items.size()) break;
      const auto& item = state_->pasteboard.items[i];
      for (const auto& [type, data] : item.data)
        types.push_back(type);
      // Types with stored data come first, then promised types that have no stored data.
      for (const auto& type : item.provided_types)
        if (!item.data.count(type)) types.push_back(type);
    }
    PasteboardItemCopy copy;
    copy.types = types;
    for (const auto& type : types)
      if (auto data = provide(i, type)) copy.data[type] = std::move(*data);
    out.push_back(std::move(copy));
  }
  return out;
}

std::optional<Bytes> Desktop::pasteboard_data(const Caller&, const std::string& type) {
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    count = state_->pasteboard.items.size();
  }
  for (size_t i = 0; i < count; ++i)
    if (auto data = provide(i, type)) return data;
  return std::nullopt;
}

void Desktop::app_reads_pasteboard(const std::string& type,
                                   std::function<void(std::optional<Bytes>)> on_data) {
  // Providers answer on their process's main thread; so does this read.
  auto self = shared_from_this();
  dispatch_async_main([self, type, on_data = std::move(on_data)] {
    // The read uses an empty Caller, whose pid is 0.
    on_data(self->pasteboard_data(Caller{}, type));
  });
}

// ---- system ----

void Desktop::record_capture_request(const Caller&, const std::string& media_type) {
  std::lock_guard lock(mutex_);
  // Only the media type is recorded; the caller is not.
  state_->capture_requests.push_back(media_type);
}

}  // namespace platform::sim
