#include "segfault_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trellune_native {

namespace {

// Everything below runs inside the signal handler: only calls that are safe there (open,
// write, close, time, getpid, _exit, backtrace_symbols_fd), no allocation, no stdio.

constexpr int kMaxFrames = 32;

// A fixed buffer that texts and numbers are appended to; what does not fit is cut off.
struct Text {
  char data[512];
  size_t size = 0;

  void add(const char* text) {
    while (*text && size + 1 < sizeof data)
      data[size++] = *text++;
    data[size] = '\0';
  }
  void add_unsigned(uint64_t value, unsigned base) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value % base];
      value /= base;
    } while (value != 0);
    char reversed[24];
    for (size_t i = 0; i < n; ++i)
      reversed[i] = digits[n - 1 - i];
    reversed[n] = '\0';
    add(reversed);
  }
  void add_signed(int64_t value) {
    if (value < 0) {
      add("-");
      add_unsigned(static_cast<uint64_t>(0) - static_cast<uint64_t>(value), 10);
    } else {
      add_unsigned(static_cast<uint64_t>(value), 10);
    }
  }
};

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "UNKNOWN";
  }
}

void segfault_handler(int signal, siginfo_t* info, void*) {
  int saved_errno = errno;
  pid_t pid = ::getpid();

  Text path;
  path.add("segfaults");
  path.add("/stacktrace-");
  path.add_signed(static_cast<int64_t>(::time(nullptr)));
  path.add("-");
  path.add_signed(pid);
  path.add(".log");
  int fd = ::open(path.data, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0444);

  Text line;
  line.add("PID ");
  line.add_signed(pid);
  line.add(" received ");
  line.add(signal_name(signal));
  line.add(" for address: 0x");
  line.add_unsigned(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
  line.add("\n");
  if (fd >= 0) write_all(fd, line.data, line.size);
  write_all(STDERR_FILENO, line.data, line.size);

  void* frames[kMaxFrames];
  int count = ::backtrace(frames, kMaxFrames);
  if (fd >= 0) ::backtrace_symbols_fd(frames, count, fd);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);

  if (fd >= 0) ::close(fd);
  errno = saved_errno;
  ::_exit(-1);
}

}  // namespace

void registerSegfaultHandler() {
  // The first backtrace loads the unwinder, which allocates; do it here rather than in the
  // handler.
  void* warm_up[1];
  (void)::backtrace(warm_up, 1);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = segfault_handler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, nullptr);
  ::sigaction(SIGABRT, &action, nullptr);
}

}  // namespace trellune_native
