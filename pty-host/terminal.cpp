/*
 * Starts a program on a new pseudo-terminal and wraps it in a shared PtyProcess, optionally with a
 * secret filter sized to the terminal. Program output goes through filter_output, or through
 * filter_frame, which feeds several reads to the filter under the terminal lock and then renders
 * them once. FramePacer sets each frame's time budget from how long the previous render took.
 */
#include "pty-host/terminal.h"

#include <malloc.h>

#include <algorithm>

namespace pty_host {

using trellune_shared::make_error;

Result<std::shared_ptr<PtyProcess>> PtyProcess::spawn(const std::string& file,
                                                      const std::vector<std::string>& args,
                                                      const SpawnOptions& options) {
  auto pty = Pty::open(options.size);
  if (!pty) return make_error("Failed to open pty: " + pty.error_message());

  CommandSpec command{file, args, options.env, options.cwd};
  command.env.emplace_back("TERM", options.term_name);  // applied last: overrides "env"
  auto pid = pty->spawn(command);
  if (!pid) return make_error("Failed to spawn command: " + pid.error_message());

  // The constructor is private, so the shared pointer is built from a plain new rather than
  // std::make_shared.
  std::shared_ptr<PtyProcess> process(new PtyProcess(options.encoding, std::move(*pty), *pid));
  if (options.filter_secrets) {
    auto filter = filter::PtyFilter::create(options.size.rows, options.size.cols);
    if (!filter) {
      (void)process->child().kill();
      return make_error(filter.error_message());
    }
    process->filter.emplace(std::move(*filter));
  }
  return process;
}

PtyProcess::PtyProcess(std::string encoding, Pty pty, pid_t child)
    : encoding(std::move(encoding)), pty_(std::move(pty)), child_(std::make_unique<Child>(child)) {}

// malloc_trim(0) asks glibc to give freed heap memory back to the system.
PtyProcess::ReturnFreedMemory::~ReturnFreedMemory() {
  ::malloc_trim(0);
}

PtyProcess::~PtyProcess() {
  // The program outlives its terminal handle; reap it if it is already gone.
  (void)child_->try_wait();
}

int64_t PtyProcess::memory_estimate(TerminalSize size) const {
  constexpr int64_t kReader = 256 << 10;  // read buffers, thread stacks
  if (!filter) return kReader;
  // A cell is 12 bytes in each of the raw screen's three buffers, and a 44-byte cell in its
  // state, the two working copies and the two mirrors; a filter's own caches and match state
  // take about 2 MiB.
  constexpr int64_t kPerCell = 3 * 12 + 5 * 44;
  const screen::Size model = screen::model_size(size.rows, size.cols);
  // kPerCell is 36 + 220 = 256 bytes, so a 24×80 model adds 1920 × 256 = 491520 bytes to 256 KiB +
  // 2 MiB.
  return kReader + (2 << 20) + kPerCell * model.rows * model.cols;
}

Result<OutputChunk> PtyProcess::filter_output(std::string_view bytes) {
  // Without a filter, the client and the host each get an unchanged copy of the bytes.
  if (!filter) return OutputChunk{std::string(bytes), std::string(bytes)};
  auto filtered = filter->filter_pty(bytes);
  if (!filtered) return filtered.error();
  return OutputChunk{std::move(filtered->client), std::move(filtered->host)};
}

FrameBudget FramePacer::next_frame() const {
  // With the last render at 5 ms, this is max(8, min(20, 40, 95)) = 20 ms. With 70 ms, it is
  // min(280, 40, 30) = 30 ms. With 200 ms, goal minus render is negative, so the 8 ms floor
  // applies.
  const auto time = std::max(
      limits_.time, std::min({4 * last_render_, limits_.max_time, limits_.goal - last_render_}));
  return FrameBudget(time, limits_.bytes, clock_);
}

Result<filter::FilterOutput> filter_frame(filter::PtyFilter& filter, std::mutex& lock,
                                          std::string_view first, const ReadWaiting& read_waiting,
                                          FramePacer& pacer) {
  FrameBudget budget = pacer.next_frame();
  const auto frame_start = std::chrono::steady_clock::now();
  std::string_view piece = first;
  for (;;) {
    {
      std::lock_guard guard(lock);
      filter.absorb(piece, pacer.judge_until(frame_start));
    }
    budget.add(piece.size());
    if (budget.full()) break;
    const auto wait =
        budget.taken() >= kFloodBytes ? budget.remaining() : std::chrono::steady_clock::duration{};
    piece = read_waiting(wait);
    if (piece.empty()) break;
  }
  std::lock_guard guard(lock);
  // The render is timed on the pacer's clock, because that measurement sets the next frame's
  // length.
  const auto started = pacer.clock()();
  auto out = filter.render(pacer.judge_until(frame_start));
  pacer.rendered(pacer.clock()() - started);
  return out;
}

}  // namespace pty_host
