#include "platform/x11/ax_observers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/x11/accessibility.h"
#include "platform/x11/applications.h"

namespace platform::x11 {

ObservedApplication observed_application(const TableSnapshot& snapshot, Pid pid) {
  ObservedApplication observed;
  auto app = application(snapshot, pid);
  if (!app) return observed;
  observed.focused = app->main_window;
  observed.windows = app->windows;
  std::sort(observed.windows.begin(), observed.windows.end());
  return observed;
}

std::vector<AxNotice> notices_between(Pid pid, const ObservedApplication& before,
                                      const ObservedApplication& after) {
  std::vector<AxNotice> out;
  auto element = [pid](WindowId id) { return AxElement{pid, window_node(id)}; };
  std::vector<WindowId> changed;
  std::set_difference(after.windows.begin(), after.windows.end(), before.windows.begin(),
                      before.windows.end(), std::back_inserter(changed));
  for (WindowId id : changed)
    out.push_back({element(id), ax::kWindowCreatedNotification});
  changed.clear();
  std::set_difference(before.windows.begin(), before.windows.end(), after.windows.begin(),
                      after.windows.end(), std::back_inserter(changed));
  for (WindowId id : changed)
    out.push_back({element(id), ax::kUIElementDestroyedNotification});
  if (after.focused != before.focused && after.focused != 0) {
    out.push_back({element(after.focused), ax::kFocusedWindowChangedNotification});
    out.push_back({element(after.focused), ax::kMainWindowChangedNotification});
  }
  return out;
}

bool is_supported_notification(std::string_view name) {
  return name == ax::kFocusedWindowChangedNotification ||
         name == ax::kMainWindowChangedNotification || name == ax::kWindowCreatedNotification ||
         name == ax::kUIElementDestroyedNotification;
}

// Shared with the observers' release callbacks, which may run after the facade has gone.
struct AxObservers::Registry {
  using Registration = std::pair<AxElement, std::string>;
  struct Entry {
    std::weak_ptr<AxObserverObject> observer;
    Pid pid = 0;
    std::vector<Registration> registrations;
  };

  std::mutex mutex;
  std::map<uint64_t, Entry> entries;            // by observer id
  std::map<Pid, ObservedApplication> observed;  // what each observed process was last seen as
  uint64_t generation = 0;                      // of the snapshot last compared
  uint64_t next_id = 1;

  // Stops following a process nobody listens to any more. Called with the mutex held.
  void drop_unobserved(Pid pid) {
    for (const auto& [id, entry] : entries)
      if (entry.pid == pid && !entry.registrations.empty()) return;
    observed.erase(pid);
  }

  void forget(uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = entries.find(id);
    if (it == entries.end()) return;
    const Pid pid = it->second.pid;
    entries.erase(it);
    drop_unobserved(pid);
  }

  // Connection thread, after a batch of events: what changed since the last snapshot compared.
  void compare(const TableSnapshot& snapshot) {
    std::vector<std::pair<AxObserver, AxNotice>> deliveries;
    {
      std::lock_guard lock(mutex);
      if (observed.empty() || snapshot.generation == generation) return;
      generation = snapshot.generation;
      for (auto& [pid, before] : observed) {
        ObservedApplication after = observed_application(snapshot, pid);
        if (after == before) continue;
        for (const AxNotice& notice : notices_between(pid, before, after))
          for (const auto& [id, entry] : entries)
            if (entry.pid == pid && hears(entry, notice))
              if (auto observer = entry.observer.lock())
                deliveries.emplace_back(std::move(observer), notice);
        before = std::move(after);
      }
    }
    // Outside the lock: the last reference to an observer may go here, and its release
    // callback takes the lock.
    for (auto& [observer, notice] : deliveries)
      observer->deliver(notice.element, std::string(notice.name));
  }

  static bool hears(const Entry& entry, const AxNotice& notice) {
    return std::any_of(
        entry.registrations.begin(), entry.registrations.end(), [&](const Registration& r) {
          return r.second == notice.name &&
                 (r.first == notice.element || r.first.node == AxElement::kApplicationNode);
        });
  }
};

AxObservers::AxObservers(Session& session) : s_(session), registry_(std::make_shared<Registry>()) {
  idle_ = s_.events.on_idle(
      [registry = registry_, &windows = s_.windows] { registry->compare(*windows.snapshot()); });
}

AxObservers::~AxObservers() = default;

AxObserver AxObservers::create(Pid pid, AxObserverCallback callback) {
  std::weak_ptr<Registry> registry = registry_;
  uint64_t id;
  {
    std::lock_guard lock(registry_->mutex);
    id = registry_->next_id++;
  }
  auto observer = std::make_shared<AxObserverObject>(id, pid, std::move(callback),
                                                     [registry](uint64_t released) {
                                                       if (auto r = registry.lock())
                                                         r->forget(released);
                                                     });
  std::lock_guard lock(registry_->mutex);
  registry_->entries[id] = Registry::Entry{observer, pid, {}};
  return observer;
}

AxError AxObservers::add(const AxObserver& observer, const AxElement& element,
                         std::string_view name) {
  if (!is_supported_notification(name)) return AxError::NotificationUnsupported;
  auto snapshot = s_.windows.snapshot();
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->entries.find(observer->id());
  if (it == registry_->entries.end()) return AxError::InvalidUIElementObserver;
  Registry::Entry& entry = it->second;
  Registry::Registration registration{element, std::string(name)};
  if (std::find(entry.registrations.begin(), entry.registrations.end(), registration) !=
      entry.registrations.end())
    return AxError::NotificationAlreadyRegistered;
  entry.registrations.push_back(std::move(registration));
  // Only what happens from now on is told.
  if (!registry_->observed.count(element.pid))
    registry_->observed[element.pid] = observed_application(*snapshot, element.pid);
  return AxError::Success;
}

AxError AxObservers::remove(const AxObserver& observer, const AxElement& element,
                            std::string_view name) {
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->entries.find(observer->id());
  if (it == registry_->entries.end()) return AxError::NotificationNotRegistered;
  auto& registrations = it->second.registrations;
  auto found = std::find(registrations.begin(), registrations.end(),
                         Registry::Registration{element, std::string(name)});
  if (found == registrations.end()) return AxError::NotificationNotRegistered;
  registrations.erase(found);
  registry_->drop_unobserved(it->second.pid);
  return AxError::Success;
}

}  // namespace platform::x11
