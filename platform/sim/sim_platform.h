// The simulated-desktop backend: every facade answered by a Desktop, as one process (`caller`)
// sees it.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/sim/desktop.h"

namespace platform::sim {

class SimPlatform : public Platform {
 public:
  // The process talking to the desktop: by default this process (its pid and program name).
  explicit SimPlatform(std::shared_ptr<Desktop> desktop);
  SimPlatform(std::shared_ptr<Desktop> desktop, Pid pid, const std::string& name);
  ~SimPlatform() override;

  WindowServer& window_server() override;
  Accessibility& accessibility() override;
  Events& events() override;
  AppKit& appkit() override;
  Workspace& workspace() override;
  Pasteboard& pasteboard() override;
  System& system() override;
  std::string_view backend_name() const override { return "sim"; }

  const std::shared_ptr<Desktop>& desktop() const { return desktop_; }
  const Caller& caller() const { return caller_; }

 private:
  struct Facades;
  std::shared_ptr<Desktop> desktop_;
  Caller caller_;
  std::unique_ptr<Facades> facades_;
};

// The name this process is known by: the base name of the program it runs.
std::string this_process_name();

}  // namespace platform::sim
