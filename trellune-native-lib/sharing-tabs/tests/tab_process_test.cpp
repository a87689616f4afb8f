/*
 * Tests the parent side of the sharing-tab process: finding the binary, relaying the child's
 * output into the log, building a TabProcess against the real binary or a fake whose behaviour
 * FAKE_SHARING_TAB_MODE selects, and ending it. Bootstrap failures are checked through the error
 * text build() returns for a crash, a timeout or a wrong first response. The SubprocessMode tests
 * play the parent by hand: they create both one-shot servers, spawn the binary pointed at them,
 * and accept each one in turn. That a process has ended is confirmed by kill(pid, 0) failing with
 * ESRCH, or by polling a process descriptor.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "sharing-tabs/tab_process.h"
#include "tests/log_capture.h"
#include "tests/read_all.h"

namespace sharing_tabs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LogCapture;
using testing::read_all;

// Creates a uniquely named directory under the system temp folder and removes it, with everything
// in it, on destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sharing-tabs-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is kept in a mutable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

  // Writes a tiny shell script at the relative path, creating folders as needed; with executable
  // false it is readable only by the owner, so a search for runnable files must skip it.
  fs::path file(const fs::path& relative, bool executable = true) const {
    fs::path full = path_ / relative;
    fs::create_directories(full.parent_path());
    std::ofstream(full) << "#!/bin/sh\n";
    fs::permissions(full, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return full;
  }

 private:
  fs::path path_;
};

// Reads lines of `fd` until one matches `pattern`; returns the first capture group.
std::optional<std::string> read_until(int fd, const std::regex& pattern) {
  std::string pending;
  char c;
  // Reads one byte at a time so nothing past the matching line is taken from the descriptor,
  // leaving the rest for a later call; end of file or a read error gives nullopt, and a last line
  // without a newline is never tested.
  while (::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      pending += c;
      continue;
    }
    std::smatch match;
    if (std::regex_search(pending, match, pattern)) return match[1].str();
    pending.clear();
  }
  return std::nullopt;
}

// Waits on the global LogCapture for an event under the subprocess target whose message contains
// text, and returns what wait_for reports.
bool relayed(std::string_view text) {
  return LogCapture::global().wait_for([&](const testing::CapturedEvent& event) {
    return event.target == subprocess_log_target && event.message.find(text) != std::string::npos;
  });
}

// Builds against the real binary with verbose set, so the child logs the lines these tests wait
// for.
TabProcessBuilder real_child() {
  LogCapture::global();  // listening before the child's first line arrives
  TabProcessBuilder builder;
  builder.verbose = true;
  builder.program = SHARING_TAB_BIN;
  return builder;
}

// The mode is set in the environment before build, so the spawned fake inherits it; the timeout
// bounds how long build waits for it to connect.
TabProcessBuilder fake_child(const char* mode, std::chrono::milliseconds timeout) {
  ::setenv("FAKE_SHARING_TAB_MODE", mode, 1);
  TabProcessBuilder builder;
  builder.program = FAKE_SHARING_TAB_BIN;
  builder.bootstrap_timeout = timeout;
  return builder;
}

TEST(FindBin, LooksNextToTheExecutableThenOnPathThenInTheCurrentFolder) {
  TempDir dir;
  const fs::path root = dir.path();
  // A path shaped like a helper nested inside an app bundle: the lookup must climb out of it to
  // the outer bundle's Contents/Resources.
  const fs::path helper = root /
                          "Some App.app/Contents/Frameworks/Some App Helper (Renderer).app/"
                          "Contents/MacOS/Some App Helper (Renderer)";
  const fs::path resources_bin = dir.file("Some App.app/Contents/Resources/trellune-sharing-tab");
  const fs::path sibling_bin = dir.file("plain/trellune-sharing-tab");
  dir.file("not-executable/trellune-sharing-tab", false);
  const fs::path path_bin = dir.file("on-path/trellune-sharing-tab");
  const fs::path cwd_bin = dir.file("cwd/trellune-sharing-tab");
  // PATH holds a relative entry, an empty entry, a folder whose copy is not executable, and lastly
  // the folder with a usable copy; only the last may be chosen.
  const std::string path_env =
      "relative/on-path::" + (root / "not-executable").string() + ":" + (root / "on-path").string();

  struct Case {
    std::string name;
    FindBinContext context;
    std::optional<fs::path> expected;  // nullopt: not found
  };
  // Builds a FindBinContext from optional parts; a missing cwd leaves current_dir at its default.
  auto context = [&](std::optional<fs::path> exe, std::optional<std::string> path,
                     std::optional<fs::path> cwd) {
    FindBinContext c;
    c.current_exe = std::move(exe);
    c.path_env = std::move(path);
    if (cwd) c.current_dir = *cwd;
    return c;
  };
  std::vector<Case> cases;
  cases.push_back({"renderer helper uses the bundle's Resources",
                   context(helper, path_env, root / "cwd"), resources_bin});
  cases.push_back(
      {"plain folder uses the sibling", context(root / "plain/host", path_env, {}), sibling_bin});
  cases.push_back({"no sibling: PATH, skipping relative and non-executable entries",
                   context(root / "elsewhere/host", path_env, root / "cwd"), path_bin});
  cases.push_back({"no sibling, not on PATH: current folder",
                   context(root / "elsewhere/host", "/nonexistent", root / "cwd"), cwd_bin});
  // Climbing from this short path runs out of parent folders, so the bundle rule yields nothing
  // and the search falls through to the current folder.
  cases.push_back({"helper too close to the root has no candidate",
                   context("/MacOS/Some App Helper (Renderer)", std::nullopt, root / "cwd"),
                   cwd_bin});
  cases.push_back({"unknown executable and no PATH: current folder",
                   context(std::nullopt, std::nullopt, root / "cwd"), cwd_bin});
  // With the current folder set to the temp root, no candidate exists anywhere, and the error must
  // name the binary.
  cases.push_back({"nowhere", context(root / "elsewhere/host", "/nonexistent", root), {}});
  for (const auto& c : cases) {
    auto found = find_bin_in(c.context);
    if (c.expected) {
      ASSERT_TRUE(found.ok()) << c.name << ": " << found.error_message();
      EXPECT_EQ(*found, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error_message(), "Unable to find binary trellune-sharing-tab");
    }
  }
}

TEST(ReadAndLog, RelaysTrimmedLinesUnderTheSubprocessTarget) {
  // Installed as the default subscriber for this scope: it accepts every event, checks that each
  // is Info under subprocess_log_target, and keeps the messages in order.
  struct Recorder : trellune_shared::log::Subscriber {
    bool enabled(trellune_shared::log::Level, std::string_view) const override { return true; }
    void on_event(const trellune_shared::log::Event& event) override {
      EXPECT_EQ(event.metadata.target, subprocess_log_target);
      EXPECT_EQ(event.metadata.level, trellune_shared::log::Level::Info);
      lines.emplace_back(event.message());
    }
    std::vector<std::string> lines;
  } recorder;
  trellune_shared::log::ScopedDefault scope(recorder);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  // A line longer than the 8192-byte read buffer stays one line.
  const std::string long_line(20000, 'x');
  // Spaces, tab and CR around a line are trimmed; a byte that is not valid UTF-8 becomes U+FFFD,
  // encoded EF BF BD; a last line without a newline is still logged.
  const std::string input =
      "  hello \n\tsecond line\r\n" + long_line + "\nbad \xff byte\nno newline at the end";
  ASSERT_EQ(::write(write_end.get(), input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  // Closing the write end gives read_and_log end of file, so it logs the last partial line and
  // returns instead of blocking.
  write_end.reset();
  read_and_log(std::move(read_end));
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"hello", "second line", long_line, "bad \xEF\xBF\xBD byte",
                                      "no newline at the end"}));
}

TEST(TabProcess, ChildConnectsTakesCommandsAndExitsCleanlyOnExit) {
  auto built = real_child().build();
  ASSERT_TRUE(built.ok()) << built.error_message();
  TabProcess& process = *built;
  using C = TabCommand;
  // The commands are queued right after build returns; the relayed checks then wait for the child
  // to log what it received.
  for (C::Value command :
       {C::Value{C::Show{true, true, false}}, C::Value{C::UserColor{"#9D28B2", 0}},
        C::Value{C::SetSharedDisplays{{ShowOnDisplays::DisplayIds{{4242}}}}}}) {
    ASSERT_TRUE(process.request_sender.send({TabCommand{command}}).ok());
  }
  // The child's own log lines arrive in this process's log.
  EXPECT_TRUE(relayed("sharing tab subprocess starting pid=" + std::to_string(process.pid())));
  EXPECT_TRUE(relayed("command: SetSharedDisplays(DisplayIds([4242]))"));

  // Exit must bring exactly one last response, Disconnected, after which the channel reports that
  // it is closed.
  ASSERT_TRUE(process.request_sender.send({TabProcessRequest::Exit{}}).ok());
  auto last = process.response_receiver.recv();
  ASSERT_TRUE(last.ok()) << last.error_message();
  EXPECT_EQ(debug_string(*last), "Disconnected");
  EXPECT_EQ(process.response_receiver.recv().error_message(), "channel closed");
  ASSERT_TRUE(process.wait().ok());
  ASSERT_TRUE(process.exit_status());
  EXPECT_EQ(display_string(*process.exit_status()), "exit status: 0");
  // Killing a child that has exited signals nothing and succeeds, also twice.
  EXPECT_TRUE(process.kill().ok());
  EXPECT_TRUE(process.kill().ok());
}

TEST(TabProcess, ChildThatCrashesBeforeConnectingFailsTheBuildAtOnce) {
  // The fake aborts before connecting, and build must report the SIGABRT it died of.
  auto built = fake_child("crash", default_bootstrap_timeout).build();
  ASSERT_FALSE(built.ok());
  // Noticed through the child's exit, not through the bootstrap timeout.
  EXPECT_TRUE(std::regex_search(
      built.error_message(),
      std::regex(
          R"(^sharing tab process \(pid \d+\) exited before connecting: signal: 6 \(SIGABRT\))")))
      << built.error_message();
}

TEST(TabProcess, ChildThatNeverConnectsFailsTheBuildAfterTheTimeoutAndIsKilled) {
  // A fake that never connects: build must fail once 300 ms pass, give the limit in ms, and kill
  // and reap the child so its pid no longer exists.
  auto built = fake_child("hang", 300ms).build();
  ASSERT_FALSE(built.ok());
  std::smatch match;
  const std::string message = built.error_message();
  ASSERT_TRUE(std::regex_search(
      message, match,
      std::regex(R"(^sharing tab process \(pid (\d+)\) did not connect within 300 ms: timed out)")))
      << message;
  const pid_t pid = std::stoi(match[1].str());
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped: the pid no longer exists
  EXPECT_EQ(errno, ESRCH);
}

TEST(TabProcess, WrongFirstResponseFailsTheBuild) {
  // The fake's first response is Disconnected rather than the expected one, and build must fail
  // with that response in its message.
  auto built = fake_child("wrong-first-response", default_bootstrap_timeout).build();
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error_message(),
            "Unexpected response when initializing child process: Disconnected");
}

TEST(TabProcess, WaitTimeoutKillsAChildThatIgnoresExit) {
  // The fake stays alive after Exit; wait_timeout gives it 500 ms, then kills it without reaping,
  // so exit_status stays empty until wait collects the SIGKILL status.
  auto built = fake_child("ignore-exit", default_bootstrap_timeout).build();
  ASSERT_TRUE(built.ok()) << built.error_message();
  ASSERT_TRUE(built->request_sender.send({TabProcessRequest::Exit{}}).ok());
  ASSERT_TRUE(built->wait_timeout(500ms).ok());
  EXPECT_FALSE(built->exit_status());  // killed, not yet reaped
  ASSERT_TRUE(built->wait().ok());
  EXPECT_EQ(display_string(*built->exit_status()), "signal: 9 (SIGKILL)");
}

TEST(TabProcess, DroppingTheHandleKillsTheChild) {
  pid_t pid;
  {
    auto built = fake_child("ignore-exit", default_bootstrap_timeout).build();
    ASSERT_TRUE(built.ok()) << built.error_message();
    // Leaving this scope destroys the TabProcess; since the fake ignores Exit, the pid being gone
    // afterwards shows that destruction killed and reaped it.
    pid = built->pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A parent played by hand: both rendezvous servers and an overlay child in subprocess mode
// pointed at them.
struct HandPlayedParent {
  // init_server is where the child's request sender arrives; response_server receives the child's
  // responses.
  IpcOneShotServer<RequestSender> init_server;
  IpcOneShotServer<TabProcessResponse> response_server;
  ChildProcess child;
  AcceptOptions accept_options() const {
    // Each accept gets a deadline 20 s from this call, plus the child's exit descriptor and pid,
    // so a child that dies early can end an accept before the deadline.
    return {std::chrono::steady_clock::now() + 20s, child.exit_fd(), child.pid()};
  }
};

// Both servers are created before the spawn because their names go on the child's command line;
// any failing step returns its own error.
Result<HandPlayedParent> start_child_by_hand() {
  auto init_server = IpcOneShotServer<RequestSender>::create();
  if (!init_server) return init_server.error();
  auto response_server = IpcOneShotServer<TabProcessResponse>::create();
  if (!response_server) return response_server.error();
  auto child = ChildProcess::spawn(
      SHARING_TAB_BIN,
      subprocess_arguments(false, false, init_server->name(), response_server->name()));
  if (!child) return child.error();
  return HandPlayedParent{std::move(*init_server), std::move(*response_server), std::move(*child)};
}

// The overlay's side of a bootstrap that goes wrong: a parent whose first request is not Init.
TEST(SubprocessMode, FirstRequestOtherThanInitEndsTheChildAndTheBootstrap) {
  auto parent = start_child_by_hand();
  ASSERT_TRUE(parent.ok()) << parent.error_message();
  auto& [init_server, response_server, child] = *parent;
  child.take_stdout();  // not read; the child's writes to it fail quietly
  UniqueFd errors = child.take_stderr();
  const AcceptOptions options = parent->accept_options();
  // The init accept gives a pair whose first member is the request sender; sending Hide instead of
  // Init makes the child abort the bootstrap.
  auto init = init_server.accept(options);
  ASSERT_TRUE(init.ok()) << init.error_message();
  ASSERT_TRUE(init->first.send({TabCommand{TabCommand::Hide{}}}).ok());

  auto response = response_server.accept(options);
  // The child exits without connecting back, so the response accept fails, and stderr holds the
  // fatal error before exit status 101.
  EXPECT_FALSE(response.ok());
  EXPECT_EQ(read_all(std::move(errors)),
            "fatal error: Instead of init command received: Command(Hide)\n");
  auto status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(display_string(*status), "exit status: 101");
}

// A request that does not decode ends the child's request reader, and with it the child, in
// order: Disconnected reaches the parent and the child exits with status 0.
TEST(SubprocessMode, UndecodableRequestEndsTheChildInOrder) {
  auto parent = start_child_by_hand();
  ASSERT_TRUE(parent.ok()) << parent.error_message();
  auto& [init_server, response_server, child] = *parent;
  child.take_stderr();
  UniqueFd out = child.take_stdout();
  const AcceptOptions options = parent->accept_options();
  auto init = init_server.accept(options);
  ASSERT_TRUE(init.ok()) << init.error_message();
  // The child answers with Connected only after it receives Init.
  RequestSender requests = std::move(init->first);
  ASSERT_TRUE(requests.send({TabProcessRequest::Init{}}).ok());
  auto response = response_server.accept(options);
  ASSERT_TRUE(response.ok()) << response.error_message();
  EXPECT_EQ(debug_string(response->first), "Connected");

  ASSERT_TRUE(requests.send({TabProcessRequest::Init{}}).ok());  // a second Init is ignored
  // raw() bypasses the typed encoding to send bytes that the child's request reader cannot decode
  // as a request.
  ASSERT_TRUE(
      requests.raw().send(IpcMessage{{0x01, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00}, {}}).ok());
  auto last = response->second.recv();
  ASSERT_TRUE(last.ok()) << last.error_message();
  EXPECT_EQ(debug_string(*last), "Disconnected");
  // read_all returns only at end of file, once the child no longer holds its stdout open.
  const std::string log = read_all(std::move(out));
  EXPECT_NE(log.find("Unexpected process request: Init, ignoring"), std::string::npos) << log;
  auto status = child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(display_string(*status), "exit status: 0");
}

TEST(SubprocessMode, ChildExitsOnItsOwnWhenItsParentIsKilled) {
  // Orphans of our children are handed to this process, so the grandchild can be reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The standalone harness acts as the parent here and spawns the subprocess-mode child itself;
  // its verbose log gives the child's pid and the moment it has connected.
  auto parent = ChildProcess::spawn(SHARING_TAB_BIN, {"-v", "standalone"});
  ASSERT_TRUE(parent.ok()) << parent.error_message();
  UniqueFd out = parent->take_stdout();
  auto pid_text = read_until(out.get(), std::regex(R"(sharing tab subprocess starting pid=(\d+))"));
  ASSERT_TRUE(pid_text);
  const pid_t child = std::stoi(*pid_text);
  ASSERT_TRUE(read_until(out.get(),
                         std::regex(R"(sharing-tab-subprocess: .*subprocess: (connected)( |$))")));

  // Killing the harness orphans its child, which must notice that its parent is gone and exit by
  // itself.
  ASSERT_TRUE(parent->send_kill().ok());
  ASSERT_TRUE(parent->wait().ok());
  // The descriptor is polled for readability with a 20-second limit, so an orphan that never exits
  // fails the test rather than hanging it.
  UniqueFd child_exit(open_process_fd(child));
  ASSERT_TRUE(child_exit);
  pollfd exited = {child_exit.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&exited, 1, 20'000), 1) << "the orphaned overlay did not exit";
  int status = 0;
  // As subreaper, this process can reap the orphan and read its status, which must be a clean 0.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(display_string(ExitStatus{status}), "exit status: 0");
}

}  // namespace
}  // namespace sharing_tabs
