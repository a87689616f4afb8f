// Builds a simulated desktop in code and the platform one process sees of it.
#pragma once

#include <memory>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"

namespace platform::sim::testing {

// Pid the fixture's platform takes as its own unless a test passes another; tests give it to
// windows that should count as this process's.
inline constexpr Pid kSelfPid = 4242;

struct SimFixture {
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<SimPlatform> platform;

  // Throws std::runtime_error with the desktop's message when the spec is refused, so a bad spec
  // fails the test at construction. The platform is built over this same desktop, so later changes
  // made through `desktop` are what the facades then report.
  explicit SimFixture(DesktopSpec spec, Pid pid = kSelfPid, const std::string& name = "tester") {
    auto created = Desktop::create(std::move(spec));
    if (!created) throw std::runtime_error(created.error_message());
    desktop = *created;
    platform = std::make_shared<SimPlatform>(desktop, pid, name);
  }
  WindowServer& ws() { return platform->window_server(); }
  Accessibility& ax() { return platform->accessibility(); }
  Events& events() { return platform->events(); }
  AppKit& appkit() { return platform->appkit(); }
  Workspace& workspace() { return platform->workspace(); }
};

// Puts the window on space 1 unless spaces are given; every other WindowSpec field keeps its
// default.
inline WindowSpec window(WindowId id, Pid pid, Rect bounds, std::vector<SpaceId> spaces = {1}) {
  WindowSpec w;
  w.id = id;
  w.pid = pid;
  w.bounds = bounds;
  w.spaces = std::move(spaces);
  return w;
}

}  // namespace platform::sim::testing
