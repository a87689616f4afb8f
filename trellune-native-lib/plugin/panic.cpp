#include "plugin/panic.h"

#include <execinfo.h>
#include <fmt/format.h>
#include <pthread.h>

#include <atomic>

namespace trellune_native_plugin {
namespace {

constexpr int max_frames = 64;

std::atomic<PanicHook*> installed_hook{nullptr};

std::string current_thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "<unnamed>";
  return name;
}

}  // namespace

std::string panic_debug_form(const PanicInfo& info) {
  std::string location =
      info.file.empty() ? std::string("unknown") : fmt::format("{}:{}", info.file, info.line);
  return fmt::format("PanicInfo {{ message: {:?}, location: {}, thread: {:?} }}", info.message,
                     location, info.thread);
}

PanicInfo capture_panic_info(std::string message, std::string file, uint32_t line) {
  PanicInfo info{std::move(message), std::move(file), line, current_thread_name(), {}};
  info.frames.resize(max_frames);
  int count = backtrace(info.frames.data(), max_frames);
  info.frames.resize(count > 0 ? static_cast<size_t>(count) : 0);
  return info;
}

void panic(std::string message, std::source_location where) {
  throw Panic(capture_panic_info(std::move(message), where.file_name(), where.line()));
}

PanicInfo panic_info_from(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Panic& panic) {
    return panic.info();
  } catch (const std::exception& e) {
    return capture_panic_info(e.what(), "", 0);
  } catch (...) {
    return capture_panic_info("unknown failure", "", 0);
  }
  return capture_panic_info("no failure", "", 0);
}

void set_panic_hook(PanicHook hook) {
  // The hook lives for the rest of the process: threads may panic while it is being replaced.
  installed_hook.store(new PanicHook(std::move(hook)), std::memory_order_release);
}

void report_panic(const PanicInfo& info) {
  if (PanicHook* hook = installed_hook.load(std::memory_order_acquire)) (*hook)(info);
}

void run_reporting_panics(const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (...) {
    try {
      report_panic(panic_info_from(std::current_exception()));
    } catch (...) {
      // Reporting itself failed; the thread ends either way.
    }
  }
}

}  // namespace trellune_native_plugin
