// Accessibility elements of other applications as the window tracker holds them: an element
// keeps its reference for its life, an observer of its process for the notifications it was
// asked to follow, and (for windows) looks its reference up again a few times when it was not
// found at first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/types.h"

namespace trellune_native {

// An accessibility observer of one process, delivering on the run loop of the thread that made
// it (default mode).
class ProcessObserver {
 public:
  using Handler = std::function<void(const platform::AxElement& element, const std::string& name)>;

  ProcessObserver(platform::Pid pid, Handler handler);
  ~ProcessObserver();
  ProcessObserver(const ProcessObserver&) = delete;
  ProcessObserver& operator=(const ProcessObserver&) = delete;

  bool addNotification(const platform::AxElement& element, const std::string& notification);
  bool removeNotification(const platform::AxElement& element, const std::string& notification);

 private:
  platform::Pid pid_;
  platform::AxObserver observer_;
  std::vector<std::string> notifications_;
};

class Element {
 public:
  Element(std::optional<platform::AxElement> axRef, platform::Pid pid);
  virtual ~Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const std::optional<platform::AxElement>& axRef() const { return axRef_; }

  // Runs `handler` for each `notification` the element's process posts for the element.
  bool addObserver(const std::string& notification, std::function<void()> handler);

 protected:
  std::optional<platform::AxElement> axRef_;
  std::map<std::string, std::function<void()>> observers_;
  std::unique_ptr<ProcessObserver> processObserver_;
};

class ApplicationElement : public Element {
 public:
  explicit ApplicationElement(platform::Pid pid);
  platform::Pid pid() const { return pid_; }
  // The element's title, else the running application's name.
  std::string title() const;

 private:
  platform::Pid pid_;
};

class WindowElement : public Element {
 public:
  // Looks the window's element up through its owner's application element.
  static std::shared_ptr<WindowElement> forWindow(platform::WindowId wid);

  WindowElement(platform::WindowId wid, std::optional<platform::AxElement> axRef,
                platform::Pid ownerPid);

  platform::WindowId wid() const { return wid_; }
  int lookupAttempts() const { return lookupAttempts_; }

  // Each operation first looks a missing reference up again, at most four more times.
  std::optional<bool> isMain();
  void setMain(bool main);
  void raise();
  // CGSGetWindowLevel on the default connection; -1 when there is none or it fails.
  platform::WindowLevel windowLevel() const;
  platform::WindowId parentWindowID() const;
  platform::Pid pid() const;

 private:
  void ensureAxRef();

  platform::WindowId wid_;
  platform::Pid ownerPid_;
  platform::WindowLevel layer_ = 0;
  std::string ownerName_;
  std::string name_;
  bool visible_ = false;
  bool frontMost_ = false;
  int lookupAttempts_ = 1;
};

}  // namespace trellune_native
