/*
 * Derives the window-server view of one X window from its record: its level, its accessibility
 * subrole and its window-list description. level_of and subrole_of read only the record, and
 * describe combines their results with the listed window's bounds and on-screen flag.
 */
#include "platform/x11/window_record.h"

namespace platform::x11 {

WindowLevel level_of(const WindowRecord& r) {
  if (r.requested_level) return *r.requested_level;
  // The checks run in order of precedence: a requested level beats override-redirect, which beats
  // the type, so an override-redirect dock still gets kPopUpMenu. The modal and above states
  // matter only for types not listed below.
  if (r.override_redirect) return window_level::kPopUpMenu;
  switch (r.effective_type()) {
    case WindowType::Desktop:
      return window_level::kDesktop;
    case WindowType::Dock:
      return window_level::kDock;
    case WindowType::Menu:
    case WindowType::DropdownMenu:
    case WindowType::PopupMenu:
    case WindowType::Combo:
    case WindowType::Tooltip:
    case WindowType::Notification:
    case WindowType::Dnd:
      return window_level::kPopUpMenu;
    default:
      break;
  }
  if (r.state & window_state::kModal) return window_level::kModalPanel;
  if (r.state & window_state::kAbove) return window_level::kFloating;
  return window_level::kNormal;
}

std::string_view subrole_of(const WindowRecord& r) {
  if (r.override_redirect) return "AXUnknown";
  switch (r.effective_type()) {
    case WindowType::Normal:
      // A normal window in the modal state is described as a dialog.
      return (r.state & window_state::kModal) ? "AXDialog" : "AXStandardWindow";
    case WindowType::Dialog:
      return "AXDialog";
    case WindowType::Utility:
    case WindowType::Toolbar:
      return "AXFloatingWindow";
    default:
      return "AXUnknown";
  }
}

// Keys in their order, each inserted at the end.
Dictionary describe(const ListedWindow& w) {
  const WindowRecord& r = w.record;
  Dictionary d;
  auto add = [&](std::string_view key, Value value) {
    d.emplace_hint(d.end(), key, std::move(value));
  };
  add(window_key::kAlpha, Value(r.alpha));
  add(window_key::kBounds, Value(dictionary_from_rect(w.bounds)));
  if (w.on_screen) add(window_key::kIsOnscreen, Value(true));
  add(window_key::kLayer, Value(level_of(r)));
  if (r.net_wm_name || r.wm_name) add(window_key::kName, Value(r.name()));
  add(window_key::kNumber, Value(r.id));
  if (std::string_view owner = r.owner_name(); !owner.empty())
    add(window_key::kOwnerName, Value(owner));
  if (r.pid > 0) add(window_key::kOwnerPID, Value(r.pid));
  add(window_key::kSharingState, Value(1));
  add(window_key::kStoreType, Value(1));
  return d;
}

}  // namespace platform::x11
