#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pty-host/pseudo_terminal.h"

namespace pty_host {
namespace {

namespace fs = std::filesystem;

// Reads until `needle` shows up or the program goes quiet for a while.
std::string read_until(int fd, std::string_view needle) {
  std::string seen;
  char buffer[4096];
  while (seen.find(needle) == std::string::npos) {
    pollfd poller{fd, POLLIN, 0};
    if (::poll(&poller, 1, 5000) <= 0) break;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return seen;
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("pty-test-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(ResolveProgram, WorkingDirectoryFirstThenPath) {
  TempDir dir;
  fs::create_directories(dir.path / "bin");
  for (auto p : {dir.path / "tool", dir.path / "bin" / "tool", dir.path / "bin" / "other"}) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  std::string bin = (dir.path / "bin").string();
  EXPECT_EQ(resolve_program("tool", dir.path.string(), "/nowhere:" + bin),
            (dir.path / "tool").string());
  EXPECT_EQ(resolve_program("other", dir.path.string(), "/nowhere:" + bin), bin + "/other");
  EXPECT_EQ(resolve_program("missing", dir.path.string(), bin), std::nullopt);
  EXPECT_EQ(resolve_program("/bin/sh", "/", ""), "/bin/sh");
  EXPECT_EQ(resolve_program("", "/", bin), std::nullopt);
}

TEST(ResolveWorkingDirectory, MissingOrEmptyMeansHome) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(resolve_working_directory(""), home);
  EXPECT_EQ(resolve_working_directory("/does/not/exist"), home);
  EXPECT_EQ(resolve_working_directory("/tmp"), "/tmp");
}

TEST(Pty, ProgramSeesTerminalSizeEnvironmentAndDirectory) {
  auto pty = Pty::open({30, 100});
  ASSERT_TRUE(pty.ok()) << pty.error_message();
  CommandSpec spec{"sh",
                   {"-c", "stty size; echo \"[$TERM|$EXTRA]\"; pwd; tty >/dev/null && echo tty-ok"},
                   {{"TERM", "dumb"}, {"EXTRA", "x y"}, {"TERM", "xterm-256color"}},
                   "/tmp"};
  auto pid = pty->spawn(spec);
  ASSERT_TRUE(pid.ok()) << pid.error_message();
  std::string out = read_until(pty->master_fd(), "tty-ok");
  EXPECT_NE(out.find("30 100"), std::string::npos) << out;
  EXPECT_NE(out.find("[xterm-256color|x y]"), std::string::npos) << out;
  EXPECT_NE(out.find("/tmp\r\n"), std::string::npos) << out;
  Child child(*pid);
  EXPECT_TRUE(child.kill().ok());
  EXPECT_EQ(child.try_wait().value(), true);
}

TEST(Pty, SpawnOfAMissingProgramFails) {
  auto pty = Pty::open({24, 80});
  ASSERT_TRUE(pty.ok());
  auto pid = pty->spawn({"no-such-program-anywhere", {}, {}, ""});
  EXPECT_FALSE(pid.ok());
}

TEST(Child, KillEndsAProgramThatIgnoresHangUp) {
  auto pty = Pty::open({24, 80});
  ASSERT_TRUE(pty.ok());
  auto pid =
      pty->spawn({"sh", {"-c", "trap '' HUP; echo ready; while :; do sleep 1; done"}, {}, ""});
  ASSERT_TRUE(pid.ok());
  read_until(pty->master_fd(), "ready");
  Child child(*pid);
  EXPECT_EQ(child.try_wait().value(), false);
  EXPECT_TRUE(child.kill().ok());
  EXPECT_EQ(child.try_wait().value(), true);
  EXPECT_TRUE(child.kill().ok());  // already reaped: nothing is signalled
}

TEST(Pty, ResizeReachesTheProgram) {
  auto pty = Pty::open({24, 80});
  ASSERT_TRUE(pty.ok());
  auto pid = pty->spawn({"sh", {"-c", "read _; stty size"}, {}, ""});
  ASSERT_TRUE(pid.ok());
  ASSERT_TRUE(pty->resize({50, 132}).ok());
  ASSERT_EQ(pty->write_some("\n").value(), 1u);
  EXPECT_NE(read_until(pty->master_fd(), "50 132").find("50 132"), std::string::npos);
  Child child(*pid);
  EXPECT_TRUE(child.kill().ok());
}

}  // namespace
}  // namespace pty_host
