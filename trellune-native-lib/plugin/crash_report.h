// The crash-reporting client. A panic becomes a report (message, location, stack trace, process,
// the last log events as breadcrumbs, timestamp) that is first kept in a spool directory and
// then sent in the background to the configured endpoint. A report that cannot be sent stays in
// the spool and is sent by the next client that starts. Capturing never touches the network.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin/panic.h"
#include "trellune-shared/channel.h"
#include "trellune-shared/log.h"
#include "trellune-shared/result.h"

namespace trellune_native_plugin::crash_report {

inline constexpr std::string_view default_endpoint =
    "https://crash-reports.trellune.app/api/native";
inline constexpr size_t default_max_breadcrumbs = 100;
// Oldest reports beyond this many are dropped from the spool, so it cannot grow without bound.
inline constexpr size_t max_spooled_reports = 100;

// The write system call the spool uses; tests put a failing one in its place (a full disk).
using WriteCall = ssize_t (*)(int fd, const void* data, size_t size);

struct Options {
  std::string endpoint;  // http or https; empty turns reporting off
  std::filesystem::path spool_dir;
  size_t max_breadcrumbs = default_max_breadcrumbs;
  WriteCall write = ::write;
};

// TRELLUNE_CRASH_REPORT_URL (default: default_endpoint) and TRELLUNE_CRASH_REPORT_DIR
// (default: "$HOME/Library/Application Support/Trellune/crash-reports", or a per-user folder in
// the temporary directory when HOME is unset).
Options options_from_environment();

// The last log events, oldest first. Recording copies the event; JSON is built only for a report.
class Breadcrumbs {
 public:
  explicit Breadcrumbs(size_t capacity) : capacity_(capacity) {}
  void record(const trellune_shared::log::Event& event);
  std::string json_array() const;  // a JSON array text

 private:
  struct Crumb {
    std::chrono::system_clock::time_point when;
    trellune_shared::log::Level level;
    std::string target;
    std::vector<trellune_shared::log::Field> fields;
  };

  size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Crumb> crumbs_;
};

// The report's JSON text.
std::string build_report(const PanicInfo& info, const std::string& event_id,
                         const std::string& breadcrumbs_json);

class Client {
 public:
  // Fails when the endpoint is not an http or https address. Queues the spooled reports of
  // earlier runs for sending.
  static trellune_shared::Result<std::unique_ptr<Client>> start(Options options);
  ~Client();  // sends what is queued, then stops
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool enabled() const { return !options_.endpoint.empty(); }
  void add_breadcrumb(const trellune_shared::log::Event& event) { breadcrumbs_.record(event); }

  // Builds the report, writes it to the spool and queues it for sending; returns its id.
  // Nothing when reporting is off.
  std::optional<std::string> capture_panic(const PanicInfo& info);

  // Reports what reaches std::terminate (through the panic hook) before the process ends.
  static void install_terminate_handler();

  struct Pending {
    std::string event_id;
    std::string body;
    std::optional<std::filesystem::path> spooled;  // removed once sent
  };

 private:
  explicit Client(Options options);
  std::optional<std::filesystem::path> spool(const std::string& event_id, const std::string& body);
  void queue_spooled_reports();
  void trim_spool();

  Options options_;
  bool spool_usable_ = false;
  Breadcrumbs breadcrumbs_;
  trellune_shared::Sender<Pending> pending_;
  std::thread sender_;
};

}  // namespace trellune_native_plugin::crash_report
