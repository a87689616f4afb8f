// A simulated desktop with two applications' windows, installed as this process's platform,
// and a capture of every log event (detached threads included).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "trellune-shared/log.h"
#include "trellune-window-reader/collector.h"

namespace osx_remote_control::testing {

inline constexpr platform::Pid kNotesPid = 300;
inline constexpr platform::Pid kTerminalPid = 301;
inline constexpr uint32_t kNotes = 60;     // at (100, 200), 600 x 400
inline constexpr uint32_t kTerminal = 61;  // at (800, 100), 300 x 300

inline platform::sim::DesktopSpec two_apps() {
  auto spec = platform::sim::default_desktop_spec();
  auto add = [&](platform::Pid pid, const char* name, uint32_t wid, platform::Rect bounds) {
    platform::sim::WindowSpec w;
    w.id = wid;
    w.pid = pid;
    w.bounds = bounds;
    w.spaces = {1};
    w.name = name;
    spec.windows.push_back(w);
    platform::sim::ApplicationSpec app;
    app.pid = pid;
    app.name = name;
    platform::sim::AxNodeSpec node;
    node.id = 1;
    node.attributes["AXRole"] = "AXWindow";
    node.attributes["AXSubrole"] = "AXStandardWindow";
    node.window_number = wid;
    app.ax.children.push_back(node);
    spec.applications.push_back(app);
  };
  add(kNotesPid, "Notes", kNotes, platform::Rect::make(100, 200, 600, 400));
  add(kTerminalPid, "Terminal", kTerminal, platform::Rect::make(800, 100, 300, 300));
  spec.pointer = platform::Point{5, 5};
  return spec;
}

struct SimDesk {
  std::shared_ptr<platform::sim::Desktop> desktop;
  std::unique_ptr<platform::ScopedPlatform> scope;

  explicit SimDesk(platform::sim::DesktopSpec spec = two_apps()) {
    trellune_window_reader::collector::reset_process_state();
    desktop = *platform::sim::Desktop::create(std::move(spec));
    scope = std::make_unique<platform::ScopedPlatform>(
        std::make_shared<platform::sim::SimPlatform>(desktop));
  }
  ~SimDesk() { trellune_window_reader::collector::reset_process_state(); }

  std::vector<platform::sim::PostedEvent> posted() const { return desktop->posted_events(); }
};

struct LoggedLine {
  std::string target;
  trellune_shared::log::Level level;
  std::string message;
};

// The process-wide capture; every event also leaves a block on the main run loop, so a test
// serving that loop wakes when a line arrives.
class LogCapture : public trellune_shared::log::Subscriber {
 public:
  static LogCapture& global();

  bool enabled(trellune_shared::log::Level, std::string_view) const override { return true; }
  void on_event(const trellune_shared::log::Event& event) override;

  std::vector<LoggedLine> lines() const;
  std::vector<std::string> messages(std::string_view target) const;
  bool contains(std::string_view message) const;
  size_t count(std::string_view message) const;
  void clear();
  // Serves the main run loop until the message has been logged `count` times.
  void serve_main_until(std::string_view message, size_t count = 1) const;

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

}  // namespace osx_remote_control::testing
