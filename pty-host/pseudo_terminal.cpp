/*
 * Opens a pseudo-terminal pair, starts a program with the slave end as its terminal, and waits for
 * or ends that program. Spawning resolves the working directory, merges the environment, looks up
 * the program through the merged PATH and builds argv and envp, all before fork. This leaves the
 * child only system calls to make until execve. A close-on-exec pipe carries an errno from the
 * child back: end of file means execve succeeded, and a whole int means the child failed. Child
 * does all its waiting and signalling under one mutex and remembers an exit, so the pid is not
 * waited for again once gone.
 */
#include "pty-host/pseudo_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace pty_host {
namespace {

using trellune_shared::make_error;

std::string errno_text(int error) {
  return std::strerror(error);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Starts from the host environment, skipping entries without '='. Each spec entry then overwrites
// every inherited entry of that name, or is appended if there is none. For example, with
// PATH=/usr/bin inherited and PATH=/bin in the spec, the child sees PATH=/bin.
std::vector<std::string> child_environment(const CommandSpec& spec) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    entries.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  for (const auto& [name, value] : spec.env) {
    bool replaced = false;
    for (auto& entry : entries) {
      if (entry.first == name) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(name, value);
  }
  std::vector<std::string> flat;
  flat.reserve(entries.size());
  for (const auto& [name, value] : entries)
    flat.push_back(name + "=" + value);
  return flat;
}

// Returns the value of the first entry with that name. An absent name gives an empty string, which
// resolve_program treats as a PATH with no directories.
std::string environment_value(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& entry : env) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

// The pointers point into `texts`, which must outlive them and must not be resized. The trailing
// null ends the array as execve requires.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void exec_child(int slave, int master, int error_pipe, const char* program,
                             char* const* argv, char* const* envp, const char* cwd) {
  // The child writes errno into the pipe and exits with 127; the parent reports the errno and does
  // not look at the exit status.
  auto fail = [&](int error) {
    (void)!::write(error_pipe, &error, sizeof error);
    ::_exit(127);
  };
  // Clears the signal mask and signal dispositions inherited from the host, so the program starts
  // with the defaults.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig)
    ::signal(sig, SIG_DFL);
  // setsid makes the child the leader of a new session with no terminal, which TIOCSCTTY needs
  // before it can make the slave the controlling terminal.
  if (::setsid() < 0) fail(errno);
  if (::ioctl(slave, TIOCSCTTY, 0) < 0) fail(errno);
  for (int target = 0; target < 3; ++target) {
    if (::dup2(slave, target) < 0) fail(errno);
  }
  ::close(master);
  // The slave is closed only when it is not one of the three descriptors just set, since closing
  // those would undo the dup2.
  if (slave > 2) ::close(slave);
  // Nothing of the host's but the terminal reaches the program.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (::chdir(cwd) < 0) fail(errno);
  ::execve(program, argv, envp);
  // This is reached only when execve failed.
  fail(errno);
  ::_exit(127);
}

}  // namespace

std::string resolve_working_directory(const std::string& cwd) {
  // An empty or non-directory cwd falls back to HOME, and then to "/".
  if (is_directory(cwd)) return cwd;
  const char* home = std::getenv("HOME");
  if (home && is_directory(home)) return home;
  return "/";
}

std::optional<std::string> resolve_program(const std::string& program, const std::string& cwd,
                                           const std::string& path_variable) {
  if (program.empty()) return std::nullopt;
  if (program.front() == '/') {
    return is_executable_file(program) ? std::optional(program) : std::nullopt;
  }
  std::string in_cwd = cwd + "/" + program;
  if (is_executable_file(in_cwd)) return in_cwd;
  // A name containing a slash that does not start with one is tried only against cwd. A bare name
  // such as "ls" with PATH "/usr/bin::/bin" tries cwd/ls, then /usr/bin/ls, skips the empty
  // element, then tries /bin/ls.
  if (program.find('/') != std::string::npos) return std::nullopt;
  size_t start = 0;
  // The <= lets the loop visit a trailing empty element. Once start moves past the last ':' plus
  // one, it exceeds the size and the loop ends.
  while (start <= path_variable.size()) {
    size_t end = path_variable.find(':', start);
    if (end == std::string::npos) end = path_variable.size();
    std::string dir = path_variable.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<Pty> Pty::open(TerminalSize size) {
  int master = -1;
  int slave = -1;
  struct winsize window {};
  window.ws_row = size.rows;
  window.ws_col = size.cols;
  if (::openpty(&master, &slave, nullptr, nullptr, &window) < 0) {
    return make_error(errno_text(errno));
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  return Pty(UniqueFd(master), UniqueFd(slave));
}

Result<pid_t> Pty::spawn(const CommandSpec& spec) const {
  std::string cwd = resolve_working_directory(spec.cwd);
  std::vector<std::string> env = child_environment(spec);
  auto program = resolve_program(spec.program, cwd, environment_value(env, "PATH"));
  if (!program) return make_error("Unable to find executable " + spec.program);

  // argv[0] is the name as the spec gave it, not the resolved path.
  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env);

  int error_pipe[2];
  // O_CLOEXEC on both ends means a successful execve closes the child's write end, so the parent's
  // read returns 0.
  if (::pipe2(error_pipe, O_CLOEXEC) < 0) return make_error(errno_text(errno));
  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    ::close(error_pipe[0]);
    ::close(error_pipe[1]);
    return make_error(errno_text(error));
  }
  if (pid == 0) {
    ::close(error_pipe[0]);
    exec_child(slave_.get(), master_.get(), error_pipe[1], program->c_str(), argv.data(),
               envp.data(), cwd.c_str());
  }
  ::close(error_pipe[1]);
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(error_pipe[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(error_pipe[0]);
  // A whole int means the child failed before or at execve. It is reaped here so that it does not
  // stay a zombie.
  if (got == sizeof child_error) {
    ::waitpid(pid, nullptr, 0);
    return make_error(errno_text(child_error));
  }
  return pid;
}

Result<size_t> Pty::write_some(std::string_view bytes) const {
  for (;;) {
    ssize_t written = ::write(master_.get(), bytes.data(), bytes.size());
    if (written >= 0) return static_cast<size_t>(written);
    if (errno == EINTR) continue;
    // A full terminal buffer reads as zero bytes written, not as an error.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return make_error(errno_text(errno));
  }
}

Result<void> Pty::resize(TerminalSize size) const {
  struct winsize window {};
  window.ws_row = size.rows;
  window.ws_col = size.cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &window) < 0) return make_error(errno_text(errno));
  return {};
}

Result<UniqueFd> Pty::clone_reader() const {
  // F_DUPFD_CLOEXEC duplicates onto the lowest free descriptor, with close-on-exec set.
  int fd = ::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return make_error(errno_text(errno));
  return UniqueFd(fd);
}

bool Child::reap_locked(int flags) {
  // Once reaped, the pid may belong to another process, so no further waitpid is made.
  if (exited_) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, flags);
  } while (got < 0 && errno == EINTR);
  // ECHILD: someone else reaped it; either way it is gone.
  if (got == pid_ || (got < 0 && errno == ECHILD)) exited_ = true;
  return exited_;
}

Result<bool> Child::try_wait() {
  std::lock_guard lock(mutex_);
  return reap_locked(WNOHANG);
}

Result<void> Child::kill(std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  if (reap_locked(WNOHANG)) return {};
  // ESRCH means the process is already gone, which is not an error here.
  if (::kill(pid_, SIGHUP) < 0 && errno != ESRCH) return make_error(errno_text(errno));
  constexpr auto poll_interval = std::chrono::milliseconds(50);
  // With the default 250 ms grace, this loop polls five times, at 50 ms intervals, before SIGKILL.
  for (auto waited = std::chrono::milliseconds(0); waited < grace; waited += poll_interval) {
    std::this_thread::sleep_for(poll_interval);
    if (reap_locked(WNOHANG)) return {};
  }
  if (::kill(pid_, SIGKILL) < 0 && errno != ESRCH) return make_error(errno_text(errno));
  // Blocks until the killed child has been reaped.
  reap_locked(0);
  return {};
}

}  // namespace pty_host
