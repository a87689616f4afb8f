/*
 * Implements CFRunLoop-style run loops, with sources, timers, per-thread loops and a main queue,
 * on a mutex and a condition variable per loop. A source records the (loop, mode) pairs it is
 * attached to. Signalling it enqueues the work on each of those loops, and the item keeps a weak
 * link back to the source. run_in_mode repeatedly fires due timers and drains the items that match
 * the running mode. It then sleeps until it is woken, stopped, handed new matching work, or
 * reaches the next timer or its deadline. Each loop is entered in a process-wide weak registry so
 * that wake_all can rouse them all. A loop other than the main one returns Finished once no
 * source, timer or item is left for its mode.
 */
#include "platform/run_loop.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>

#include "platform/clock.h"
#include "trellune-shared/fatal.h"

namespace platform {

namespace {

// Every live run loop, so that a move of the manual clock can wake them.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::weak_ptr<RunLoop>>& registry() {
  // Allocated and never freed, so the registry stays usable while static objects are being
  // destroyed at exit.
  static auto* loops = new std::vector<std::weak_ptr<RunLoop>>();
  return *loops;
}

void register_loop(const std::shared_ptr<RunLoop>& loop) {
  std::lock_guard lock(registry_mutex());
  auto& loops = registry();
  // Expired entries are pruned at each registration, so the list grows only with loops that are
  // alive.
  std::erase_if(loops, [](const std::weak_ptr<RunLoop>& w) { return w.expired(); });
  loops.push_back(loop);
}

// A single wait never asks the condition variable for more than an hour, so that huge run-loop
// time-outs (CFRunLoopRun uses about 300 years) never overflow the clock's tick type.
constexpr double kLongestWait = 3600.0;

}  // namespace

// ---- sources ----

std::shared_ptr<RunLoopSource> RunLoopSource::create() {
  return std::shared_ptr<RunLoopSource>(new RunLoopSource());
}

// Attachments are copied under the source lock and enqueued outside it, because enqueue takes each
// loop's mutex and calls its observer. The answer is true when at least one attached loop still
// exists. It is false for an invalid source or one with no live attachment.
bool RunLoopSource::signal(std::function<void()> work) {
  std::vector<Attachment> targets;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return false;
    targets = attachments_;
  }
  bool queued = false;
  for (const auto& target : targets) {
    if (auto loop = target.loop.lock()) {
      loop->enqueue(RunLoop::Item{target.mode, work, weak_from_this(), true});
      queued = true;
    }
  }
  return queued;
}

bool RunLoopSource::is_valid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

bool RunLoopSource::is_attached() const {
  std::lock_guard lock(mutex_);
  return valid_ && !attachments_.empty();
}

void RunLoopSource::invalidate() {
  std::vector<Attachment> old;
  {
    std::lock_guard lock(mutex_);
    valid_ = false;
    // Once valid_ is false, attach and signal do nothing. Each loop's count for the mode is
    // lowered outside the lock, and loops already gone are skipped.
    old.swap(attachments_);
  }
  for (const auto& a : old)
    if (auto loop = a.loop.lock()) loop->source_attached(a.mode, -1);
}

void RunLoopSource::attach(const std::shared_ptr<RunLoop>& loop, const RunLoopMode& mode) {
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    // A repeated (loop, mode) pair is ignored, so each loop's per-mode count rises once per
    // distinct attachment.
    for (const auto& a : attachments_)
      if (a.loop.lock() == loop && a.mode == mode) return;
    attachments_.push_back(Attachment{loop, mode});
  }
  loop->source_attached(mode, +1);
}

void RunLoopSource::detach(const RunLoop* loop, const RunLoopMode& mode) {
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(attachments_.begin(), attachments_.end(), [&](const Attachment& a) {
      return a.loop.lock().get() == loop && a.mode == mode;
    });
    if (it != attachments_.end()) {
      attachments_.erase(it);
      found = true;
    }
  }
  // The loop's count is lowered only when a matching attachment was really removed, so a detach
  // that is repeated or never matched leaves it alone.
  if (found) const_cast<RunLoop*>(loop)->source_attached(mode, -1);
}

// ---- timers ----

std::shared_ptr<RunLoopTimer> RunLoopTimer::create(double fire_at, double interval,
                                                   std::function<void(RunLoopTimer&)> callback) {
  auto timer = std::shared_ptr<RunLoopTimer>(new RunLoopTimer());
  timer->fire_at_ = fire_at;
  timer->interval_ = interval;
  timer->callback_ = std::move(callback);
  return timer;
}

void RunLoopTimer::invalidate() {
  std::lock_guard lock(mutex_);
  valid_ = false;
}

bool RunLoopTimer::is_valid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

double RunLoopTimer::fire_at() const {
  std::lock_guard lock(mutex_);
  return fire_at_;
}

// ---- run loops ----

RunLoop::RunLoop(bool is_main) : is_main_(is_main) {}
RunLoop::~RunLoop() = default;

std::shared_ptr<RunLoop> RunLoop::main() {
  // Never destroyed: work may be dispatched to it during process exit.
  static auto* loop = [] {
    auto* p = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>(true));
    register_loop(*p);
    return p;
  }();
  return *loop;
}

std::shared_ptr<RunLoop> RunLoop::current() {
  // The main thread always shares the single main loop. Other threads each get a thread-local
  // loop, created and registered on first call.
  if (is_main_thread()) return main();
  thread_local std::shared_ptr<RunLoop> loop;
  if (!loop) {
    loop = std::make_shared<RunLoop>(false);
    register_loop(loop);
  }
  return loop;
}

void RunLoop::wake_all() {
  std::vector<std::shared_ptr<RunLoop>> loops;
  {
    std::lock_guard lock(registry_mutex());
    for (const auto& w : registry())
      if (auto loop = w.lock()) loops.push_back(std::move(loop));
  }
  for (const auto& loop : loops)
    loop->wake_up();
}

bool RunLoop::mode_matches(const RunLoopMode& registered, const RunLoopMode& running) {
  // A registration under the common modes matches whatever mode the loop is running in.
  return registered == kCFRunLoopCommonModes || registered == running;
}

void RunLoop::enqueue(Item item) {
  std::function<void()> observer;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    observer = work_observer_;
  }
  wake_.notify_all();
  // The observer is copied under the lock and called after it is released, so it may call back
  // into this loop.
  if (observer) observer();
}

void RunLoop::set_work_observer(std::function<void()> observer) {
  std::lock_guard lock(mutex_);
  work_observer_ = std::move(observer);
}

void RunLoop::source_attached(const RunLoopMode& mode, int delta) {
  std::lock_guard lock(mutex_);
  // A linear list of per-mode counters. A negative delta for a mode that has no counter is
  // dropped, and a counter that falls to zero stays in the list.
  for (auto& [m, count] : source_counts_) {
    if (m == mode) {
      count += delta;
      return;
    }
  }
  if (delta > 0) source_counts_.emplace_back(mode, delta);
}

void RunLoop::add_source(const std::shared_ptr<RunLoopSource>& source, const RunLoopMode& mode) {
  if (source) source->attach(shared_from_this(), mode);
}

void RunLoop::remove_source(const std::shared_ptr<RunLoopSource>& source, const RunLoopMode& mode) {
  if (source) source->detach(this, mode);
}

void RunLoop::add_timer(const std::shared_ptr<RunLoopTimer>& timer, const RunLoopMode& mode) {
  if (!timer) return;
  {
    std::lock_guard lock(mutex_);
    timers_.push_back(TimerEntry{timer, mode});
  }
  wake_.notify_all();
}

void RunLoop::perform(const RunLoopMode& mode, std::function<void()> block) {
  enqueue(Item{mode, std::move(block), {}, false});
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
}

void RunLoop::wake_up() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

bool RunLoop::is_waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool RunLoop::has_inputs_locked(const RunLoopMode& mode) const {
  // Called with mutex_ held. Because the main loop always has inputs, it never returns Finished.
  if (is_main_) return true;  // the main queue is always there
  for (const auto& [m, count] : source_counts_)
    if (count > 0 && mode_matches(m, mode)) return true;
  for (const auto& t : timers_)
    if (mode_matches(t.mode, mode) && t.timer->is_valid()) return true;
  for (const auto& item : items_)
    if (mode_matches(item.mode, mode)) return true;
  return false;
}

bool RunLoop::run_one_item(const RunLoopMode& mode) {
  Item item;
  {
    std::lock_guard lock(mutex_);
    // Takes only the oldest item for the mode and runs it outside the lock, so the work may
    // enqueue, stop or re-enter. A dropped item still answers true, so draining goes on.
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const Item& i) { return mode_matches(i.mode, mode); });
    if (it == items_.end()) return false;
    item = std::move(*it);
    items_.erase(it);
  }
  if (item.from_source) {
    auto source = item.source.lock();
    if (!source || !source->is_valid()) return true;  // invalidated after it was signalled
  }
  item.work();
  return true;
}

bool RunLoop::fire_due_timers(const RunLoopMode& mode) {
  std::vector<std::shared_ptr<RunLoopTimer>> due;
  double now = Clock::uptime();
  {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [](const TimerEntry& t) { return !t.timer->is_valid(); });
    for (const auto& t : timers_)
      if (mode_matches(t.mode, mode) && t.timer->fire_at() <= now) due.push_back(t.timer);
  }
  for (const auto& timer : due) {
    std::function<void(RunLoopTimer&)> callback;
    {
      std::lock_guard lock(timer->mutex_);
      if (!timer->valid_) continue;
      callback = timer->callback_;
      if (timer->interval_ > 0) {
        // Missed periods are skipped, not replayed. For example, with fire_at 10, interval 2 and
        // now 15.5, fire_at steps through 12, 14 and 16, and the callback runs once.
        while (timer->fire_at_ <= now)
          timer->fire_at_ += timer->interval_;
      } else {
        // A one-shot timer is invalidated before its callback runs, so it fires only once and is
        // pruned on the next pass.
        timer->valid_ = false;
      }
    }
    if (callback) callback(*timer);
  }
  return !due.empty();
}

double RunLoop::next_timer_locked(const RunLoopMode& mode) const {
  // Infinity when no valid timer matches, leaving the deadline alone to bound the wait.
  double next = std::numeric_limits<double>::infinity();
  for (const auto& t : timers_)
    if (mode_matches(t.mode, mode) && t.timer->is_valid())
      next = std::min(next, t.timer->fire_at());
  return next;
}

RunLoopRunResult RunLoop::run_in_mode(const RunLoopMode& mode, double seconds,
                                      bool return_after_source_handled) {
  // A negative time-out is treated as zero. After one pass, a loop that still has inputs then
  // answers TimedOut.
  const double deadline = Clock::uptime() + std::max(seconds, 0.0);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_requested_) {
        // The request is consumed, so one stop ends one run_in_mode call and the next run starts
        // clean.
        stop_requested_ = false;
        return RunLoopRunResult::Stopped;
      }
    }
    fire_due_timers(mode);
    bool handled = false;
    while (run_one_item(mode)) {
      handled = true;
      std::lock_guard lock(mutex_);
      // The lock is taken only to read stop_requested_ between items. An item may request a stop,
      // and draining then halts at once.
      if (return_after_source_handled || stop_requested_) break;
    }
    std::unique_lock lock(mutex_);
    // Goes back to the top, which clears the request and answers Stopped.
    if (stop_requested_) continue;
    if (handled && return_after_source_handled) return RunLoopRunResult::HandledSource;
    if (!has_inputs_locked(mode)) return RunLoopRunResult::Finished;
    const double now = Clock::uptime();
    if (now >= deadline) return RunLoopRunResult::TimedOut;
    auto ready = [&] {
      if (woken_ || stop_requested_) return true;
      return std::any_of(items_.begin(), items_.end(),
                         [&](const Item& i) { return mode_matches(i.mode, mode); });
    };
    if (ready()) {
      // A wake-up or matching work that came in since the drain is handled by looping again
      // without sleeping.
      woken_ = false;
      continue;
    }
    const double until = std::min(deadline, next_timer_locked(mode));
    // A timer is already due, so the loop goes round to fire it instead of waiting.
    if (until <= now) continue;
    waiting_ = true;
    if (Clock::is_manual()) {
      // Under the manual clock time only moves when it is set, so the wait has no time-out and
      // relies on wake_all or new work.
      wake_.wait(lock, ready);
    } else {
      // The wait is capped at kLongestWait. After a capped wake the loop re-checks the clock and
      // waits again.
      wake_.wait_for(lock, std::chrono::duration<double>(std::min(until - now, kLongestWait)),
                     ready);
    }
    waiting_ = false;
    woken_ = false;
  }
}

void RunLoop::run() {
  for (;;) {
    // With a false third argument, HandledSource cannot come back, so only TimedOut repeats the
    // call. The main loop never finishes, so only stop() ends its run.
    auto result = run_in_mode(kCFRunLoopDefaultMode, 1.0e10, false);
    if (result == RunLoopRunResult::Stopped || result == RunLoopRunResult::Finished) return;
  }
}

// ---- main thread and main queue ----

bool is_main_thread() {
  // On Linux the main thread's thread id equals the process id.
  return gettid() == getpid();
}

void dispatch_async_main(std::function<void()> body) {
  // Queued under the common modes so that it runs whatever mode the main loop is running in.
  RunLoop::main()->perform(kCFRunLoopCommonModes, std::move(body));
}

void dispatch_sync_main(std::function<void()> body) {
  if (is_main_thread()) {
    // The block could only run on this very thread, which would be blocked waiting for it.
    trellune_shared::fatal("dispatch_sync on the main queue from the main thread would deadlock");
  }
  // Shared with the block: the waiter may return (and its stack go) while the main thread is
  // still inside notify_all.
  struct Completion {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::exception_ptr failure;
  };
  auto completion = std::make_shared<Completion>();
  RunLoop::main()->perform(kCFRunLoopCommonModes, [completion, body = std::move(body)] {
    std::exception_ptr failure;
    try {
      body();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(completion->mutex);
      completion->failure = failure;
      completion->done = true;
    }
    completion->done_cv.notify_all();
  });
  std::unique_lock lock(completion->mutex);
  completion->done_cv.wait(lock, [&] { return completion->done; });
  // An exception thrown by the block on the main thread is passed back and rethrown in the waiting
  // caller.
  if (completion->failure) std::rethrow_exception(completion->failure);
}

void run_on_main_sync(std::function<void()> body) {
  if (is_main_thread()) {
    // Run inline on the main thread, because dispatch_sync_main would stop the process there.
    body();
    return;
  }
  dispatch_sync_main(std::move(body));
}

}  // namespace platform
