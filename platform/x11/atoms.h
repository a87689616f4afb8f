// The atoms the backend uses, interned together in one pipelined batch when it connects. A part
// of the backend that needs another atom adds it to the list; `atom(Atom::NAME)` reads it.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <string_view>

namespace platform::x11 {

#define TRELLUNE_X11_ATOMS(X)          \
  X(UTF8_STRING)                       \
  X(COMPOUND_TEXT)                     \
  X(WM_STATE)                          \
  X(WM_PROTOCOLS)                      \
  X(WM_DELETE_WINDOW)                  \
  X(WM_TAKE_FOCUS)                     \
  X(WM_CHANGE_STATE)                   \
  X(WM_CLIENT_MACHINE)                 \
  X(_NET_SUPPORTED)                    \
  X(_NET_SUPPORTING_WM_CHECK)          \
  X(_NET_CLIENT_LIST)                  \
  X(_NET_CLIENT_LIST_STACKING)         \
  X(_NET_ACTIVE_WINDOW)                \
  X(_NET_CURRENT_DESKTOP)              \
  X(_NET_NUMBER_OF_DESKTOPS)           \
  X(_NET_DESKTOP_NAMES)                \
  X(_NET_WORKAREA)                     \
  X(_NET_CLOSE_WINDOW)                 \
  X(_NET_RESTACK_WINDOW)               \
  X(_NET_MOVERESIZE_WINDOW)            \
  X(_NET_WM_MOVERESIZE)                \
  X(_NET_WM_NAME)                      \
  X(_NET_WM_VISIBLE_NAME)              \
  X(_NET_WM_PID)                       \
  X(_NET_WM_DESKTOP)                   \
  X(_NET_WM_WINDOW_OPACITY)            \
  X(_NET_FRAME_EXTENTS)                \
  X(_NET_WM_USER_TIME)                 \
  X(_NET_WM_STATE)                     \
  X(_NET_WM_STATE_MODAL)               \
  X(_NET_WM_STATE_STICKY)              \
  X(_NET_WM_STATE_HIDDEN)              \
  X(_NET_WM_STATE_FULLSCREEN)          \
  X(_NET_WM_STATE_ABOVE)               \
  X(_NET_WM_STATE_BELOW)               \
  X(_NET_WM_STATE_SKIP_TASKBAR)        \
  X(_NET_WM_STATE_FOCUSED)             \
  X(_NET_WM_STATE_SKIP_PAGER)          \
  X(_NET_WM_WINDOW_TYPE)               \
  X(_NET_WM_WINDOW_TYPE_DESKTOP)       \
  X(_NET_WM_WINDOW_TYPE_DOCK)          \
  X(_NET_WM_WINDOW_TYPE_TOOLBAR)       \
  X(_NET_WM_WINDOW_TYPE_MENU)          \
  X(_NET_WM_WINDOW_TYPE_UTILITY)       \
  X(_NET_WM_WINDOW_TYPE_SPLASH)        \
  X(_NET_WM_WINDOW_TYPE_DIALOG)        \
  X(_NET_WM_WINDOW_TYPE_DROPDOWN_MENU) \
  X(_NET_WM_WINDOW_TYPE_POPUP_MENU)    \
  X(_NET_WM_WINDOW_TYPE_TOOLTIP)       \
  X(_NET_WM_WINDOW_TYPE_NOTIFICATION)  \
  X(_NET_WM_WINDOW_TYPE_COMBO)         \
  X(_NET_WM_WINDOW_TYPE_DND)           \
  X(_NET_WM_WINDOW_TYPE_NORMAL)        \
  X(_GTK_THEME_VARIANT)                \
  X(_TRELLUNE_WAKE)                    \
  X(_TRELLUNE_ACCESSIBILITY_TITLE)     \
  X(_TRELLUNE_WINDOW_LEVEL)

enum class Atom : size_t {
#define TRELLUNE_X11_ATOM_ENUM(name) name,
  TRELLUNE_X11_ATOMS(TRELLUNE_X11_ATOM_ENUM)
#undef TRELLUNE_X11_ATOM_ENUM
      kCount
};

inline constexpr std::array<std::string_view, static_cast<size_t>(Atom::kCount)> kAtomNames = {
#define TRELLUNE_X11_ATOM_NAME(name) #name,
    TRELLUNE_X11_ATOMS(TRELLUNE_X11_ATOM_NAME)
#undef TRELLUNE_X11_ATOM_NAME
};

}  // namespace platform::x11
