/*
 * Finds the accessibility element of another process's window and reads window-server descriptions
 * of windows. getWindowRef checks accessibility trust, takes the process's application element
 * from a process-wide cache, and tries the focused window, the main window, the application's
 * window list and finally the children of the window's parent, recursing up through parents.
 * WindowElementIndex follows the same order for many windows, but reads each application's
 * focused, main and listed windows once and keeps them in its own maps. The cache is shared
 * between threads behind a mutex, and an unreadable window list drops the application's cached
 * element so the next look-up creates it afresh.
 */
#include "window_ref.h"

#include <map>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include "platform/platform.h"
#include "system_log.h"

namespace trellune_native {

namespace {

// Upper bound on the number of values asked for when a window or child list is read from index 0.
constexpr int64_t kMaxWindows = 99999;
// How many parents a child window's look-up follows (a sheet on a sheet, ...).
constexpr int kMaxAncestors = 31;

// cachedAXUIProcesses: process id to application element. A mutex keeps the JavaScript thread
// and the window-data worker apart.
class ApplicationElementCache {
 public:
  // Created on first use and never deleted; function-local static initialisation runs once even
  // when two threads call this at the same time.
  static ApplicationElementCache& shared() {
    static auto* cache = new ApplicationElementCache();
    return *cache;
  }
  // A hit returns the cached element; a miss creates the application element and caches it while
  // the lock is held, so two threads cannot each create one for the same pid.
  platform::AxElement get(platform::Pid pid) {
    std::lock_guard lock(mutex_);
    auto it = elements_.find(pid);
    if (it != elements_.end()) return it->second;
    auto element = platform::current().accessibility().ax_ui_element_create_application(pid);
    elements_.emplace(pid, element);
    return element;
  }
  // Erasing a pid that is not cached does nothing.
  void drop(platform::Pid pid) {
    std::lock_guard lock(mutex_);
    elements_.erase(pid);
  }

 private:
  std::mutex mutex_;
  std::map<platform::Pid, platform::AxElement> elements_;
};

// The application's focused or main window (`which`, read from `attribute`) with its number.
std::optional<std::pair<platform::WindowId, platform::AxElement>> read_named_window(
    const platform::AxElement& app, std::string_view attribute, std::string_view attribute_constant,
    std::string_view which) {
  auto& ax = platform::current().accessibility();
  // A failed read is logged with the attribute's constant name and error code; a value that is not
  // an element returns nothing without a log.
  auto value = ax.ax_ui_element_copy_attribute_value(app, attribute);
  if (!value) {
    system_log("AXUIElementCopyAttributeValue for {} failed with {}", attribute_constant,
               value.code_number());
    return std::nullopt;
  }
  auto element = value->as_element();
  if (!element) return std::nullopt;
  auto number = ax.ax_ui_element_get_window(*element);
  if (!number) {
    system_log("failed to get window ID of {} window with {}", which, number.code_number());
    return std::nullopt;
  }
  return std::pair(*number, *element);
}

std::optional<platform::AxElement> found(
    const std::optional<std::pair<platform::WindowId, platform::AxElement>>& window,
    platform::WindowId wid, std::string_view which) {
  // Matches only when the window number read earlier equals wid, so a focused window that is some
  // other window gives nothing here.
  if (!window || window->first != wid) return std::nullopt;
  system_log("Found window {} ({} window)", wid, which);
  return window->second;
}

// The application's focused or main window when it is `wid`.
std::optional<platform::AxElement> named_window(const platform::AxElement& app,
                                                platform::WindowId wid, std::string_view attribute,
                                                std::string_view attribute_constant,
                                                std::string_view which) {
  return found(read_named_window(app, attribute, attribute_constant, which), wid, which);
}

// Each window that the application lists, with its number, in list order, until `visit` returns
// true. False when the list cannot be read (logged; the application element is dropped, so that
// the next look-up creates it afresh).
template <class Visit>
bool visit_listed_windows(const platform::AxElement& app, Visit&& visit) {
  auto& ax = platform::current().accessibility();
  auto windows =
      ax.ax_ui_element_copy_attribute_values(app, platform::ax::kWindows, 0, kMaxWindows);
  if (!windows) {
    system_log("AXUIElementCopyAttributeValues for kAXWindowsAttribute failed with {}",
               windows.code_number());
    // Uses the pid the element carries, so the cache entry removed is the one this element came
    // from.
    ApplicationElementCache::shared().drop(app.pid);
    return false;
  }
  for (const auto& value : *windows) {
    auto element = value.as_element();
    // Entries that are not elements are skipped silently; elements whose number cannot be read are
    // logged and skipped, and the list still counts as read.
    if (!element) continue;
    auto number = ax.ax_ui_element_get_window(*element);
    if (!number) {
      system_log("_AXUIElementGetWindow failed for window with {}", number.code_number());
      continue;
    }
    // Stopping early still reports success.
    if (visit(*number, *element)) break;
  }
  return true;
}

// `failed` tells a list that could not be read from a window that is not in it.
std::optional<platform::AxElement> listed_window(const platform::AxElement& app,
                                                 platform::WindowId wid, bool& failed) {
  std::optional<platform::AxElement> found;
  // failed is true only for an unreadable list; a readable list that lacks wid leaves found empty
  // and failed false.
  failed = !visit_listed_windows(
      app, [&](platform::WindowId number, const platform::AxElement& element) {
        if (number != wid) return false;
        system_log("Found window {} (application window)", wid);
        found = element;
        return true;
      });
  return found;
}

std::optional<platform::AxElement> application_window(const platform::AxElement& app,
                                                      platform::WindowId wid, int depth);

// A sheet (or a drawer) is in no list of the application's windows: it is a child of its parent
// window's element.
std::optional<platform::AxElement> child_window(const platform::AxElement& app,
                                                platform::WindowId wid, int depth) {
  // Each parent step adds one to depth, starting at 0 in getWindowRef, so at most 31 parents are
  // followed before the look-up gives up.
  if (depth >= kMaxAncestors) return std::nullopt;
  const platform::WindowId parent = parentWindowOf(wid);
  // A window reported as its own parent would otherwise recurse until the depth limit.
  if (parent == 0 || parent == wid) return std::nullopt;
  // The parent is found by the full look-up, so a parent that is itself a sheet is found through
  // its own parent.
  auto parent_element = application_window(app, parent, depth + 1);
  if (!parent_element) return std::nullopt;
  auto& ax = platform::current().accessibility();
  auto children = ax.ax_ui_element_copy_attribute_values(*parent_element, platform::ax::kChildren,
                                                         0, kMaxWindows);
  // An unreadable child list gives nothing and is not logged, unlike an unreadable window list.
  if (!children) return std::nullopt;
  for (const auto& value : *children) {
    auto element = value.as_element();
    if (!element) continue;
    auto number = ax.ax_ui_element_get_window(*element);
    if (number && *number == wid) {
      system_log("Found window {} (child window)", wid);
      return element;
    }
  }
  return std::nullopt;
}

std::optional<platform::AxElement> application_window(const platform::AxElement& app,
                                                      platform::WindowId wid, int depth) {
  // Order of attempts: focused, main, listed, then child; the cheap single-attribute reads come
  // before the full list.
  if (auto found = named_window(app, wid, platform::ax::kFocusedWindow, "kAXFocusedWindowAttribute",
                                "focused"))
    return found;
  if (auto found =
          named_window(app, wid, platform::ax::kMainWindow, "kAXMainWindowAttribute", "main"))
    return found;
  bool failed = false;
  if (auto found = listed_window(app, wid, failed)) return found;
  // When the list cannot be read the application element has just been dropped, so no child search
  // runs on it.
  if (failed) return std::nullopt;
  return child_window(app, wid, depth);
}

}  // namespace

std::optional<platform::Dictionary> windowDescription(platform::WindowId wid) {
  auto descriptions =
      platform::current().window_server().cg_window_list_create_description_from_array({wid});
  // Only the first description of the one-window array is used; a closed window gives an empty
  // array.
  if (!descriptions || descriptions->empty()) return std::nullopt;
  return std::move(descriptions->front());
}

platform::Pid ownerPID(const platform::Dictionary& description) {
  auto pid = platform::get_i64(description, platform::window_key::kOwnerPID);
  return pid ? static_cast<platform::Pid>(*pid) : -1;
}

platform::Pid getWindowPID(platform::WindowId wid) {
  auto description = windowDescription(wid);
  return description ? ownerPID(*description) : -1;
}

bool isMyWindow(platform::WindowId wid) {
  // True only when the window server reports an owner and it equals this process's pid.
  return getWindowPID(wid) == static_cast<platform::Pid>(::getpid());
}

platform::WindowId parentWindowOf(platform::WindowId wid) {
  auto& ws = platform::current().window_server();
  // Queries exactly one window; anything but exactly one result, or an iterator that cannot
  // advance to it, gives 0.
  auto query = ws.sls_window_query_windows(ws.sls_main_connection_id(), {wid}, 0);
  if (!query) return 0;
  auto iterator = ws.sls_window_query_result_copy_windows(*query);
  if (ws.sls_window_iterator_get_count(iterator) != 1) return 0;
  if (!ws.sls_window_iterator_advance(iterator)) return 0;
  return ws.sls_window_iterator_get_parent_id(iterator);
}

platform::Rect getWindowBounds(platform::WindowId wid) {
  auto descriptions =
      platform::current().window_server().cg_window_list_create_description_from_array({wid});
  // The zero rectangle comes back for no description, no bounds entry or a bounds value that is
  // not a rectangle, so callers cannot tell these apart from a window at the origin of size zero.
  if (!descriptions || descriptions->empty()) return {};
  const platform::Value* bounds =
      platform::find(descriptions->front(), platform::window_key::kBounds);
  if (!bounds) return {};
  return platform::rect_from_dictionary(*bounds).value_or(platform::Rect{});
}

std::optional<platform::AxElement> getWindowRef(platform::Pid pid, platform::WindowId wid) {
  // Checked before the cache is touched, so an untrusted process never creates application
  // elements.
  if (!platform::current().accessibility().ax_is_process_trusted_with_options(false)) {
    system_log("Error Not Authorized to use Accessibility API.");
    return std::nullopt;
  }
  platform::AxElement app = ApplicationElementCache::shared().get(pid);
  return application_window(app, wid, 0);
}

std::optional<platform::AxElement> WindowElementIndex::find(platform::WindowId wid,
                                                            platform::Pid pid) {
  // An unknown owner bypasses the index and its maps entirely.
  if (pid == -1) return getAxRefForWindow(wid, pid);
  // Trust is asked once per index and reused for all its later look-ups.
  if (!trusted_)
    trusted_ = platform::current().accessibility().ax_is_process_trusted_with_options(false);
  if (!*trusted_) return getWindowRef(pid, wid);  // says why it found nothing
  // Focused and main windows are those read on the application's first look-up in this index; a
  // window that becomes focused later is found through the list instead.
  Application& app = application(pid);
  if (auto element = found(app.focused, wid, "focused")) return element;
  if (auto element = found(app.main, wid, "main")) return element;
  // Read at most once per application per index, and only when neither the focused nor the main
  // window matched.
  const ListedWindows* listed = listedWindows(pid, app);
  if (!listed) return std::nullopt;  // as getWindowRef, which would read the list again
  if (auto it = listed->find(wid); it != listed->end()) {
    system_log("Found window {} (application window)", wid);
    return it->second;
  }
  return getWindowRef(pid, wid);  // a window its application does not list
}

WindowElementIndex::Application& WindowElementIndex::application(platform::Pid pid) {
  // Reads the two named windows only when the entry is new; a failed read is stored as nothing and
  // is not retried for this index.
  auto [entry, inserted] = applications_.try_emplace(pid);
  Application& app = entry->second;
  if (inserted) {
    const platform::AxElement element = ApplicationElementCache::shared().get(pid);
    app.focused = read_named_window(element, platform::ax::kFocusedWindow,
                                    "kAXFocusedWindowAttribute", "focused");
    app.main =
        read_named_window(element, platform::ax::kMainWindow, "kAXMainWindowAttribute", "main");
  }
  return app;
}

const WindowElementIndex::ListedWindows* WindowElementIndex::listedWindows(platform::Pid pid,
                                                                           Application& app) {
  // Later calls return the stored result, including nullptr for a list that could not be read.
  if (app.listRead) return app.listed ? &*app.listed : nullptr;
  app.listRead = true;
  ListedWindows listed;
  // The first listed element of a number, as a look-up of one window finds.
  if (!visit_listed_windows(ApplicationElementCache::shared().get(pid),
                            [&](platform::WindowId number, const platform::AxElement& element) {
                              listed.try_emplace(number, element);
                              return false;
                            }))
    return nullptr;
  // The pointer refers into the Application stored in applications_, whose nodes stay in place
  // when the map grows, so it remains valid for the index's lifetime.
  return &app.listed.emplace(std::move(listed));
}

std::optional<platform::AxElement> getAxRefForWindow(platform::WindowId wid, platform::Pid pid) {
  // A pid of -1 is resolved through the window list description; if that fails too, the failure is
  // logged and nothing is returned.
  if (pid == -1) {
    pid = getWindowPID(wid);
    if (pid == -1) {
      system_log("Failed to get PID for window {}", wid);
      return std::nullopt;
    }
  }
  return getWindowRef(pid, wid);
}

}  // namespace trellune_native
