/*
 * Mirrors the X window tree and the properties of the windows it lists. nodes_ holds parent,
 * geometry and map state per window, records_ holds EWMH and ICCCM properties, and desktop_ holds
 * the root's desktop properties. Requests are batched in Rounds, which send everything first and
 * read the replies in order. finish_round chains a follow-up round, so property reads that a reply
 * asks for go out before the remaining replies are read. Event handlers only update nodes or mark
 * work (dirty_root_, dirty_properties_, to_adopt_, nodes_to_fetch_). settle() fetches that work,
 * completes ancestors and pids, then publish() swaps in a new snapshot under snapshot_mutex_ and
 * wakes wait_until callers.
 */
#include "platform/x11/window_table.h"

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>

#include "platform/x11/applications.h"
#include "platform/x11/text.h"

namespace platform::x11 {

namespace {

// Longest property reads, in 32-bit units.
constexpr uint32_t kTextLength = 16384;  // 64 KiB of title
// 1024 units are 4 KiB, used for every non-text property except the root's client list.
constexpr uint32_t kListLength = 1024;
// Upper bound for _NET_NUMBER_OF_DESKTOPS, since any client can write that root property.
constexpr uint32_t kMostDesktops = 1024;

// On the root, substructure notify reports create, destroy, map, configure, reparent and circulate
// for its children; property change reports the root atoms.
constexpr uint32_t kFollowedRoot =
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// Listed windows report their own configure, map, unmap and destroy, plus their property changes.
constexpr uint32_t kFollowedWindow =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
// Ancestors only feed the bounds chain, so structure changes (move, resize, reparent, map,
// destroy) are enough; their properties are never followed.
constexpr uint32_t kFollowedAncestor = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// Returns an empty view when there is no reply, the property is absent (type None), or the format
// differs. The byte length is divided by sizeof(T), so 16 bytes of format-32 data give four
// values. The view points into the reply and is valid only while the reply lives.
template <class T>
std::span<const T> values(const xcb_get_property_reply_t* reply, uint8_t format) {
  if (!reply || reply->type == XCB_NONE || reply->format != format) return {};
  return {static_cast<const T*>(xcb_get_property_value(reply)),
          static_cast<size_t>(xcb_get_property_value_length(reply)) / sizeof(T)};
}

// Only the first 32-bit value counts; an absent or empty property gives nullopt.
std::optional<uint32_t> cardinal(const xcb_get_property_reply_t* reply) {
  auto v = values<uint32_t>(reply, 32);
  if (v.empty()) return std::nullopt;
  return v[0];
}

// Raw format-8 data; any other format or an absent property gives an empty view into nothing.
std::string_view bytes(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->type == XCB_NONE || reply->format != 8) return {};
  return {static_cast<const char*>(xcb_get_property_value(reply)),
          static_cast<size_t>(xcb_get_property_value_length(reply))};
}

}  // namespace

// _NET_WORKAREA holds four values (x, y, width, height) per desktop, so desktop n starts at index
// 4n. Example: desktop 2 needs indices 8 to 11, so a list shorter than 12 values gives nullopt.
std::optional<Rect> DesktopState::current_workarea() const {
  if (!current_desktop) return std::nullopt;
  size_t at = static_cast<size_t>(*current_desktop) * 4;
  if (at + 4 > workarea.size()) return std::nullopt;
  return Rect::make(static_cast<int32_t>(workarea[at]), static_cast<int32_t>(workarea[at + 1]),
                    workarea[at + 2], workarea[at + 3]);
}

// One round of requests: every request is sent as it is added, the replies are read and
// applied in order by finish(). Requests of a round never wait for each other.
class WindowTable::Round {
 public:
  explicit Round(xcb_connection_t* c) : c_(c) {}
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;

  // The request was already sent when the caller built the cookie; this only queues the wait for
  // its reply. apply receives null when the request failed, for example because the window is
  // gone.
  template <class Cookie, class R, class Apply>
  void add(Cookie cookie, R* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
           Apply apply) {
    steps_.push_back([c = c_, cookie, reply, apply = std::move(apply)]() mutable {
      xcb_generic_error_t* error = nullptr;
      Reply<R> r(reply(c, cookie, &error));
      // std::free on a null error does nothing, so a successful reply costs nothing here.
      std::free(error);  // the window went away: the reply is missing, which says as much
      apply(r.get());
    });
  }
  // Work between two replies, in order.
  void then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  bool empty() const { return steps_.empty(); }
  void finish() {
    // Flushing first puts every request of the round on the wire before blocking on the first
    // reply.
    xcb_flush(c_);
    // Applying may add the next round's requests to another Round, never to this one.
    auto steps = std::move(steps_);
    // A moved-from vector is valid but unspecified; clearing it makes empty() and later add()
    // start from a known state.
    steps_.clear();
    for (auto& step : steps)
      step();
  }

 private:
  xcb_connection_t* c_;
  std::vector<std::function<void()>> steps_;
};

WindowTable::WindowTable(Connection& c) : c_(c) {
  // The per-window properties the table follows. read_listed, fetch_property and on_property all
  // filter against this list.
  record_atoms_ = {c.atom(Atom::_NET_WM_NAME),
                   XCB_ATOM_WM_NAME,
                   XCB_ATOM_WM_CLASS,
                   c.atom(Atom::_NET_WM_PID),
                   c.atom(Atom::_NET_WM_WINDOW_TYPE),
                   c.atom(Atom::_NET_WM_STATE),
                   c.atom(Atom::_NET_WM_DESKTOP),
                   XCB_ATOM_WM_TRANSIENT_FOR,
                   c.atom(Atom::_NET_WM_WINDOW_OPACITY),
                   c.atom(Atom::_NET_FRAME_EXTENTS),
                   c.atom(Atom::WM_STATE),
                   c.atom(Atom::_TRELLUNE_WINDOW_LEVEL)};
  // The root properties followed; apply_root_property handles exactly these.
  root_atoms_ = {c.atom(Atom::_NET_CLIENT_LIST_STACKING),
                 c.atom(Atom::_NET_ACTIVE_WINDOW),
                 c.atom(Atom::_NET_CURRENT_DESKTOP),
                 c.atom(Atom::_NET_NUMBER_OF_DESKTOPS),
                 c.atom(Atom::_NET_WORKAREA),
                 c.atom(Atom::_NET_SUPPORTING_WM_CHECK)};
  // An initial empty snapshot, so snapshot() and wait_until never see a null pointer before the
  // first publish.
  snapshot_ = std::make_shared<TableSnapshot>();
}

// ---- loading ----

void WindowTable::load() {
  xcb_connection_t* c = c_.get();
  const xcb_window_t root = c_.root();
  // Selecting before reading means any change made after the reads below is reported, not lost
  // between read and selection.
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &kFollowedRoot);

  Round first(c);
  // A query_tree reply lists the children bottom to top, which is the order root_children_ keeps
  // throughout.
  first.add(xcb_query_tree(c, root), xcb_query_tree_reply, [this](xcb_query_tree_reply_t* r) {
    if (!r) return;
    const xcb_window_t* children = xcb_query_tree_children(r);
    root_children_.assign(children, children + xcb_query_tree_children_length(r));
  });
  // The client-list reply calls set_client_list, which fills to_adopt_ for the second round.
  fetch_root_properties(first, root_atoms_);
  first.finish();

  // The client windows and the root's children in one round.
  Round second(c);
  adopt(second, std::exchange(to_adopt_, {}));
  // Root children are known to have the root as parent, so no query_tree is needed, and their
  // event masks stay as they are.
  for (xcb_window_t child : root_children_)
    fetch_node(second, child, root, 0);
  // finish_round lets read_listed send each adopted window's property reads inside the same load.
  finish_round(second);
  // Only now are the root children's nodes known, so mapped override-redirect ones can be queued;
  // settle() below adopts them.
  for (xcb_window_t child : root_children_) {
    auto it = nodes_.find(child);
    if (it != nodes_.end() && lists_override_redirect(child, it->second)) to_adopt_.insert(child);
  }
  // Forces a publish even when the reads changed nothing, so the first snapshot reflects the
  // loaded state.
  changed_ = true;
  settle();
}

void WindowTable::attach(EventThread& thread) {
  for (uint8_t type : {XCB_CREATE_NOTIFY, XCB_DESTROY_NOTIFY, XCB_MAP_NOTIFY, XCB_UNMAP_NOTIFY,
                       XCB_REPARENT_NOTIFY, XCB_CONFIGURE_NOTIFY, XCB_GRAVITY_NOTIFY,
                       XCB_CIRCULATE_NOTIFY, XCB_PROPERTY_NOTIFY})
    subscriptions_.push_back(thread.subscribe(EventFilter::response_type_of(type),
                                              [this](const xcb_generic_event_t& e) { handle(e); }));
  // Events only mark work; settle runs it when the event thread goes idle, so a burst of events
  // costs one batch of rounds.
  subscriptions_.push_back(thread.on_idle([this] { settle(); }));
}

void WindowTable::fetch_root_properties(Round& round, const std::vector<xcb_atom_t>& atoms) {
  xcb_connection_t* c = c_.get();
  for (xcb_atom_t atom : atoms) {
    // The stacking list gets up to 65536 window ids; every other root property gets kListLength.
    const uint32_t length = atom == c_.atom(Atom::_NET_CLIENT_LIST_STACKING) ? 65536 : kListLength;
    round.add(xcb_get_property(c, 0, c_.root(), atom, XCB_GET_PROPERTY_TYPE_ANY, 0, length),
              xcb_get_property_reply,
              [this, atom](xcb_get_property_reply_t* r) { apply_root_property(atom, r); });
  }
}

void WindowTable::apply_root_property(xcb_atom_t atom, const xcb_get_property_reply_t* r) {
  changed_ = true;
  if (atom == c_.atom(Atom::_NET_CLIENT_LIST_STACKING)) {
    auto list = values<xcb_window_t>(r, 32);
    set_client_list(std::vector<xcb_window_t>(list.begin(), list.end()));
  } else if (atom == c_.atom(Atom::_NET_ACTIVE_WINDOW)) {
    // A missing property gives XCB_NONE here, nullopt for the current desktop, and 0 desktops
    // below.
    desktop_.active = cardinal(r).value_or(XCB_NONE);
  } else if (atom == c_.atom(Atom::_NET_CURRENT_DESKTOP)) {
    desktop_.current_desktop = cardinal(r);
  } else if (atom == c_.atom(Atom::_NET_NUMBER_OF_DESKTOPS)) {
    // Any client may write the root's properties: a count no desktop pager would show is
    // taken at the most desktops a space list should hold.
    desktop_.desktops = std::min(cardinal(r).value_or(0), kMostDesktops);
  } else if (atom == c_.atom(Atom::_NET_WORKAREA)) {
    auto area = values<uint32_t>(r, 32);
    desktop_.workarea.assign(area.begin(), area.end());
  } else if (atom == c_.atom(Atom::_NET_SUPPORTING_WM_CHECK)) {
    desktop_.window_manager = cardinal(r).value_or(XCB_NONE);
  }
}

// The client list changed: windows that left it are no longer listed, new ones are read.
void WindowTable::set_client_list(std::vector<xcb_window_t> stacking) {
  std::set<xcb_window_t> now(stacking.begin(), stacking.end());
  // Only managed records leave with the list; unmanaged (override-redirect) records stay until
  // their window is forgotten.
  std::erase_if(records_,
                [&](const auto& entry) { return entry.second.managed && !now.count(entry.first); });
  for (xcb_window_t w : stacking)
    if (!records_.count(w)) to_adopt_.insert(w);
  client_stacking_ = std::move(stacking);
}

void WindowTable::fetch_node(Round& round, xcb_window_t window, std::optional<xcb_window_t> parent,
                             uint32_t select) {
  xcb_connection_t* c = c_.get();
  // A zero select leaves the window's event mask untouched; only ancestors are fetched with a
  // mask.
  if (select) {
    // What else this connection hears on the window (its own windows' input) stays selected.
    select |= c_.window_events(window);
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &select);
  }
  round.add(xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply,
            [this, window, parent](xcb_get_window_attributes_reply_t* r) {
              if (!r) {
                // A missing attributes reply means the window is gone: its node and record are
                // dropped here.
                forget(window);
                return;
              }
              Node& n = nodes_[window];
              // Without a given parent the node keeps its old parent until the query_tree reply
              // below sets it; missing_ancestor treats XCB_NONE as still being read.
              if (parent) n.parent = *parent;
              // Unviewable (mapped under an unmapped ancestor) also counts as mapped; listed()
              // checks the ancestors itself.
              n.mapped = r->map_state != XCB_MAP_STATE_UNMAPPED;
              n.override_redirect = r->override_redirect;
              n.input_only = r->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
              if (auto record = records_.find(window); record != records_.end()) {
                record->second.override_redirect = n.override_redirect;
                record->second.input_only = n.input_only;
              }
            });
  // Replies apply in order, so the attributes step has already created or dropped the node; a
  // dropped node makes this step and the tree step do nothing.
  round.add(xcb_get_geometry(c, window), xcb_get_geometry_reply,
            [this, window](xcb_get_geometry_reply_t* r) {
              auto it = nodes_.find(window);
              if (!r || it == nodes_.end()) return;
              Node& n = it->second;
              n.x = r->x, n.y = r->y, n.width = r->width, n.height = r->height;
              n.border = r->border_width;
            });
  if (!parent)
    round.add(xcb_query_tree(c, window), xcb_query_tree_reply,
              [this, window](xcb_query_tree_reply_t* r) {
                auto it = nodes_.find(window);
                if (r && it != nodes_.end()) it->second.parent = r->parent;
              });
}

// Reads windows to list: their nodes and every property the table keeps. The property lists
// are asked first: the properties they name go out while the nodes are answered, and are read
// right after them.
void WindowTable::adopt(Round& round, const std::set<xcb_window_t>& windows) {
  if (windows.empty()) return;
  xcb_connection_t* c = c_.get();
  for (xcb_window_t window : windows) {
    // A re-adopted window starts from a fresh record, so values from before it was re-read do not
    // survive.
    WindowRecord& r = records_[window];
    r = WindowRecord{};
    wm_name_unread_.erase(window);
    r.id = window;
    // Managed means the window manager lists it in the stacking list; publish orders managed and
    // unmanaged windows differently.
    r.managed = std::find(client_stacking_.begin(), client_stacking_.end(), window) !=
                client_stacking_.end();
    // What else this connection hears on the window (its own windows' input) stays selected.
    const uint32_t select = kFollowedWindow | c_.window_events(window);
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &select);
    // Most windows set only some of the properties kept: the list of what the window has (asked
    // after the event mask, so a property set later is reported) says which to read; the
    // record's defaults already say what an absent one means.
    round.add(xcb_list_properties(c, window), xcb_list_properties_reply,
              [this, window](xcb_list_properties_reply_t* r) { read_listed(window, r); });
  }
  // read_listed queues property reads on the follow-up round while the list replies are read.
  // Flushing here sends them before this round waits on the node replies below.
  round.then([c] { xcb_flush(c); });
  for (xcb_window_t window : windows) {
    std::optional<xcb_window_t> parent;
    // Root children skip the query_tree; any other window learns its parent from the server.
    if (is_root_child(window)) parent = c_.root();
    fetch_node(round, window, parent, 0);
  }
}

void WindowTable::read_listed(xcb_window_t window, const xcb_list_properties_reply_t* r) {
  // A window dropped before its list reply arrived is not read.
  if (!r || !records_.count(window)) return;
  const xcb_atom_t* first = xcb_list_properties_atoms(r);
  const std::set<xcb_atom_t> present(first, first + xcb_list_properties_atoms_length(r));
  // WM_NAME only names a window without _NET_WM_NAME: it is read when that goes.
  const bool net_name = present.count(c_.atom(Atom::_NET_WM_NAME)) > 0;
  for (xcb_atom_t atom : record_atoms_) {
    if (!present.count(atom)) continue;
    // A skipped WM_NAME is remembered, so apply_property can read it if _NET_WM_NAME is later
    // removed.
    if (atom == XCB_ATOM_WM_NAME && net_name) {
      wm_name_unread_.insert(window);
    } else if (follow_up_) {
      fetch_property(*follow_up_, window, atom);
    } else {
      // Outside finish_round there is no follow-up round; settle reads these on its next pass.
      dirty_properties_.emplace(window, atom);
    }
  }
  // A window without _NET_WM_PID is asked of X-Resource by complete_records.
  if (!present.count(c_.atom(Atom::_NET_WM_PID))) pid_unknown_.insert(window);
}

void WindowTable::fetch_property(Round& round, xcb_window_t window, xcb_atom_t atom) {
  const bool text = atom == XCB_ATOM_WM_NAME || atom == c_.atom(Atom::_NET_WM_NAME);
  // Text gets 64 KiB and other properties 4 KiB; the server returns only that much, so longer
  // values are cut off.
  const uint32_t length = text ? kTextLength : kListLength;
  round.add(xcb_get_property(c_.get(), 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, length),
            xcb_get_property_reply,
            [this, window, atom](xcb_get_property_reply_t* r) { apply_property(window, atom, r); });
}

std::string WindowTable::text_of(const xcb_get_property_reply_t* r) const {
  std::string_view raw = bytes(r);
  // The encoding follows the property's type: COMPOUND_TEXT, STRING as Latin-1, and anything else,
  // such as UTF8_STRING, as UTF-8. Callers call this only with a reply present.
  if (r->type == c_.atom(Atom::COMPOUND_TEXT))
    return utf8_from_text(TextEncoding::CompoundText, raw);
  if (r->type == XCB_ATOM_STRING) return utf8_from_text(TextEncoding::Latin1, raw);
  return utf8_from_text(TextEncoding::Utf8, raw);
}

void WindowTable::apply_property(xcb_window_t window, xcb_atom_t atom,
                                 const xcb_get_property_reply_t* reply) {
  auto found = records_.find(window);
  // Replies for windows forgotten since the request was sent are ignored.
  if (found == records_.end()) return;
  WindowRecord& r = found->second;
  changed_ = true;
  const bool present = reply && reply->type != XCB_NONE;
  if (atom == c_.atom(Atom::_NET_WM_NAME)) {
    r.net_wm_name = present ? std::optional(text_of(reply)) : std::nullopt;
    // Example: a window loses _NET_WM_NAME while its WM_NAME was skipped, so WM_NAME is queued and
    // settle reads it in its next pass.
    if (!present && wm_name_unread_.erase(window))
      dirty_properties_.emplace(window, XCB_ATOM_WM_NAME);
  } else if (atom == XCB_ATOM_WM_NAME) {
    wm_name_unread_.erase(window);
    r.wm_name = present ? std::optional(text_of(reply)) : std::nullopt;
  } else if (atom == XCB_ATOM_WM_CLASS) {
    // WM_CLASS holds the instance and then the class name, separated by NUL bytes; an absent or
    // short list leaves empty strings.
    auto names =
        present ? text_list(TextEncoding::Latin1, bytes(reply)) : std::vector<std::string>{};
    r.instance = names.size() > 0 ? names[0] : std::string();
    r.app_class = names.size() > 1 ? names[1] : std::string();
  } else if (atom == c_.atom(Atom::_NET_WM_PID)) {
    auto pid = cardinal(reply);
    // Example: 0 and 0x80000000 are both rejected, giving pid 0 and an X-Resource query.
    r.pid_from_property = pid && *pid > 0 && *pid <= INT32_MAX;
    r.pid = r.pid_from_property ? static_cast<Pid>(*pid) : 0;
    if (!r.pid_from_property) pid_unknown_.insert(window);
  } else if (atom == c_.atom(Atom::_NET_WM_WINDOW_TYPE)) {
    r.type.reset();
    for (xcb_atom_t t : values<xcb_atom_t>(reply, 32))
      if ((r.type = window_type(t))) break;
    // A non-empty list of only unknown types still counts as Normal, while an absent or empty one
    // leaves no type.
    if (!r.type && present && !values<xcb_atom_t>(reply, 32).empty()) r.type = WindowType::Normal;
  } else if (atom == c_.atom(Atom::_NET_WM_STATE)) {
    r.state = 0;
    for (xcb_atom_t s : values<xcb_atom_t>(reply, 32))
      r.state |= state_bit(s);
  } else if (atom == c_.atom(Atom::_NET_WM_DESKTOP)) {
    r.desktop = cardinal(reply);
  } else if (atom == XCB_ATOM_WM_TRANSIENT_FOR) {
    r.transient_for = cardinal(reply).value_or(XCB_NONE);
  } else if (atom == c_.atom(Atom::_NET_WM_WINDOW_OPACITY)) {
    auto opacity = cardinal(reply);
    // Maps 0 to 0xFFFFFFFF onto 0.0 to 1.0, so 0x7FFFFFFF gives about 0.5; an absent property
    // means fully opaque.
    r.alpha = opacity ? static_cast<double>(*opacity) / 0xFFFFFFFFu : 1.0;
  } else if (atom == c_.atom(Atom::_NET_FRAME_EXTENTS)) {
    auto v = values<uint32_t>(reply, 32);
    // Fewer than four values give the default extents rather than a partial frame.
    r.frame = v.size() >= 4 ? FrameExtents{v[0], v[1], v[2], v[3]} : FrameExtents{};
  } else if (atom == c_.atom(Atom::WM_STATE)) {
    // Only the first value, the ICCCM state, is compared; an absent WM_STATE is not iconic.
    r.iconic = cardinal(reply) == uint32_t{XCB_ICCCM_WM_STATE_ICONIC};
  } else if (atom == c_.atom(Atom::_TRELLUNE_WINDOW_LEVEL)) {
    auto level = cardinal(reply);
    r.requested_level =
        level ? std::optional(static_cast<WindowLevel>(*level)) : std::optional<WindowLevel>();
  }
}

std::optional<WindowType> WindowTable::window_type(xcb_atom_t t) const {
  static constexpr std::pair<Atom, WindowType> kTypes[] = {
      {Atom::_NET_WM_WINDOW_TYPE_NORMAL, WindowType::Normal},
      {Atom::_NET_WM_WINDOW_TYPE_DESKTOP, WindowType::Desktop},
      {Atom::_NET_WM_WINDOW_TYPE_DOCK, WindowType::Dock},
      {Atom::_NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::Toolbar},
      {Atom::_NET_WM_WINDOW_TYPE_MENU, WindowType::Menu},
      {Atom::_NET_WM_WINDOW_TYPE_UTILITY, WindowType::Utility},
      {Atom::_NET_WM_WINDOW_TYPE_SPLASH, WindowType::Splash},
      {Atom::_NET_WM_WINDOW_TYPE_DIALOG, WindowType::Dialog},
      {Atom::_NET_WM_WINDOW_TYPE_DROPDOWN_MENU, WindowType::DropdownMenu},
      {Atom::_NET_WM_WINDOW_TYPE_POPUP_MENU, WindowType::PopupMenu},
      {Atom::_NET_WM_WINDOW_TYPE_TOOLTIP, WindowType::Tooltip},
      {Atom::_NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::Notification},
      {Atom::_NET_WM_WINDOW_TYPE_COMBO, WindowType::Combo},
      {Atom::_NET_WM_WINDOW_TYPE_DND, WindowType::Dnd},
  };
  // A linear scan over the 14 known types, resolving each atom through the connection.
  for (const auto& [a, type] : kTypes)
    if (c_.atom(a) == t) return type;
  return std::nullopt;
}

uint32_t WindowTable::state_bit(xcb_atom_t s) const {
  static constexpr std::pair<Atom, uint32_t> kStates[] = {
      {Atom::_NET_WM_STATE_MODAL, window_state::kModal},
      {Atom::_NET_WM_STATE_STICKY, window_state::kSticky},
      {Atom::_NET_WM_STATE_HIDDEN, window_state::kHidden},
      {Atom::_NET_WM_STATE_FULLSCREEN, window_state::kFullscreen},
      {Atom::_NET_WM_STATE_ABOVE, window_state::kAbove},
      {Atom::_NET_WM_STATE_BELOW, window_state::kBelow},
      {Atom::_NET_WM_STATE_SKIP_TASKBAR, window_state::kSkipTaskbar},
      {Atom::_NET_WM_STATE_FOCUSED, window_state::kFocused},
  };
  for (const auto& [a, bit] : kStates)
    if (c_.atom(a) == s) return bit;
  return 0;
}

// A mapped override-redirect child of the root not read yet. The window manager's check window
// is one, but never listed: reading it would cost a round of its own.
bool WindowTable::lists_override_redirect(xcb_window_t window, const Node& n) const {
  return n.override_redirect && n.mapped && !n.input_only && window != desktop_.window_manager &&
         !records_.count(window);
}

bool WindowTable::is_root_child(xcb_window_t window) const {
  auto it = nodes_.find(window);
  // A known node's parent is authoritative; root_children_ answers for windows whose node is not
  // read yet.
  if (it != nodes_.end()) return it->second.parent == c_.root();
  return std::find(root_children_.begin(), root_children_.end(), window) != root_children_.end();
}

// The first window between `window` and the root that the table does not know yet.
std::optional<xcb_window_t> WindowTable::missing_ancestor(xcb_window_t window) const {
  xcb_window_t current = window;
  // Stops at the root or after 64 steps. The window itself is returned when its own node is
  // unknown, which the caller skips.
  for (int depth = 0; depth < 64 && current != c_.root(); ++depth) {
    auto it = nodes_.find(current);
    if (it == nodes_.end()) return current;
    if (it->second.parent == XCB_NONE) return std::nullopt;  // being read
    current = it->second.parent;
  }
  return std::nullopt;
}

// Rounds until every listed window's ancestors are known, pids missing from the properties
// are asked of X-Resource, and windows that went away meanwhile are dropped.
void WindowTable::complete_records() {
  xcb_connection_t* c = c_.get();
  // Each pass reads one more level of missing ancestors, so deep trees need several passes; 16
  // passes at most.
  for (int rounds = 0; rounds < 16; ++rounds) {
    Round round(c);
    // Windows sharing an ancestor ask for it only once per pass.
    std::set<xcb_window_t> asked;
    for (const auto& [id, record] : records_) {
      if (!nodes_.count(id)) continue;
      if (auto missing = missing_ancestor(id);
          missing && missing != id && asked.insert(*missing).second)
        fetch_node(round, *missing, std::nullopt, kFollowedAncestor);
    }
    if (c_.extension(Extension::Res).present) {
      for (xcb_window_t w : std::exchange(pid_unknown_, {})) {
        xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        round.add(xcb_res_query_client_ids(c, 1, &spec), xcb_res_query_client_ids_reply,
                  [this, w](xcb_res_query_client_ids_reply_t* r) {
                    auto found = records_.find(w);
                    if (!r || found == records_.end() || found->second.pid_from_property) return;
                    auto ids = xcb_res_query_client_ids_ids_iterator(r);
                    // If several matching ids come back, the last one wins.
                    for (; ids.rem; xcb_res_client_id_value_next(&ids)) {
                      if (!(ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID))
                        continue;
                      if (xcb_res_client_id_value_value_length(ids.data) < 1) continue;
                      found->second.pid =
                          static_cast<Pid>(*xcb_res_client_id_value_value(ids.data));
                      changed_ = true;
                    }
                  });
      }
    }
    // Cleared even without X-Resource, in which case such windows keep pid 0.
    pid_unknown_.clear();
    // A pass that asks nothing means every ancestor chain is complete.
    if (round.empty()) break;
    round.finish();
  }
  // Windows whose reads failed have gone; their DestroyNotify may come later or never (a window
  // that was never followed).
  std::erase_if(records_, [&](const auto& entry) { return !nodes_.count(entry.first); });
  // The process name is only looked up for windows with a pid and nothing else to name them by.
  for (auto& [id, r] : records_)
    if (r.pid > 0 && r.app_class.empty() && r.instance.empty() && r.process_name.empty())
      r.process_name = process_name(r.pid);
}

// ---- events ----

void WindowTable::handle(const xcb_generic_event_t& event) {
  // The high bit marks events sent by another client (SendEvent); masking it lets both kinds reach
  // the same case.
  switch (event.response_type & 0x7F) {
    case XCB_CREATE_NOTIFY:
      on_create(reinterpret_cast<const xcb_create_notify_event_t&>(event));
      break;
    case XCB_DESTROY_NOTIFY:
      forget(reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window);
      break;
    case XCB_MAP_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
      if (auto it = nodes_.find(e.window); it != nodes_.end())
        it->second.override_redirect = e.override_redirect;
      on_map(e.window, true);
      break;
    }
    case XCB_UNMAP_NOTIFY:
      on_map(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window, false);
      break;
    case XCB_REPARENT_NOTIFY:
      on_reparent(reinterpret_cast<const xcb_reparent_notify_event_t&>(event));
      break;
    case XCB_CONFIGURE_NOTIFY:
      // Synthetic ones (from the window manager, in root coordinates) repeat what the real
      // events of the frame and the client already said.
      if (!(event.response_type & 0x80))
        on_configure(reinterpret_cast<const xcb_configure_notify_event_t&>(event));
      break;
    case XCB_GRAVITY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_gravity_notify_event_t&>(event);
      if (auto it = nodes_.find(e.window); it != nodes_.end()) {
        it->second.x = e.x, it->second.y = e.y;
        changed_ = true;
      }
      break;
    }
    case XCB_CIRCULATE_NOTIFY:
      on_circulate(reinterpret_cast<const xcb_circulate_notify_event_t&>(event));
      break;
    case XCB_PROPERTY_NOTIFY:
      on_property(reinterpret_cast<const xcb_property_notify_event_t&>(event));
      break;
    default:
      break;
  }
}

void WindowTable::on_create(const xcb_create_notify_event_t& e) {
  // Only children of the root are tracked from creation; deeper windows are read when an ancestor
  // chain needs them.
  if (e.parent != c_.root()) return;
  Node& n = nodes_[e.window];
  // A new window starts unmapped with the root as parent, and goes on top because X creates a
  // window above its siblings.
  n = Node{
      c_.root(), e.x, e.y, e.width, e.height, e.border_width, false, bool(e.override_redirect)};
  restack_root_child(e.window, std::nullopt);
  changed_ = true;
}

void WindowTable::on_configure(const xcb_configure_notify_event_t& e) {
  auto it = nodes_.find(e.window);
  if (it == nodes_.end()) return;
  Node& n = it->second;
  n.x = e.x, n.y = e.y, n.width = e.width, n.height = e.height, n.border = e.border_width;
  n.override_redirect = e.override_redirect;
  // Only the root's children are ordered; above_sibling XCB_NONE puts the window at the bottom.
  if (n.parent == c_.root()) restack_root_child(e.window, e.above_sibling);
  changed_ = true;
}

void WindowTable::on_reparent(const xcb_reparent_notify_event_t& e) {
  auto it = nodes_.find(e.window);
  if (it == nodes_.end()) {
    // A window new to the root: the table learns what it is before it matters.
    if (e.parent == c_.root()) {
      restack_root_child(e.window, std::nullopt);
      // settle fetches its node with the root as parent.
      nodes_to_fetch_.insert(e.window);
    }
    return;
  }
  Node& n = it->second;
  n.parent = e.parent, n.x = e.x, n.y = e.y;
  n.override_redirect = e.override_redirect;
  if (e.parent == c_.root()) {
    restack_root_child(e.window, std::nullopt);
  } else {
    // A window leaving the root loses its stacking rank but keeps its node and any record.
    std::erase(root_children_, e.window);
  }
  changed_ = true;
}

void WindowTable::on_map(xcb_window_t window, bool mapped) {
  auto it = nodes_.find(window);
  if (it == nodes_.end()) return;
  Node& n = it->second;
  n.mapped = mapped;
  changed_ = true;
  // Override-redirect windows are listed when they appear mapped on the root, not from the client
  // list.
  if (mapped && n.parent == c_.root() && lists_override_redirect(window, n))
    to_adopt_.insert(window);
}

void WindowTable::on_property(const xcb_property_notify_event_t& e) {
  if (e.window == c_.root()) {
    if (std::find(root_atoms_.begin(), root_atoms_.end(), e.atom) != root_atoms_.end())
      dirty_root_.insert(e.atom);
    return;
  }
  if (!records_.count(e.window)) return;
  // Only recorded windows and followed atoms mark work, so unrelated property traffic costs
  // nothing.
  if (std::find(record_atoms_.begin(), record_atoms_.end(), e.atom) != record_atoms_.end())
    dirty_properties_.emplace(e.window, e.atom);
}

void WindowTable::on_circulate(const xcb_circulate_notify_event_t& e) {
  if (!is_root_child(e.window)) return;
  std::erase(root_children_, e.window);
  // root_children_ is bottom first, so the top is the end of the vector.
  if (e.place == XCB_PLACE_ON_TOP) {
    root_children_.push_back(e.window);
  } else {
    root_children_.insert(root_children_.begin(), e.window);
  }
  changed_ = true;
}

// Puts a root child just above `above` (at the bottom for XCB_NONE), or on top when `above`
// is not given.
void WindowTable::restack_root_child(xcb_window_t window, std::optional<xcb_window_t> above) {
  // Example: with [a, b, c], restacking c above a gives [a, c, b], and restacking c above an
  // unknown sibling gives [c, a, b].
  std::erase(root_children_, window);
  if (!above) {
    root_children_.push_back(window);
    return;
  }
  auto sibling = std::find(root_children_.begin(), root_children_.end(), *above);
  if (*above == XCB_NONE || sibling == root_children_.end()) {
    root_children_.insert(root_children_.begin(), window);
  } else {
    root_children_.insert(std::next(sibling), window);
  }
}

void WindowTable::forget(xcb_window_t window) {
  // changed_ is set only if a node or record actually existed, so events for unknown windows do
  // not trigger a publish.
  bool known = nodes_.erase(window) + records_.erase(window) > 0;
  wm_name_unread_.erase(window);
  std::erase(root_children_, window);
  if (known) changed_ = true;
}

// ---- settling and publishing ----

// What the replies of a round ask next (the properties a window has) is sent while the rest of
// them are read, and read right after: the server answers it meanwhile, no round of its own.
void WindowTable::finish_round(Round& round) {
  Round next(c_.get());
  // follow_up_ points at next only while this round's replies are applied; afterwards read_listed
  // queues its reads in dirty_properties_.
  follow_up_ = &next;
  round.finish();
  follow_up_ = nullptr;
  // Requests that next's own replies ask for go to dirty_properties_ for settle's next pass.
  next.finish();
}

void WindowTable::settle() {
  xcb_connection_t* c = c_.get();
  // Root properties are read first because a new client list fills to_adopt_, which the loop below
  // reads.
  if (!dirty_root_.empty()) {
    Round round(c);
    fetch_root_properties(round, std::vector<xcb_atom_t>(dirty_root_.begin(), dirty_root_.end()));
    dirty_root_.clear();
    round.finish();
  }
  // Replies can ask for more than their follow-up round reads (a name that went): a few rounds
  // at most.
  for (int rounds = 0;
       rounds < 4 && (!dirty_properties_.empty() || !to_adopt_.empty() || !nodes_to_fetch_.empty());
       ++rounds) {
    Round round(c);
    adopt(round, std::exchange(to_adopt_, {}));
    for (xcb_window_t w : std::exchange(nodes_to_fetch_, {}))
      fetch_node(round, w, c_.root(), 0);
    for (const auto& [w, atom] : std::exchange(dirty_properties_, {}))
      if (records_.count(w)) fetch_property(round, w, atom);
    finish_round(round);
    changed_ = true;
  }
  // Quiet idle calls end here without touching the snapshot.
  if (!changed_) return;
  complete_records();
  publish();
  changed_ = false;
}

ListedWindow WindowTable::listed(const WindowRecord& record) const {
  ListedWindow w;
  w.record = record;
  double x = 0, y = 0;
  bool viewable = true;
  bool reached_root = false;
  xcb_window_t current = record.id;
  // Sums each level's position plus its border up to the root child, giving the window's interior
  // origin in root coordinates. Example: a frame at (100, 50) with border 1 and a client at (0,
  // 20) with border 0 give (101, 71).
  for (int depth = 0; depth < 64; ++depth) {
    auto it = nodes_.find(current);
    if (it == nodes_.end()) break;
    const Node& n = it->second;
    if (current == record.id) w.bounds.size = Size{double(n.width), double(n.height)};
    x += n.x + static_cast<int32_t>(n.border);
    y += n.y + static_cast<int32_t>(n.border);
    viewable = viewable && n.mapped;
    if (n.parent == c_.root()) {
      reached_root = true;
      break;
    }
    current = n.parent;
  }
  w.bounds.origin = Point{x, y};
  // A chain that stops short of the root within 64 steps makes the window not viewable, even if
  // every node is mapped.
  w.viewable = viewable && reached_root && !record.input_only;
  const auto& current_desktop = desktop_.current_desktop;
  const bool on_current =
      !record.desktop || record.sticky() || !current_desktop || *record.desktop == *current_desktop;
  w.on_screen = w.viewable && !record.hidden() && on_current;
  w.level = level_of(record);
  w.description = describe(w);
  return w;
}

void WindowTable::publish() {
  auto snapshot = std::make_shared<TableSnapshot>();
  snapshot->desktop = desktop_;

  std::unordered_map<xcb_window_t, int64_t> rank;  // among the root's children, bottom = 0
  rank.reserve(root_children_.size());
  for (size_t i = 0; i < root_children_.size(); ++i)
    rank[root_children_[i]] = static_cast<int64_t>(i);
  // A window's rank is the rank of its root-child ancestor; -1 when the chain is unknown or too
  // deep.
  auto rank_of = [&](xcb_window_t w) -> int64_t {
    for (int depth = 0; depth < 64; ++depth) {
      auto it = nodes_.find(w);
      if (it == nodes_.end()) return -1;
      if (it->second.parent == c_.root()) {
        auto r = rank.find(w);
        return r == rank.end() ? -1 : r->second;
      }
      w = it->second.parent;
    }
    return -1;
  };

  std::vector<const WindowRecord*> overlays;
  for (const auto& [id, r] : records_)
    if (!r.managed && !r.input_only && id != desktop_.window_manager) overlays.push_back(&r);
  // Sorted front first, with the higher root rank earlier.
  std::sort(overlays.begin(), overlays.end(), [&](const WindowRecord* a, const WindowRecord* b) {
    return rank_of(a->id) > rank_of(b->id);
  });

  // The window manager's order for its clients, front first; each override-redirect window
  // goes in front of the first client that the X stacking puts below it.
  auto emit = [&](const WindowRecord& r) {
    snapshot->index.emplace(r.id, snapshot->windows.size());
    snapshot->windows.push_back(listed(r));
  };
  snapshot->windows.reserve(records_.size());
  size_t next_overlay = 0;
  // The stacking list is bottom to top, so walking it in reverse yields the front first. Example:
  // clients A at rank 2 and B at rank 5 with overlay O at rank 4 give B, O, A.
  for (auto it = client_stacking_.rbegin(); it != client_stacking_.rend(); ++it) {
    auto found = records_.find(*it);
    // Duplicates in the stacking list are emitted only once.
    if (found == records_.end() || snapshot->index.count(*it)) continue;
    const int64_t client_rank = rank_of(*it);
    while (next_overlay < overlays.size() && rank_of(overlays[next_overlay]->id) > client_rank)
      emit(*overlays[next_overlay++]);
    emit(found->second);
  }
  while (next_overlay < overlays.size())
    emit(*overlays[next_overlay++]);

  // The lock covers only the swap; readers keep whatever snapshot they already hold.
  std::lock_guard lock(snapshot_mutex_);
  // Each publish gets the previous generation plus one.
  snapshot->generation = snapshot_->generation + 1;
  snapshot_ = std::move(snapshot);
  published_.notify_all();
}

std::shared_ptr<const TableSnapshot> WindowTable::snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  // The shared pointer keeps the returned snapshot alive after later publishes replace it.
  return snapshot_;
}

std::shared_ptr<const TableSnapshot> WindowTable::wait_until(
    const std::function<bool(const TableSnapshot&)>& accept, double seconds) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::unique_lock lock(snapshot_mutex_);
  // The loop re-checks after each wake, so spurious wakeups and unrelated publishes are harmless.
  while (!accept(*snapshot_)) {
    if (published_.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  return snapshot_;
}

}  // namespace platform::x11
