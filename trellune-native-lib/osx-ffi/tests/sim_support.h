// Test support: a simulated desktop installed as this process's platform for one test, and a
// log recorder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/desktop.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"
#include "trellune-shared/log.h"

namespace test_support {

struct SimDesktop {
  std::shared_ptr<platform::sim::Desktop> desktop;
  std::shared_ptr<platform::sim::SimPlatform> platform;
  std::unique_ptr<platform::ScopedPlatform> scope;

  explicit SimDesktop(platform::sim::DesktopSpec spec,
                      std::shared_ptr<platform::Platform> wrapper = nullptr) {
    auto created = platform::sim::Desktop::create(std::move(spec));
    if (!created) ADD_FAILURE() << created.error_message();
    desktop = created.ok() ? *created : nullptr;
    platform = std::make_shared<platform::sim::SimPlatform>(desktop);
    scope = std::make_unique<platform::ScopedPlatform>(wrapper ? wrapper : platform);
  }
  static platform::sim::DesktopSpec scene(std::string_view json) {
    auto spec = platform::sim::load_scene_text(json);
    if (!spec) ADD_FAILURE() << spec.error_message();
    return spec.ok() ? *spec : platform::sim::default_desktop_spec();
  }
};

inline platform::sim::WindowSpec window(platform::WindowId id, platform::Pid pid,
                                        platform::Rect bounds,
                                        std::vector<platform::SpaceId> spaces = {1}) {
  platform::sim::WindowSpec w;
  w.id = id;
  w.pid = pid;
  w.bounds = bounds;
  w.spaces = std::move(spaces);
  return w;
}

inline platform::sim::ApplicationSpec application(platform::Pid pid, std::string name,
                                                  int32_t policy = 0) {
  platform::sim::ApplicationSpec app;
  app.pid = pid;
  app.name = std::move(name);
  app.activation_policy = policy;
  return app;
}

class LogRecorder : public trellune_shared::log::Subscriber {
 public:
  LogRecorder() : scope_(*this) {}
  bool enabled(trellune_shared::log::Level, std::string_view) const override { return true; }
  void on_event(const trellune_shared::log::Event& event) override { events.push_back(event); }
  // Messages logged under `target`, in order.
  std::vector<std::string> messages(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.metadata.target == target) out.emplace_back(e.message());
    }
    return out;
  }
  std::vector<trellune_shared::log::Event> events;

 private:
  trellune_shared::log::ScopedDefault scope_;
};

}  // namespace test_support
