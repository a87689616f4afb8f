// Accessibility elements of other applications' windows, found through the application's
// focused, main and listed windows. The application elements are cached per process and shared
// by every look-up (also from the window-data worker thread).
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/types.h"
#include "platform/value.h"

namespace trellune_native {

// The window's description as the window server gives it; nothing for a window it does not
// have (closed, or never there).
std::optional<platform::Dictionary> windowDescription(platform::WindowId wid);

// The window's owner from its window-list description; -1 when unknown.
platform::Pid getWindowPID(platform::WindowId wid);
// The owner of a described window; -1 when the description has no owner entry.
platform::Pid ownerPID(const platform::Dictionary& description);

// The element of window `wid` of process `pid`; nothing when not trusted or not found.
std::optional<platform::AxElement> getWindowRef(platform::Pid pid, platform::WindowId wid);

// The owner pid is this process's.
bool isMyWindow(platform::WindowId wid);

// The parent window through the window server's window query; 0 for none or on any failure.
platform::WindowId parentWindowOf(platform::WindowId wid);

// The window's bounds from its window-list description; the zero rectangle when unknown.
platform::Rect getWindowBounds(platform::WindowId wid);

// As getWindowRef; pid -1 looks the owner up first.
std::optional<platform::AxElement> getAxRefForWindow(platform::WindowId wid, platform::Pid pid);

// Look-ups of many windows in one pass over the window list: each application's focused, main
// and listed windows are read once, on its first look-up, instead of once per window. A window
// that its application does not list is looked up alone, as getAxRefForWindow does.
class WindowElementIndex {
 public:
  std::optional<platform::AxElement> find(platform::WindowId wid, platform::Pid pid);

 private:
  using NumberedWindow = std::pair<platform::WindowId, platform::AxElement>;
  using ListedWindows = std::unordered_map<platform::WindowId, platform::AxElement>;
  struct Application {
    std::optional<NumberedWindow> focused;
    std::optional<NumberedWindow> main;
    bool listRead = false;
    std::optional<ListedWindows> listed;  // none when the list cannot be read
  };

  Application& application(platform::Pid pid);
  // Read on the first look-up that needs it: most polls find new windows focused.
  const ListedWindows* listedWindows(platform::Pid pid, Application& app);

  std::optional<bool> trusted_;
  std::unordered_map<platform::Pid, Application> applications_;
};

}  // namespace trellune_native
