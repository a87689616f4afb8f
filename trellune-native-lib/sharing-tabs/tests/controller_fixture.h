// A tab controller on a small simulated desktop, driven pass by pass with a manual clock. Shared
// by the tests and the benchmark, so failures throw rather than use a test framework.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/sim/sim_platform.h"
#include "sharing-tabs/controller.h"
#include "sharing-tabs/params.h"

namespace sharing_tabs::testing {

// The process the SimPlatform treats as its own; window_json names its windows' owner
// "trellune-sharing-tab".
inline constexpr platform::Pid self_pid = 4242;
inline constexpr platform::Pid app_pid = 77;
// The tab window; the rig's constructor throws if the desktop lacks it.
inline constexpr uint32_t tab_wid = 900;
inline constexpr uint32_t window_a = 10;
inline constexpr uint32_t window_b = 20;
inline constexpr uint32_t full_screen_window = 30;
inline constexpr platform::SpaceId user_space = 1;
inline constexpr platform::SpaceId full_screen_space = 2;

// Each window is placed on exactly one space; its level is whatever WindowSpec defaults to unless
// the caller sets it.
inline platform::sim::WindowSpec sim_window(uint32_t id, platform::Pid pid, std::string name,
                                            platform::Rect bounds,
                                            platform::SpaceId space = user_space) {
  platform::sim::WindowSpec w;
  w.id = id;
  w.pid = pid;
  w.name = std::move(name);
  w.bounds = bounds;
  w.spaces = {space};
  return w;
}

// One 1440 x 900 display with a 25-point menu bar; A and B side by side, a full-screen window
// on its own space, and the overlay's tab window.
inline platform::sim::DesktopSpec controller_desktop(size_t extra_windows = 0) {
  platform::sim::DesktopSpec spec;
  platform::sim::DisplaySpec display;
  display.id = 1;
  display.frame = platform::Rect::make(0, 0, 1440, 900);
  spec.displays.push_back(display);
  spec.spaces = {{user_space, platform::space_type::kUser, 1},
                 {full_screen_space, platform::space_type::kFullscreen, 1}};
  for (auto [pid, name] : {std::pair{app_pid, "TextEdit"}, {self_pid, "trellune-sharing-tab"}}) {
    platform::sim::ApplicationSpec app;
    app.pid = pid;
    app.name = name;
    spec.applications.push_back(app);
  }
  // The tab is 155 x 40 at (1200, 800), floating above the application windows.
  auto tab =
      sim_window(tab_wid, self_pid, "Trellune Tab", platform::Rect::make(1200, 800, 155, 40));
  tab.level = platform::window_level::kFloating;
  spec.windows.push_back(tab);
  spec.windows.push_back(
      sim_window(window_a, app_pid, "A", platform::Rect::make(100, 200, 600, 400)));
  spec.windows.push_back(
      sim_window(window_b, app_pid, "B", platform::Rect::make(800, 300, 500, 400)));
  spec.windows.push_back(sim_window(full_screen_window, app_pid, "Full",
                                    platform::Rect::make(0, 0, 1440, 900), full_screen_space));
  for (size_t i = 0; i < extra_windows; ++i) {
    // Extra windows form a grid of 40 per row, 30 points apart: i = 41 lands at (40, 70) with id
    // 1041.
    double x = 10 + static_cast<double>(i % 40) * 30;
    double y = 40 + static_cast<double>(i / 40) * 30;
    spec.windows.push_back(sim_window(static_cast<uint32_t>(1000 + i), app_pid,
                                      fmt::format("W{}", i), platform::Rect::make(x, y, 300, 200)));
  }
  return spec;
}

// The parent's window data for these windows, as SetShareableWindowsJson carries it.
inline std::string window_json(platform::sim::Desktop& desktop, const std::vector<uint32_t>& ids) {
  std::string json = "[";
  for (uint32_t id : ids) {
    auto w = desktop.window(id);
    // Ids missing from the desktop are skipped; the size test (above 1, the bare "[") keeps a
    // skipped first id from leaving a leading comma.
    if (!w) continue;
    if (json.size() > 1) json += ",";
    // level becomes 3 for floating windows and 0 otherwise, and the owner name is chosen from the
    // pid alone.
    json += fmt::format(
        R"({{"wid":{},"title":"{}","owner":"{}","level":{},"pid":{},"visible":true,)"
        R"("bounds_x":{},"bounds_y":{},"bounds_w":{},"bounds_h":{}}})",
        id, w->name.value_or(""), w->pid == self_pid ? "trellune-sharing-tab" : "TextEdit",
        w->level == platform::window_level::kFloating ? 3 : 0, w->pid, w->bounds.x(), w->bounds.y(),
        w->bounds.width(), w->bounds.height());
  }
  return json + "]";
}

struct ControllerRig {
  std::shared_ptr<platform::sim::Desktop> desktop;
  platform::ScopedPlatform scoped;
  // The same clock is handed to the controller through ControllerOptions, so advancing it here
  // moves the controller's time.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  trellune_shared::Sender<TabCommand> commands;
  std::optional<ParamsForWindow> window;
  ParamsForEventTap monitor;
  int monitors_started = 0;
  // The tab window's Move state, as the controller reads it.
  std::shared_ptr<std::atomic<bool>> tab_moved = std::make_shared<std::atomic<bool>>(false);
  std::optional<TabController> controller;

  explicit ControllerRig(platform::sim::DesktopSpec spec = controller_desktop())
      : desktop(*platform::sim::Desktop::create(std::move(spec))),
        scoped(std::make_shared<platform::sim::SimPlatform>(desktop, self_pid,
                                                            "trellune-sharing-tab")) {
    // The command queue holds 8 entries, so at most 8 commands can wait for a pass.
    auto [commands_tx, commands_rx] = trellune_shared::bounded<TabCommand>(8);
    auto [tab_view_tx, tab_view_rx] = trellune_shared::bounded<MessageFromTabView>(8);
    commands = std::move(commands_tx);
    auto params = SharingTabParams::create(
        {std::move(commands_rx), std::move(tab_view_tx), false, tab_moved});
    window.emplace(std::move(params.window));
    // Taken before params.event_tap is moved into the controller; signal() and event() send
    // through this copy.
    monitor = params.event_tap;
    auto descriptor = trellune_window_reader::WindowDescriptor::for_window_id(tab_wid);
    if (!descriptor) throw std::runtime_error("no tab window on the desktop");
    ControllerOptions options;
    options.clock = clock;
    // Stands in for starting the event monitor and only counts how often the controller asks for
    // it.
    options.start_event_monitor = [this](const ParamsForEventTap&) { ++monitors_started; };
    controller.emplace(*descriptor, tab_wid, std::move(params.controller),
                       std::move(params.event_tap), options);
  }

  void command(TabCommand::Value value) {
    // A failed send means the controller's end of the queue has gone.
    if (!commands.send({std::move(value)})) throw std::runtime_error("command queue closed");
  }
  void show(bool local = true, bool remote = true, bool follow = false) {
    command(TabCommand::Show{local, remote, follow});
  }
  void share_windows(const std::vector<uint32_t>& ids) {
    command(TabCommand::SetShareableWindowsJson{window_json(*desktop, ids)});
  }
  void signal() {
    // try_send never waits: a full or closed channel throws at once instead of stalling the test.
    if (monitor.pointer_signals.try_send(PointerSignal{}) != trellune_shared::TrySend::Sent) {
      throw std::runtime_error("pointer signal not queued");
    }
  }
  void event(MonitoredEvent e) {
    if (monitor.events.try_send(e) != trellune_shared::TrySend::Sent) {
      throw std::runtime_error("monitor event not queued");
    }
  }

  // One pass; an error throws.
  void pass() {
    auto handled = controller->recv_and_handle();
    // Turns the controller's error result into an exception carrying its message.
    if (!handled) throw std::runtime_error(handled.error_message());
  }
  // A pointer signal and the pass that takes it.
  void signal_pass() {
    signal();
    pass();
  }

  // The update published since the last call, if any.
  std::optional<WindowUpdate> update() {
    // A zero timeout makes this a non-blocking check; borrow_and_update marks the value as seen,
    // so the next call returns nothing until another update is published.
    if (window->view.changed_timeout(std::chrono::seconds(0)) !=
        trellune_shared::WatchStatus::Changed) {
      return std::nullopt;
    }
    return window->view.borrow_and_update();
  }
  // Moves only the simulated pointer; the controller reads it on its next pass.
  void point_at(double x, double y) { desktop->set_pointer({x, y}); }
};

}  // namespace sharing_tabs::testing
