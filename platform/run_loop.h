// Run loops, timers, sources and the main queue (CFRunLoop, CFRunLoopTimer, CFRunLoopSource,
// dispatch main queue), the same for every backend.
//
// Every thread has a run loop (cf_run_loop_get_current); the main thread's is the main run
// loop. Work reaches a run loop through sources (an event tap's port, an accessibility
// observer), timers and blocks performed on it, and runs only while the owning thread runs the
// loop: CFRunLoopRun on a tap thread, the overlay's GUI loop, the addon's runLoopTick.
//
// The main queue is served by the main run loop in every mode. run_on_main_sync(body) runs body
// on the main thread and blocks the caller until it has run; on the main thread it runs body at
// once.
//
// Deadlock rule: a thread that waits on the main thread (run_on_main_sync, dispatch_sync_main)
// must never be waited on by the main thread. The main thread must keep pumping its run loop
// while any other thread may be waiting on it; joining such a thread from the main thread, or
// blocking the main thread on a queue that thread fills, deadlocks both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using RunLoopMode = std::string;
inline constexpr const char* kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
// A source or timer added in the common modes fires in whatever mode the loop runs.
inline constexpr const char* kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

// CFRunLoopRunResult.
enum class RunLoopRunResult { Finished = 1, Stopped = 2, TimedOut = 3, HandledSource = 4 };

class RunLoop;

// CFRunLoopSourceRef: something that hands work to the run loops it was added to. Backends
// signal it (a tap saw an event, an observer got a notification); the work runs on each loop's
// thread the next time that loop runs in a matching mode.
class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
 public:
  static std::shared_ptr<RunLoopSource> create();

  // Queues `work` on every run loop the source is in. False when it is in none or invalid.
  bool signal(std::function<void()> work);
  bool is_valid() const;
  void invalidate();
  bool is_attached() const;

 private:
  friend class RunLoop;
  void attach(const std::shared_ptr<RunLoop>& loop, const RunLoopMode& mode);
  void detach(const RunLoop* loop, const RunLoopMode& mode);

  mutable std::mutex mutex_;
  struct Attachment {
    std::weak_ptr<RunLoop> loop;
    RunLoopMode mode;
  };
  std::vector<Attachment> attachments_;
  bool valid_ = true;
};

// CFRunLoopTimerRef (and NSTimer). Fires at `fire_at` (Clock::uptime seconds), then every
// `interval` seconds when the interval is positive.
class RunLoopTimer {
 public:
  static std::shared_ptr<RunLoopTimer> create(double fire_at, double interval,
                                              std::function<void(RunLoopTimer&)> callback);
  void invalidate();
  bool is_valid() const;
  double fire_at() const;

 private:
  friend class RunLoop;
  mutable std::mutex mutex_;
  double fire_at_ = 0;
  double interval_ = 0;
  std::function<void(RunLoopTimer&)> callback_;
  bool valid_ = true;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
 public:
  // CFRunLoopGetCurrent / CFRunLoopGetMain.
  static std::shared_ptr<RunLoop> current();
  static std::shared_ptr<RunLoop> main();

  // CFRunLoopRun: runs in the default mode until stopped or until nothing is left to wait for.
  void run();
  // CFRunLoopRunInMode. Only the owning thread runs a loop.
  RunLoopRunResult run_in_mode(const RunLoopMode& mode, double seconds,
                               bool return_after_source_handled);
  // CFRunLoopStop: the loop returns Stopped from the current (or, when idle, the next) run.
  void stop();
  // CFRunLoopWakeUp.
  void wake_up();
  // CFRunLoopIsWaiting.
  bool is_waiting() const;

  void add_source(const std::shared_ptr<RunLoopSource>& source, const RunLoopMode& mode);
  void remove_source(const std::shared_ptr<RunLoopSource>& source, const RunLoopMode& mode);
  void add_timer(const std::shared_ptr<RunLoopTimer>& timer, const RunLoopMode& mode);
  // CFRunLoopPerformBlock (followed by a wake-up).
  void perform(const RunLoopMode& mode, std::function<void()> block);

  bool is_main() const { return is_main_; }

  // Called on the enqueuing thread, outside the loop's lock, whenever work is queued for this
  // loop. A host whose main thread runs its own event loop (Node's) uses it to come back and
  // run this one, as an Electron main thread serves the main run loop between its JS tasks.
  void set_work_observer(std::function<void()> observer);

  // Wakes every live run loop (used when the manual clock moves).
  static void wake_all();

  explicit RunLoop(bool is_main);
  ~RunLoop();

 private:
  struct Item {
    RunLoopMode mode;
    std::function<void()> work;
    std::weak_ptr<RunLoopSource> source;
    bool from_source = false;  // false for performed blocks
  };
  struct TimerEntry {
    std::shared_ptr<RunLoopTimer> timer;
    RunLoopMode mode;
  };

  friend class RunLoopSource;
  void enqueue(Item item);
  void source_attached(const RunLoopMode& mode, int delta);
  static bool mode_matches(const RunLoopMode& registered, const RunLoopMode& running);
  bool has_inputs_locked(const RunLoopMode& mode) const;
  bool run_one_item(const RunLoopMode& mode);
  bool fire_due_timers(const RunLoopMode& mode);
  double next_timer_locked(const RunLoopMode& mode) const;

  const bool is_main_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> items_;
  std::vector<TimerEntry> timers_;
  std::vector<std::pair<RunLoopMode, int>> source_counts_;
  std::function<void()> work_observer_;
  bool stop_requested_ = false;
  bool woken_ = false;
  bool waiting_ = false;
};

// pthread_main_np: the calling thread is the process's initial thread.
bool is_main_thread();
// dispatch_async on the main queue: runs on the main thread the next time its loop runs.
void dispatch_async_main(std::function<void()> body);
// dispatch_sync_f on the main queue. Called on the main thread this would deadlock on the real
// platform; here it ends the process with a message saying so.
void dispatch_sync_main(std::function<void()> body);
// The body runs on the main thread; see the deadlock rule above.
void run_on_main_sync(std::function<void()> body);

template <class F>
auto run_on_main_sync_result(F&& body) -> decltype(body()) {
  using R = decltype(body());
  std::optional<R> result;
  run_on_main_sync([&] { result.emplace(body()); });
  return std::move(*result);
}

}  // namespace platform

namespace platform {

// The run-loop facade: the CFRunLoop and main-queue calls by name. The same for every backend.
class RunLoops {
 public:
  std::shared_ptr<RunLoop> cf_run_loop_get_current() const { return RunLoop::current(); }
  std::shared_ptr<RunLoop> cf_run_loop_get_main() const { return RunLoop::main(); }
  void cf_run_loop_run() const { RunLoop::current()->run(); }
  RunLoopRunResult cf_run_loop_run_in_mode(const RunLoopMode& mode, double seconds,
                                           bool return_after_source_handled) const {
    return RunLoop::current()->run_in_mode(mode, seconds, return_after_source_handled);
  }
  void cf_run_loop_stop(const std::shared_ptr<RunLoop>& loop) const {
    if (loop) loop->stop();
  }
  void cf_run_loop_wake_up(const std::shared_ptr<RunLoop>& loop) const {
    if (loop) loop->wake_up();
  }
  void cf_run_loop_add_source(const std::shared_ptr<RunLoop>& loop,
                              const std::shared_ptr<RunLoopSource>& source,
                              const RunLoopMode& mode) const {
    if (loop) loop->add_source(source, mode);
  }
  void cf_run_loop_remove_source(const std::shared_ptr<RunLoop>& loop,
                                 const std::shared_ptr<RunLoopSource>& source,
                                 const RunLoopMode& mode) const {
    if (loop) loop->remove_source(source, mode);
  }
  void cf_run_loop_source_invalidate(const std::shared_ptr<RunLoopSource>& source) const {
    if (source) source->invalidate();
  }
  // CFRunLoopTimerCreate with an absolute fire time in Clock::uptime seconds.
  std::shared_ptr<RunLoopTimer> cf_run_loop_timer_create(
      double fire_at, double interval, std::function<void(RunLoopTimer&)> callback) const {
    return RunLoopTimer::create(fire_at, interval, std::move(callback));
  }
  void cf_run_loop_add_timer(const std::shared_ptr<RunLoop>& loop,
                             const std::shared_ptr<RunLoopTimer>& timer,
                             const RunLoopMode& mode) const {
    if (loop) loop->add_timer(timer, mode);
  }
  void cf_run_loop_timer_invalidate(const std::shared_ptr<RunLoopTimer>& timer) const {
    if (timer) timer->invalidate();
  }
  void cf_run_loop_perform_block(const std::shared_ptr<RunLoop>& loop, const RunLoopMode& mode,
                                 std::function<void()> block) const {
    if (loop) loop->perform(mode, std::move(block));
  }
  bool pthread_main_np() const { return is_main_thread(); }
  void dispatch_async_main(std::function<void()> body) const {
    ::platform::dispatch_async_main(std::move(body));
  }
  void dispatch_sync_main(std::function<void()> body) const {
    ::platform::dispatch_sync_main(std::move(body));
  }
};

}  // namespace platform
