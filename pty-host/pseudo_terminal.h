// A program on a pseudo-terminal: open a pty pair, start a command on its slave end, and talk to
// it through the master end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trellune-shared/result.h"
#include "trellune-shared/unique_fd.h"

namespace pty_host {

using trellune_shared::Result;
using trellune_shared::UniqueFd;

struct TerminalSize {
  uint16_t rows = 24;
  uint16_t cols = 80;
};

// What to run: the program, its arguments, environment entries replacing inherited ones by name
// (applied in order, so a later entry wins), and the working directory.
struct CommandSpec {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::string cwd;
};

// The child started on the slave end. It is reaped once, by whichever query sees it exit first,
// so a later kill never signals a recycled pid.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Non-blocking: whether the child has exited (reaping it if so).
  Result<bool> try_wait();
  // SIGHUP, then up to `grace` polled every 50 ms, then SIGKILL; reaps the child.
  Result<void> kill(std::chrono::milliseconds grace = std::chrono::milliseconds(250));

 private:
  bool reap_locked(int flags);
  std::mutex mutex_;
  pid_t pid_;
  bool exited_ = false;
};

class Pty {
 public:
  static Result<Pty> open(TerminalSize size);

  // Starts `spec` with the slave as its controlling terminal and standard streams.
  Result<pid_t> spawn(const CommandSpec& spec) const;
  // The master end never blocks: this writes what the terminal takes now and returns how many
  // bytes that was (0 when its input buffer is full).
  Result<size_t> write_some(std::string_view bytes) const;
  Result<void> resize(TerminalSize size) const;
  // An independent descriptor on the master end, for a reader thread. It shares the master's
  // non-blocking mode.
  Result<UniqueFd> clone_reader() const;
  // Lets go of this side's slave end. Once every other holder (the program, processes it left
  // behind) has closed it too, reading the master end reports the terminal closed.
  void close_slave() { slave_.reset(); }

  int master_fd() const { return master_.get(); }

 private:
  Pty(UniqueFd master, UniqueFd slave) : master_(std::move(master)), slave_(std::move(slave)) {}
  UniqueFd master_;
  UniqueFd slave_;
};

// Where the child will start: `cwd` when it names a directory, else the home directory.
std::string resolve_working_directory(const std::string& cwd);

// A program name that is not absolute is looked up relative to the working directory first,
// then in each directory of `path_variable`. nullopt when found nowhere.
std::optional<std::string> resolve_program(const std::string& program, const std::string& cwd,
                                           const std::string& path_variable);

}  // namespace pty_host
