// Panics: failures that abandon the current operation. Inside an export they become a thrown
// host Error; in a plugin thread they end the thread. Either way the installed panic hook (the
// crash-reporting client, once the logging bridge is up) logs and reports them.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

namespace trellune_native_plugin {

struct PanicInfo {
  std::string message;
  std::string file;  // empty when the location is unknown
  uint32_t line = 0;
  std::string thread;         // the panicking thread's name
  std::vector<void*> frames;  // return addresses, innermost first
};

// "PanicInfo { message: "…", location: file:line, thread: "…" }", as the log shows it.
std::string panic_debug_form(const PanicInfo& info);

// Captures the calling thread's name and stack.
PanicInfo capture_panic_info(std::string message, std::string file, uint32_t line);

class Panic : public std::exception {
 public:
  explicit Panic(PanicInfo info) : info_(std::move(info)) {}
  const char* what() const noexcept override { return info_.message.c_str(); }
  const PanicInfo& info() const { return info_; }

 private:
  PanicInfo info_;
};

// Abandons the current operation with `message`.
[[noreturn]] void panic(std::string message,
                        std::source_location where = std::source_location::current());

// The panic for a failure that arrived as an exception of another kind.
PanicInfo panic_info_from(std::exception_ptr failure);

// The hook receives every reported panic; reporting without a hook does nothing. Installed once
// per process by the logging bridge.
using PanicHook = std::function<void(const PanicInfo&)>;
void set_panic_hook(PanicHook hook);
void report_panic(const PanicInfo& info);

// Runs `body`, turning anything that escapes it into a reported panic. For thread bodies.
void run_reporting_panics(const std::function<void()>& body) noexcept;

}  // namespace trellune_native_plugin
