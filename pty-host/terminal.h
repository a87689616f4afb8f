// One spawned terminal, shared by the host's handle and its worker threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filter/pty_filter.h"
#include "pty-host/pseudo_terminal.h"

namespace pty_host {

struct SpawnOptions {
  std::string term_name = "xterm-256color";
  TerminalSize size;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;
  std::string encoding = "utf8";
  bool filter_secrets = false;
};

struct OutputChunk {
  std::string client;
  std::string host;
};

class PtyProcess {
 public:
  static Result<std::shared_ptr<PtyProcess>> spawn(const std::string& file,
                                                   const std::vector<std::string>& args,
                                                   const SpawnOptions& options);
  ~PtyProcess();

  // The terminal lock: serialises exports, the readers' flag checks and filtering, and the exit
  // watchers' queries.
  std::mutex lock;

  // Fields below are read and written with `lock` held.
  const std::string encoding;
  std::optional<filter::PtyFilter> filter;
  std::atomic<bool> running{false};
  // Bumped by `stop`: a reader started before a stop ends even when a later onData has set
  // running again, so two readers never split one stream between their callbacks.
  uint64_t stop_count = 0;

  const Pty& pty() const { return pty_; }
  Child& child() { return *child_; }

  // Writes serialise among themselves but not with the terminal lock: a write that waits for the
  // program to read must never keep a reader from delivering the program's output.
  Result<void> write(std::string_view bytes);

  // Runs `bytes` through the filter when there is one (lock held by the caller). Fails only when
  // the filter's process-wide caches are broken.
  Result<OutputChunk> filter_output(std::string_view bytes);

 private:
  PtyProcess(std::string encoding, Pty pty, pid_t child);
  Pty pty_;
  std::unique_ptr<Child> child_;
  std::mutex write_lock_;
};

}  // namespace pty_host
