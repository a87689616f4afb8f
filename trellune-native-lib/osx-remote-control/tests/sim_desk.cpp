/*
 * Records every log event in the process into a mutex-guarded list, and lets a test block on the
 * main run loop until a message has appeared a given number of times. Each recorded event also
 * queues an empty block on the main run loop. That block wakes a waiting serve_main_until so it
 * counts again.
 */
#include "osx-remote-control/tests/sim_desk.h"

#include "platform/run_loop.h"

namespace osx_remote_control::testing {

LogCapture& LogCapture::global() {
  // Built and installed as the global subscriber once, on the first call; later calls return the
  // same capture.
  static LogCapture* capture = [] {
    auto owned = std::make_unique<LogCapture>();
    LogCapture* raw = owned.get();
    trellune_shared::log::try_set_global_default(std::move(owned));
    return raw;
  }();
  return *capture;
}

void LogCapture::on_event(const trellune_shared::log::Event& event) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(
        {std::string(event.metadata.target), event.metadata.level, std::string(event.message())});
  }
  // The empty block only wakes a thread inside serve_main_until, which could otherwise sleep out
  // its 30-second run.
  platform::RunLoop::main()->perform(platform::kCFRunLoopDefaultMode, [] {});
}

// Returns a copy, so callers can scan it without holding the lock.
std::vector<LoggedLine> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
  std::vector<std::string> out;
  for (const auto& line : lines())
    if (line.target == target) out.push_back(line.message);
  return out;
}

bool LogCapture::contains(std::string_view message) const {
  return count(message) > 0;
}

size_t LogCapture::count(std::string_view message) const {
  size_t n = 0;
  for (const auto& line : lines())
    if (line.message == message) ++n;
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void LogCapture::serve_main_until(std::string_view message, size_t n) const {
  // Each pass runs the loop until one source is handled or 30 seconds pass, then counts again; the
  // whole wait has no limit.
  while (count(message) < n)
    platform::RunLoop::main()->run_in_mode(platform::kCFRunLoopDefaultMode, 30.0, true);
}

}  // namespace osx_remote_control::testing
