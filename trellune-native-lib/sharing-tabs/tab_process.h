// The parent side of the overlay: find the trellune-sharing-tab program, start it in subprocess
// mode, relay its console output into this process's log, connect to it and stop it again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sharing-tabs/tab_process_channels.h"
#include "trellune-shared/result.h"
#include "trellune-shared/unique_fd.h"

namespace sharing_tabs {

using trellune_shared::UniqueFd;

inline constexpr std::string_view sharing_tab_binary_name = "trellune-sharing-tab";
// The log target under which the child's output lines appear.
inline constexpr std::string_view subprocess_log_target = "sharing-tab-subprocess";
// How long build() waits for the child to complete the channel bootstrap. A healthy child
// connects within milliseconds; a child that exits is noticed at once, so this only bounds a
// child that hangs before connecting.
inline constexpr std::chrono::milliseconds default_bootstrap_timeout{5000};

// Kept for callers that pass spawn options; nothing reads it.
struct TabProcessSpawnOptions {};
std::string debug_string(const TabProcessSpawnOptions&);  // "TabProcessSpawnOptions"

// A descriptor that becomes readable when process `pid` exits, or -1 where the system has none.
int open_process_fd(pid_t pid);

// A child's wait status as waitpid reports it.
struct ExitStatus {
  int raw = 0;
  bool success() const;
  std::optional<int> code() const;    // set when the child exited
  std::optional<int> signal() const;  // set when a signal ended it
};
// "exit status: 0", "signal: 9 (SIGKILL)"
std::string display_string(ExitStatus status);

// A spawned child process. Destroying it while the child may still run kills and reaps it.
class ChildProcess {
 public:
  // Starts `program` with `args`: standard input from /dev/null, standard output and standard
  // error each into a new pipe; environment and working directory inherited.
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // A descriptor that becomes readable when the child exits, or -1 where the system has none.
  int exit_fd() const { return pidfd_.get(); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  std::optional<ExitStatus> status() const { return status_; }
  // Reaps the child if it has exited, without blocking.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child exits.
  Result<ExitStatus> wait();
  // SIGKILL unless the child has already been reaped.
  Result<void> send_kill();

 private:
  ChildProcess() = default;
  void kill_and_reap();

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<ExitStatus> status_;
};

// Relays the lines of `fd` into the log at info level under "sharing-tab-subprocess", each
// without its surrounding whitespace, until end of input or a read error. Blocks.
void read_and_log(UniqueFd fd);

// Where find_bin looks; a parameter so the rules can be exercised on any folder layout.
struct FindBinContext {
  std::optional<std::filesystem::path> current_exe;
  std::optional<std::string> path_env;  // the PATH variable
  Result<std::filesystem::path> current_dir = trellune_shared::make_error("unknown");
};
Result<std::filesystem::path> find_bin_in(const FindBinContext& context);

class TabProcess {
 public:
  TabProcess(TabProcess&&) noexcept = default;
  TabProcess& operator=(TabProcess&&) noexcept = default;
  // Kills the child if it still runs.
  ~TabProcess();

  // The program next to the current executable (or in the application bundle's Resources when
  // called from the desktop host's renderer helper), else on PATH, else in the current folder.
  static Result<std::filesystem::path> find_bin();

  // Never blocks: succeeds at once when the child has exited, else sends SIGKILL.
  Result<void> kill();
  // Blocks until the child exits.
  Result<void> wait();
  // Waits at most about `timeout` for the child to exit, then kills it.
  Result<void> wait_timeout(std::chrono::milliseconds timeout);

  pid_t pid() const { return child_.pid(); }
  std::optional<ExitStatus> exit_status() const { return child_.status(); }
  // Reaps the child if it has exited, without blocking; its status once it has.
  Result<std::optional<ExitStatus>> try_wait() { return child_.try_wait(); }
  // A descriptor that becomes readable when the child exits, or -1 where the system has none.
  int exit_fd() const { return child_.exit_fd(); }

  RequestSender request_sender;
  ResponseReceiver response_receiver;

 private:
  friend struct TabProcessBuilder;
  explicit TabProcess(ChildProcess child) : child_(std::move(child)) {}
  void stop_on_drop();

  ChildProcess child_;
};

struct TabProcessBuilder {
  bool verbose = false;
  bool restrict_to_shareable_windows = false;
  // The program to start; found with TabProcess::find_bin when absent.
  std::optional<std::filesystem::path> program;
  std::chrono::milliseconds bootstrap_timeout = default_bootstrap_timeout;

  // Starts the child and blocks until it is connected. A child that exits, sends the wrong
  // first response or does not connect within bootstrap_timeout is killed and reported.
  // Only the started process itself may connect (a wrapper that forks the real program
  // instead of exec'ing it cannot).
  Result<TabProcess> build() const;
};

// The child's arguments, in the order the program expects them.
std::vector<std::string> subprocess_arguments(bool verbose, bool restrict_to_shareable_windows,
                                              const std::string& init_server_name,
                                              const std::string& response_server_name);

}  // namespace sharing_tabs
