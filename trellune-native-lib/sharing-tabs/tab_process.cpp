/*
 * Starts the sharing tab helper as a child process and sets up its IPC link.
 * TabProcessBuilder::build locates the binary, spawns it through ChildProcess with stdout and
 * stderr piped to detached threads that relay each line into the log, and then accepts two
 * one-shot IPC servers under one deadline. First it takes the request sender and sends Init over
 * it, then it takes the response channel, whose first message must be Connected. ChildProcess owns
 * the pid, a process descriptor and the pipe read ends, caches the exit status once reaped, and
 * kills and reaps the child when destroyed or overwritten. TabProcess adds kill, wait and timed
 * wait on top.
 */
#include "sharing-tabs/tab_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "sharing-tabs/util.h"
#include "trellune-shared/fatal.h"
#include "trellune-shared/log.h"
#include "trellune-shared/log_fmt.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace sharing_tabs {
namespace {

constexpr std::string_view log_target = "sharing_tabs::tab_process";

using trellune_shared::make_error;
namespace fs = std::filesystem;

std::string os_error(std::string_view what, int error) {
  return fmt::format("{}: {}", what, std::strerror(error));
}

std::string debug_path(const fs::path& path) {
  return debug_quoted(path.string());
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child; the child receives the write ends only through the
  // dup2 actions in spawn.
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(os_error("cannot create pipe", errno));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Starts a detached thread relaying `fd` into the log.
void start_reader(UniqueFd fd) {
  try {
    // The thread takes ownership of the descriptor and runs until read_and_log sees end of file.
    // Failing to create the thread is fatal.
    std::thread([fd = std::move(fd)]() mutable { read_and_log(std::move(fd)); }).detach();
  } catch (const std::system_error&) {
    trellune_shared::fatal("failed to spawn thread");
  }
}

// Each line is relayed at info level; a line in the child's own log format also carries the
// child's level and target as the fields `overlay_level` and `overlay_target`, so that the
// parent's log can be filtered on them.
void log_child_line(std::string_view line) {
  using trellune_shared::log::Level;
  std::string text = utf8_lossy(trim_whitespace(line));
  auto header = trellune_shared::log::parse_line_header(text);
  // Lines without a recognised header are still logged, only without the two extra fields.
  if (!header) {
    TLOG_EVENT(Level::Info, subprocess_log_target).message("{}", text);
    return;
  }
  TLOG_EVENT(Level::Info, subprocess_log_target)
      .message("{}", text)
      .field("overlay_level", std::string(trellune_shared::log::level_name(header->level)))
      .field("overlay_target", std::string(header->target));
}

// The program in the application bundle's Resources folder when `exe` is the desktop host's
// renderer helper (…/Some App.app/Contents/Frameworks/Some App Helper (Renderer).app/Contents/
// MacOS/Some App Helper (Renderer)), else the program next to `exe`.
std::optional<fs::path> candidate_next_to(const fs::path& exe) {
  const fs::path name(sharing_tab_binary_name);
  std::string file_name = utf8_lossy(exe.filename().string());
  if (file_name.ends_with("Helper (Renderer)")) {
    fs::path folder = exe;
    // MacOS, the helper's Contents, the helper bundle, Frameworks, the main bundle's Contents.
    for (int level = 0; level < 5; ++level) {
      fs::path parent = folder.parent_path();
      // Stops when the path runs out of parents before five levels. For example, a bare "X Helper
      // (Renderer)" has an empty parent at the first step and yields nothing.
      if (parent.empty() || parent == folder) return std::nullopt;
      folder = parent;
    }
    return folder / "Resources" / name;
  }
  fs::path folder = exe.parent_path();
  // A bare file name has no parent folder, so there is no candidate here.
  if (folder.empty()) return std::nullopt;
  return folder / name;
}

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  // The error_code overload turns filesystem errors into "not executable" instead of throwing.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> search_path(std::string_view path_env) {
  while (true) {
    // Example: "/usr/bin::bin" checks /usr/bin, skips the empty entry and skips the relative
    // "bin". When no colon remains, substr takes the rest of the string.
    auto colon = path_env.find(':');
    std::string_view entry = path_env.substr(0, colon);
    // Relative entries would make the result depend on the current folder, which the last
    // step covers explicitly; they are skipped here.
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / sharing_tab_binary_name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_env.remove_prefix(colon + 1);
  }
}

// The status of a child that could not complete the bootstrap, with a short grace period: its
// channel ends close while it exits, a moment before the system reports the exit.
std::optional<ExitStatus> status_after_failure(ChildProcess& child) {
  if (child.exit_fd() >= 0) {
    // Waits up to 100 ms for the exit descriptor to become readable, then makes a non-blocking
    // reap.
    pollfd exited = {child.exit_fd(), POLLIN, 0};
    ::poll(&exited, 1, 100);
  }
  auto status = child.try_wait();
  // A failed waitpid is treated the same as a child still running.
  return status.ok() ? *status : std::nullopt;
}

trellune_shared::Error bootstrap_error(ChildProcess& child, const trellune_shared::Error& error,
                                       std::chrono::milliseconds timeout) {
  // A known exit status takes priority over the original error's wording.
  if (auto status = status_after_failure(child)) {
    return make_error(fmt::format("sharing tab process (pid {}) exited before connecting: {}",
                                  child.pid(), display_string(*status)));
  }
  // The timeout wording depends on the message prefix; any other error is returned unchanged.
  if (error.message.starts_with("timed out")) {
    return make_error(fmt::format("sharing tab process (pid {}) did not connect within {} ms: {}",
                                  child.pid(), timeout.count(), error.message));
  }
  return error;
}

}  // namespace

int open_process_fd(pid_t pid) {
  // Called through syscall(): this glibc's <sys/pidfd.h> cannot be used from C++.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::string debug_string(const TabProcessSpawnOptions&) {
  return "TabProcessSpawnOptions";
}

bool ExitStatus::success() const {
  // code() is empty for a signal death, so such a child never counts as a success.
  return code() == 0;
}

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return std::nullopt;
}

std::string display_string(ExitStatus status) {
  if (auto code = status.code()) return fmt::format("exit status: {}", *code);
  if (auto signal = status.signal()) {
    // sigabbrev_np returns the name without its SIG prefix, or null for an unknown number; signal
    // 9 prints as "signal: 9 (SIGKILL)".
    const char* name = ::sigabbrev_np(*signal);
    std::string text = name ? fmt::format("signal: {} (SIG{})", *signal, name)
                            : fmt::format("signal: {}", *signal);
    if (WCOREDUMP(status.raw)) text += " (core dumped)";
    return text;
  }
  // Reached for a status that is neither a normal exit nor a signal death, such as a stopped
  // child.
  return fmt::format("unrecognised wait status: {}", status.raw);
}

Result<ChildProcess> ChildProcess::spawn(const fs::path& program,
                                         const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return out.error();
  auto err = make_pipe();
  if (!err) return err.error();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads from /dev/null; the pipes' write ends become the child's stdout and stderr.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->second.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err->second.get(), STDERR_FILENO);
  // The child starts with default signal handling whatever this process ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  // SIGPIPE is reset to its default action, and the empty mask unblocks every signal in the child.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program_text = program.string();
  std::vector<char*> argv;
  argv.push_back(program_text.data());
  // posix_spawn takes non-const char pointers, so the arguments are copied into strings that
  // outlive the call; argv[0] is the program path.
  std::vector<std::string> owned = args;
  for (auto& arg : owned)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int spawned =
      ::posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number directly rather than setting errno.
  if (spawned != 0) return make_error(os_error("cannot start " + program_text, spawned));

  ChildProcess child;
  child.pid_ = pid;
  // The descriptor is -1 when pidfd_open fails; the child still works, only without exit wake-ups.
  child.pidfd_.reset(open_process_fd(pid));
  child.stdout_ = std::move(out->first);
  child.stderr_ = std::move(err->first);
  // The parent keeps only the read ends; the write ends now belong to the child.
  return child;
}

// The moved-from pid becomes -1, so its destructor's kill_and_reap returns at once.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Any child this object already owns is killed and reaped before it takes over the other's.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill_and_reap();
}

void ChildProcess::kill_and_reap() {
  // An empty object or an already reaped child is left alone, since a reaped pid may belong to
  // another process.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL ends the child promptly; reaping it leaves no zombie behind.
  (void)wait();
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  // A cached status is returned because waitpid on an already reaped pid would fail.
  if (status_) return status_;
  int raw = 0;
  pid_t reaped = ::waitpid(pid_, &raw, WNOHANG);
  if (reaped < 0) return make_error(os_error("waitpid failed", errno));
  // With WNOHANG, 0 means the child is still running, which gives an empty optional rather than an
  // error.
  if (reaped == 0) return std::optional<ExitStatus>{};
  status_ = ExitStatus{raw};
  return status_;
}

Result<ExitStatus> ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  for (;;) {
    if (::waitpid(pid_, &raw, 0) == pid_) break;
    // Only an interrupted wait is retried; any other failure is returned.
    if (errno != EINTR) return make_error(os_error("waitpid failed", errno));
  }
  status_ = ExitStatus{raw};
  return *status_;
}

Result<void> ChildProcess::send_kill() {
  // Signalling an already reaped child is skipped and reported as success.
  if (status_) return trellune_shared::ok();
  if (::kill(pid_, SIGKILL) != 0) return make_error(os_error("kill failed", errno));
  return trellune_shared::ok();
}

void read_and_log(UniqueFd fd) {
  std::string pending;
  char buffer[8192];
  for (;;) {
    // Reads in chunks and logs each complete line, keeping a partial tail in pending. For example,
    // chunks "a\nb" and "c\n" log "a" and then "bc".
    ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      log_child_line(std::string_view(pending).substr(start, end - start));
    pending.erase(0, start);
  }
  // Text left without a final newline is flushed when the pipe closes or reading fails.
  if (!pending.empty()) log_child_line(pending);
}

Result<fs::path> find_bin_in(const FindBinContext& context) {
  // The search order is next to the current executable, then PATH, then the current folder.
  if (context.current_exe) {
    TLOG_DEBUG("current executable: {}", debug_path(*context.current_exe));
    if (auto candidate = candidate_next_to(*context.current_exe)) {
      std::error_code error;
      // Here only existence is checked; the PATH search also requires the execute permission.
      if (fs::exists(*candidate, error)) return *candidate;
    }
  }
  TLOG_DEBUG("looking for executable in PATH");
  if (context.path_env) {
    if (auto found = search_path(*context.path_env)) return *found;
  }
  const auto& cwd = context.current_dir;
  TLOG_DEBUG("looking for executable in current directory {}",
             cwd.ok() ? debug_path(*cwd) : "Err(" + debug_quoted(cwd.error_message()) + ")");
  if (cwd.ok()) {
    fs::path local = *cwd / sharing_tab_binary_name;
    std::error_code error;
    if (fs::exists(local, error)) return local;
  }
  return make_error(fmt::format("Unable to find binary {}", sharing_tab_binary_name));
}

Result<fs::path> TabProcess::find_bin() {
  FindBinContext context;
  std::error_code error;
  // Failing to read the link just leaves current_exe unset, so the search moves on to PATH.
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) context.current_exe = exe;
  if (const char* path = std::getenv("PATH")) context.path_env = path;
  fs::path cwd = fs::current_path(error);
  if (error) {
    context.current_dir = make_error(error.message());
  } else {
    context.current_dir = cwd;
  }
  return find_bin_in(context);
}

TabProcess::~TabProcess() {
  // An empty or moved-from child has no process to stop.
  if (child_.pid() <= 0) return;
  if (auto killed = kill(); !killed) {
    TLOG_ERROR("unable to stop client process: {}", killed.error_message());
  }
}

Result<void> TabProcess::kill() {
  // The status is refreshed first, so a child that has already exited is not signalled.
  if (!child_.status()) {
    auto status = child_.try_wait();
    if (!status) return status.error();
  }
  if (child_.status()) {
    TLOG_DEBUG("tab process already exited");
    return trellune_shared::ok();
  }
  if (auto sent = child_.send_kill(); !sent) return sent;
  TLOG_INFO("sent kill signal to child process");
  return trellune_shared::ok();
}

Result<void> TabProcess::wait() {
  auto status = child_.wait();
  if (!status) return status.error();
  TLOG_INFO("sharing-tabp process exited with code {}", display_string(*status));
  return trellune_shared::ok();
}

Result<void> TabProcess::wait_timeout(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    auto elapsed = Clock::now() - start;
    // When time runs out, the child is killed and the result of kill is returned instead of a
    // timeout error.
    if (elapsed >= timeout) return kill();
    auto status = child_.try_wait();
    if (!status) return status.error();
    if (*status) {
      TLOG_INFO("sharing-tab process exited with code {}", display_string(**status));
      return trellune_shared::ok();
    }
    TLOG_INFO("waiting for tab process to exit...").field("pid", child_.pid());
    // Pauses for at most 250 ms or the time left, rounded up to whole milliseconds, so 0.3 ms left
    // still waits 1 ms.
    auto pause = std::min<Clock::duration>(std::chrono::milliseconds(250), timeout - elapsed);
    int pause_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(pause).count());
    if (child_.exit_fd() >= 0) {
      // Wakes early when the child exits.
      pollfd exited = {child_.exit_fd(), POLLIN, 0};
      ::poll(&exited, 1, pause_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
  }
}

std::vector<std::string> subprocess_arguments(bool verbose, bool restrict_to_shareable_windows,
                                              const std::string& init_server_name,
                                              const std::string& response_server_name) {
  std::vector<std::string> args;
  if (verbose) args.push_back("--verbose");
  // Example: verbose and restrict set give --verbose subprocess --init-ipc-parent <init>
  // --ipc-parent <response> --restrict-to-shareable-windows.
  args.insert(args.end(), {"subprocess", "--init-ipc-parent", init_server_name, "--ipc-parent",
                           response_server_name});
  if (restrict_to_shareable_windows) args.push_back("--restrict-to-shareable-windows");
  return args;
}

Result<TabProcess> TabProcessBuilder::build() const {
  // Both servers exist before the spawn because their names go on the child's command line.
  auto init_server = IpcOneShotServer<RequestSender>::create();
  if (!init_server) return init_server.error();
  auto response_server = IpcOneShotServer<TabProcessResponse>::create();
  if (!response_server) return response_server.error();

  fs::path path;
  if (program) {
    path = *program;
  } else {
    auto found = TabProcess::find_bin();
    if (!found) return found.error();
    path = *found;
  }
  TLOG_DEBUG("starting {}", debug_path(path));
  auto child =
      ChildProcess::spawn(path, subprocess_arguments(verbose, restrict_to_shareable_windows,
                                                     init_server->name(), response_server->name()));
  if (!child) return child.error();
  // The readers start before the bootstrap waits so the child's output keeps draining and a full
  // pipe cannot block it.
  start_reader(child->take_stdout());
  start_reader(child->take_stderr());
  TLOG_DEBUG("initializing subprocess-client").field("pid", child->pid());

  // From here on, any early return destroys process, which kills the child.
  TabProcess process(std::move(*child));
  // One deadline for the whole bootstrap; the child's exit ends every wait at once, and only
  // the child itself may connect.
  const AcceptOptions options{std::chrono::steady_clock::now() + bootstrap_timeout,
                              process.child_.exit_fd(), process.pid()};
  auto init = init_server->accept(options);
  if (!init) return bootstrap_error(process.child_, init.error(), bootstrap_timeout);
  process.request_sender = std::move(init->first);
  // Init goes over the request sender before the response server is accepted.
  if (auto sent = process.request_sender.send({TabProcessRequest::Init{}}); !sent) {
    return bootstrap_error(process.child_, sent.error(), bootstrap_timeout);
  }
  auto response = response_server->accept(options);
  if (!response) return bootstrap_error(process.child_, response.error(), bootstrap_timeout);
  // The child's first response must be Connected; any other variant fails the build.
  if (!std::holds_alternative<TabProcessResponse::Connected>(response->first.value)) {
    return make_error("Unexpected response when initializing child process: " +
                      debug_string(response->first));
  }
  TLOG_DEBUG("subprocess-client connected");
  process.response_receiver = std::move(response->second);
  return process;
}

}  // namespace sharing_tabs
