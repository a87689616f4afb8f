// One spawned terminal, shared by the host's handle and its worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filter/pty_filter.h"
#include "pty-host/input_queue.h"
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

// How much program output one filtered frame may take: a frame ends when nothing more is
// waiting, or when it has taken `bytes`, or when it has run for its time: `time`, or longer
// when rendering is slow, so that rendering takes at most about a quarter of a flood's time,
// but never more than `max_time`, nor more than what `goal` leaves after a render as slow as
// the last one (a large screen's render takes tens of milliseconds however little changed).
// A render judges rows it has not judged before until `judge` after the frame began (see
// PtyFilter::render); rows left are judged by the next frames.
struct FrameLimits {
  std::chrono::steady_clock::duration time = std::chrono::milliseconds(8);
  std::chrono::steady_clock::duration max_time = std::chrono::milliseconds(40);
  size_t bytes = 1 << 20;
  std::chrono::steady_clock::duration judge = std::chrono::milliseconds(40);
  std::chrono::steady_clock::duration goal = std::chrono::milliseconds(100);
};

class FrameBudget {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  FrameBudget(std::chrono::steady_clock::duration time, size_t bytes, Clock clock)
      : time_(time), bytes_(bytes), clock_(std::move(clock)), started_(clock_()) {}

  void add(size_t bytes) { taken_ += bytes; }
  bool full() const { return taken_ >= bytes_ || clock_() - started_ >= time_; }
  size_t taken() const { return taken_; }
  std::chrono::steady_clock::duration remaining() const {
    return std::max(std::chrono::steady_clock::duration{}, time_ - (clock_() - started_));
  }

 private:
  std::chrono::steady_clock::duration time_;
  size_t bytes_;
  Clock clock_;
  std::chrono::steady_clock::time_point started_;
  size_t taken_ = 0;
};

// Paces one reader's frames: each frame's time follows from how long the last render took.
class FramePacer {
 public:
  explicit FramePacer(FrameLimits limits = {},
                      FrameBudget::Clock clock = std::chrono::steady_clock::now)
      : limits_(limits), clock_(std::move(clock)) {}

  FrameBudget next_frame() const;
  void rendered(std::chrono::steady_clock::duration took) { last_render_ = took; }
  const FrameBudget::Clock& clock() const { return clock_; }
  // Until when a render judges rows in a frame that began at `frame_start` (on the steady
  // clock, whatever clock paces the frames).
  std::chrono::steady_clock::time_point judge_until(
      std::chrono::steady_clock::time_point frame_start) const {
    return frame_start + limits_.judge;
  }

 private:
  FrameLimits limits_;
  FrameBudget::Clock clock_;
  std::chrono::steady_clock::duration last_render_{};
};

// Output waiting to be read, waiting at most the given time for some to arrive; empty when
// there is none.
using ReadWaiting = std::function<std::string_view(std::chrono::steady_clock::duration)>;

// A frame that has taken this much is a flood: it waits out its time for more output rather
// than ending when the writer has not caught up yet.
inline constexpr size_t kFloodBytes = 64 * 1024;

// One frame of filtered output: `first` and then whatever `read_waiting` has, until nothing is
// waiting or the frame is full, each piece fed to the raw screen under `lock`; then the frame is
// rendered once. A keystroke's echo that arrives alone is a frame of its own, sent at once;
// output that floods in is filtered once per frame instead of once per read.
Result<filter::FilterOutput> filter_frame(filter::PtyFilter& filter, std::mutex& lock,
                                          std::string_view first, const ReadWaiting& read_waiting,
                                          FramePacer& pacer);

class PtyProcess {
  // First, so destroyed last: the screens and buffers of a terminal are many blocks of a few
  // hundred KiB, which the allocator keeps once freed; this gives them back to the system.
  struct ReturnFreedMemory {
    ~ReturnFreedMemory();
  } return_freed_memory_;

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

  // Never waits for the program to read: what the terminal does not take at once is queued, up
  // to a bound (see InputQueue). Writes do not take the terminal lock.
  Result<void> write(std::string_view bytes) { return input_.write(bytes); }
  // After the program has exited, the terminal's own hold on its slave end goes, so that a
  // reader sees the output end once the processes the program left behind have closed it too.
  void release_slave() { pty_.close_slave(); }

  // Roughly the memory the terminal holds at `size`: the models' cells, with the storage that
  // goes with them, and the buffers and caches of its reader and filter.
  int64_t memory_estimate(TerminalSize size) const;
  // What the host's garbage collector was last told this terminal holds (JS thread only).
  int64_t held_memory = 0;

  // Runs `bytes` through the filter when there is one (lock held by the caller). Fails only when
  // the filter's process-wide caches are broken.
  Result<OutputChunk> filter_output(std::string_view bytes);

 private:
  PtyProcess(std::string encoding, Pty pty, pid_t child);
  Pty pty_;
  std::unique_ptr<Child> child_;
  InputQueue input_{pty_};
};

}  // namespace pty_host
