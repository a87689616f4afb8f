/*
 * Answers the platform layer's window-server queries from the backend's X state. Calls that read
 * windows take one snapshot of the window table each and answer from it, so a call sees one
 * consistent table even while the table changes; display calls read the monitor list. The one call
 * that changes anything, adding windows to spaces, sends the window manager a root client message
 * as a pager would and does not wait for it. The calls that check a connection id refuse one that
 * is not positive.
 */
#include "platform/x11/window_server.h"

#include <xcb/res.h>

#include <algorithm>

#include "platform/window_list.h"

namespace platform::x11 {

namespace {

// The spaces a window is on: every desktop for a sticky window, its desktop, or none.
std::vector<SpaceId> spaces_of(const ListedWindow& w, const DesktopState& desktop) {
  const WindowRecord& r = w.record;
  std::vector<SpaceId> out;
  if (r.sticky()) {
    // A sticky window is on one space per desktop: with 4 desktops, it is on the spaces of
    // desktops 0 to 3. A window that has no desktop and is not sticky is on no space.
    for (uint32_t d = 0; d < desktop.desktops; ++d)
      out.push_back(space_of_desktop(d));
  } else if (r.desktop) {
    out.push_back(space_of_desktop(*r.desktop));
  }
  return out;
}

std::vector<WindowListEntry> list_entries(const TableSnapshot& snapshot) {
  std::vector<WindowListEntry> entries;
  entries.reserve(snapshot.windows.size());
  for (const ListedWindow& w : snapshot.windows)
    entries.push_back(WindowListEntry{w.record.id, w.level, w.on_screen});
  return entries;
}

std::vector<DisplayId> first_ids(const std::vector<Monitor>& monitors, uint32_t max) {
  std::vector<DisplayId> out;
  // Answers at most max ids, in monitor order; max 0 gives an empty list.
  for (const Monitor& m : monitors)
    if (out.size() < max) out.push_back(m.id);
  return out;
}

}  // namespace

// ---- window lists ----

std::optional<std::vector<WindowId>> X11WindowServer::cg_window_list_create(uint32_t options,
                                                                            WindowId relative_to) {
  auto snapshot = s_.windows.snapshot();
  return select_window_list(options, relative_to, list_entries(*snapshot));
}

std::optional<std::vector<Dictionary>> X11WindowServer::cg_window_list_copy_window_info(
    uint32_t options, WindowId relative_to) {
  auto snapshot = s_.windows.snapshot();
  std::vector<Dictionary> out;
  // The lists that name no window need no selection: the windows in order, on screen or all.
  namespace o = window_list_option;
  // Without a window to be relative to, the snapshot is already in answer order, so the filters
  // apply directly; kExcludeDesktopElements drops every window at kDesktopIcon level or below.
  if (!(options & (o::kOnScreenAboveWindow | o::kOnScreenBelowWindow | o::kIncludingWindow))) {
    out.reserve(snapshot->windows.size());
    for (const ListedWindow& w : snapshot->windows) {
      if ((options & o::kOnScreenOnly) && !w.on_screen) continue;
      if ((options & o::kExcludeDesktopElements) && w.level <= window_level::kDesktopIcon) continue;
      out.push_back(w.description);
    }
    return out;
  }
  // select_window_list sees only this snapshot's entries, and the ids it answers are looked up in
  // the same snapshot.
  for (WindowId id : select_window_list(options, relative_to, list_entries(*snapshot)))
    out.push_back(snapshot->find(id)->description);
  return out;
}

std::optional<std::vector<Dictionary>>
X11WindowServer::cg_window_list_create_description_from_array(
    const std::vector<WindowId>& windows) {
  auto snapshot = s_.windows.snapshot();
  std::vector<Dictionary> out;
  // Ids that are not listed are skipped; the rest keep the order they were asked in.
  for (WindowId id : windows)
    if (const ListedWindow* w = snapshot->find(id)) out.push_back(w->description);
  return out;
}

// ---- displays ----

DisplayId X11WindowServer::cg_main_display_id() {
  return s_.displays.primary().id;
}

Rect X11WindowServer::cg_display_bounds(DisplayId display) {
  auto m = s_.displays.find(display);
  return m ? m->frame : Rect{};
}

CgResult<std::vector<DisplayId>> X11WindowServer::cg_get_displays_with_point(Point point,
                                                                             uint32_t max) {
  std::vector<DisplayId> out;
  // Monitors may overlap, so a point can lie on more than one; the list stops at max.
  for (const Monitor& m : s_.displays.monitors())
    if (m.frame.contains(point) && out.size() < max) out.push_back(m.id);
  return out;
}

CgResult<std::vector<DisplayId>> X11WindowServer::cg_get_online_display_list(uint32_t max) {
  return first_ids(s_.displays.monitors(), max);
}

CgResult<std::vector<DisplayId>> X11WindowServer::cg_get_active_display_list(uint32_t max) {
  // Every monitor counts as both online and active, so this gives the same answer as the online
  // list.
  return first_ids(s_.displays.monitors(), max);
}

std::optional<std::string> X11WindowServer::cg_display_create_uuid_from_display_id(
    DisplayId display) {
  auto m = s_.displays.find(display);
  if (!m) return std::nullopt;
  return m->uuid;
}

// X has no capture permission: a stream of a display that exists can always be made.
bool X11WindowServer::cg_display_stream_create(DisplayId display, uint32_t width, uint32_t height,
                                               uint32_t) {
  // A zero width or height is refused; the last parameter is not read.
  return width > 0 && height > 0 && s_.displays.find(display).has_value();
}

// ---- private window calls ----

namespace {

// The window a private call names, or the call's error: a connection that is no client, a
// window the window server does not list.
template <class F>
auto with_window(const WindowTable& table, ConnectionId cid, WindowId window, F&& answer)
    -> decltype(answer(std::declval<const ListedWindow&>())) {
  // The connection is checked before the window, so a non-positive cid gets InvalidConnection even
  // for an unknown window. The snapshot stays alive until answer returns, which keeps the
  // ListedWindow reference valid during the call.
  if (cid <= 0) return CgError::InvalidConnection;
  auto snapshot = table.snapshot();
  const ListedWindow* w = snapshot->find(window);
  if (!w) return CgError::IllegalArgument;
  return answer(*w);
}

}  // namespace

CgResult<Rect> X11WindowServer::cgs_get_window_bounds(ConnectionId cid, WindowId window) {
  return with_window(s_.windows, cid, window,
                     [](const ListedWindow& w) -> CgResult<Rect> { return w.bounds; });
}

CgResult<WindowLevel> X11WindowServer::cgs_get_window_level(ConnectionId cid, WindowId window) {
  return with_window(s_.windows, cid, window,
                     [](const ListedWindow& w) -> CgResult<WindowLevel> { return w.level; });
}

CgResult<Value> X11WindowServer::cgs_copy_window_property(ConnectionId cid, WindowId window,
                                                          std::string_view name) {
  return with_window(s_.windows, cid, window, [&](const ListedWindow& w) -> CgResult<Value> {
    // Only the title property is answered and any other name fails; a window with neither name
    // property answers an empty title.
    if (name != window_key::kCGSWindowTitle) return CgError::Failure;
    return Value(w.record.name());
  });
}

CgResult<ConnectionId> X11WindowServer::cgs_get_window_owner(ConnectionId cid, WindowId window) {
  return with_window(s_.windows, cid, window, [&](const ListedWindow& w) -> CgResult<ConnectionId> {
    return s_.connection->client_of(w.record.id);
  });
}

// The pid of a client: from the windows it lists, else from X-Resource.
CgResult<Pid> X11WindowServer::cgs_connection_get_pid(ConnectionId owner) {
  // The first listed window in table order that belongs to this client and has a known pid
  // answers; X-Resource is asked only when no such window exists.
  if (owner <= 0) return CgError::IllegalArgument;
  Connection& c = *s_.connection;
  auto snapshot = s_.windows.snapshot();
  for (const ListedWindow& w : snapshot->windows)
    if (c.client_of(w.record.id) == owner && w.record.pid > 0) return w.record.pid;
  auto base = c.resource_base_of(owner);
  // Without the client's resource base or the X-Resource extension there is no way to ask, so the
  // call fails.
  if (!base || !c.extension(Extension::Res).present) return CgError::IllegalArgument;
  xcb_res_client_id_spec_t spec{*base, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_res_query_client_ids_reply_t> r(
      xcb_res_query_client_ids_reply(c.get(), xcb_res_query_client_ids(c.get(), 1, &spec), &error));
  // Any error is freed at once; only a missing reply decides failure.
  std::free(error);
  if (!r) return CgError::IllegalArgument;
  for (auto ids = xcb_res_query_client_ids_ids_iterator(r.get()); ids.rem;
       xcb_res_client_id_value_next(&ids)) {
    // The first entry that carries the local client pid and has at least one value answers, and
    // its first value is the pid.
    if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
        xcb_res_client_id_value_value_length(ids.data) >= 1)
      return static_cast<Pid>(*xcb_res_client_id_value_value(ids.data));
  }
  return CgError::IllegalArgument;
}

// ---- spaces ----

std::optional<std::vector<SpaceId>> X11WindowServer::cgs_copy_spaces_for_windows(
    ConnectionId cid, uint32_t mask, const std::vector<WindowId>& windows) {
  if (cid <= 0) return std::nullopt;
  auto snapshot = s_.windows.snapshot();
  const auto& desktop = snapshot->desktop;
  std::optional<SpaceId> current;
  // When the current desktop is unknown, current stays empty and every space counts as another
  // one, so kIncludesCurrent then selects nothing.
  if (desktop.current_desktop) current = space_of_desktop(*desktop.current_desktop);
  std::vector<SpaceId> out;
  for (WindowId id : windows) {
    const ListedWindow* w = snapshot->find(id);
    if (!w) continue;
    for (SpaceId space : spaces_of(*w, desktop)) {
      const bool is_current = space == current;
      bool wanted =
          is_current ? (mask & space_mask::kIncludesCurrent) : (mask & space_mask::kIncludesOthers);
      // kVisible narrows the answer to the current space whatever the other bits say, but the
      // current space still needs kIncludesCurrent.
      if ((mask & space_mask::kVisible) && !is_current) wanted = false;
      // Duplicates are dropped by a linear search, so each space appears once, in the order it is
      // first met: two sticky windows on three desktops give three spaces.
      if (wanted && std::find(out.begin(), out.end(), space) == out.end()) out.push_back(space);
    }
  }
  return out;
}

// Every desktop is a user space.
int32_t X11WindowServer::cgs_space_get_type(ConnectionId, SpaceId) {
  return space_type::kUser;
}

// EWMH desktops span every monitor: each shows the current desktop.
SpaceId X11WindowServer::cgs_managed_display_get_current_space(ConnectionId,
                                                               std::string_view display_uuid) {
  // The uuid only has to name a known monitor, since every monitor shows the same desktop; an
  // unknown uuid, or no current desktop, answers 0.
  bool known = false;
  for (const Monitor& m : s_.displays.monitors())
    known = known || m.uuid == display_uuid;
  auto current = s_.windows.snapshot()->desktop.current_desktop;
  if (!known || !current) return 0;
  return space_of_desktop(*current);
}

// A window joins a space by moving to its desktop (the window manager is asked, as a pager
// asks it).
void X11WindowServer::cgs_add_windows_to_spaces(ConnectionId cid,
                                                const std::vector<WindowId>& windows,
                                                const std::vector<SpaceId>& spaces) {
  if (cid <= 0) return;
  auto snapshot = s_.windows.snapshot();
  // Only the first space from 1 to the desktop count is used and the others are ignored; it is
  // sent as desktop index target - 1, so space 1 moves windows to desktop 0.
  auto target = std::find_if(spaces.begin(), spaces.end(),
                             [&](SpaceId s) { return s >= 1 && s <= snapshot->desktop.desktops; });
  if (target == spaces.end()) return;
  constexpr uint32_t kSourcePager = 2;
  for (WindowId id : windows) {
    const ListedWindow* w = snapshot->find(id);
    // Windows that are not listed or not managed get no message; the request goes only to windows
    // the window manager manages.
    if (!w || !w->record.managed) continue;
    s_.connection->send_root_message(id, s_.connection->atom(Atom::_NET_WM_DESKTOP),
                                     {static_cast<uint32_t>(*target - 1), kSourcePager, 0, 0, 0});
  }
}

// An X window is on one desktop or on all of them: it leaves a space only by joining another,
// so there is nothing to do here.
void X11WindowServer::cgs_remove_windows_from_spaces(ConnectionId, const std::vector<WindowId>&,
                                                     const std::vector<SpaceId>&) {}

std::optional<SlsWindowQuery> X11WindowServer::sls_window_query_windows(
    ConnectionId cid, const std::vector<WindowId>& windows, uint32_t) {
  if (cid <= 0) return std::nullopt;
  auto snapshot = s_.windows.snapshot();
  SlsWindowQuery query;
  // Windows not in the snapshot are left out, so the result can be shorter than the request; the
  // last parameter is not read.
  for (WindowId id : windows)
    if (const ListedWindow* w = snapshot->find(id))
      query.windows.push_back(
          SlsWindowRecord{id, w->record.transient_for, w->level, w->record.pid});
  return query;
}

}  // namespace platform::x11
