// filter_pty against the bare screen model fed the same bytes (its upper bound) and a plain
// copy, on a streamed log, typing and a full-screen redraw loop. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>
#include <iostream>
#include <map>

#include "filter/pty_filter.h"
#include "screen/screen.h"

namespace {

using pty_host::filter::PtyFilter;
using pty_host::screen::Screen;

constexpr size_t kLogBytes = 10 * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

// A build-and-test log: varied lines with colours, paths, numbers and hashes.
const std::string& log_stream() {
  static const std::string log = [] {
    std::string out;
    out.reserve(kLogBytes + 256);
    uint32_t n = 0;
    while (out.size() < kLogBytes) {
      ++n;
      switch (n % 5) {
        case 0:
          out += fmt::format("[{}/{}] Building CXX object src/module{}/file{}.cpp.o\r\n", n % 997,
                             997, n % 41, n % 173);
          break;
        case 1:
          out += fmt::format("\x1b[32m[       OK ]\x1b[0m Suite{}.Case{} ({} ms)\r\n", n % 59,
                             n % 13, n % 300);
          break;
        case 2:
          out += fmt::format("{:08x} INFO  worker-{} processed request id={} in {}us\r\n",
                             n * 2654435761u, n % 8, n * 7919, n % 10000);
          break;
        case 3:
          out += fmt::format("-rw-r--r-- 1 user staff {:>8} Dec 13 09:{:02} lib{}.so.{}\r\n",
                             n * 37 % 999999, n % 60, n % 97, n % 9);
          break;
        default:
          out += fmt::format("\x1b[1;33mwarning:\x1b[0m unused variable 'x{}' [-Wunused]\r\n",
                             n % 211);
          break;
      }
    }
    return out;
  }();
  return log;
}

void set_chunk_counters(benchmark::State& state, size_t chunks, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["us_per_chunk"] =
      benchmark::Counter(static_cast<double>(chunks) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// `find -ls` lines of 110 to 160 columns: at 80 columns each wraps, and scrolls two rows into the
// scrollback.
const std::string& wide_listing() {
  static const std::string listing = [] {
    std::string out;
    out.reserve(kLogBytes + 256);
    for (uint32_t n = 1; out.size() < kLogBytes; ++n) {
      out += fmt::format(
          "{:>8} {:>6} -rw-r--r--   1 root     root     {:>8} Dec 13 23:02 "
          "/usr/share/{}/module-{}/{}/file-{}.{}\r\n",
          n * 2654435761u % 9999999, n % 997, n * 37 % 999999,
          std::string(n % 23 + 4, "abcdefghijklmnopqrstuvwxyz"[n % 26]), n % 89,
          std::string(n % 17 + 3, 'x'), n, n % 3 ? "so" : "txt");
    }
    return out;
  }();
  return listing;
}

template <class Feed>
void stream_log(benchmark::State& state, Feed feed, const std::string& log = log_stream()) {
  size_t chunks = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < log.size(); i += kChunk) {
      feed(std::string_view(log).substr(i, kChunk));
      ++chunks;
    }
  }
  set_chunk_counters(state, chunks, log.size() * state.iterations());
}

void BM_Log_Filter(benchmark::State& state) {
  auto filter = std::move(PtyFilter::create(state.range(0), state.range(1))).value();
  stream_log(state, [&](std::string_view chunk) {
    auto out = filter.filter_pty(chunk);
    benchmark::DoNotOptimize(out);
  });
}
void BM_Log_ScreenModel(benchmark::State& state) {
  Screen screen(state.range(0), state.range(1));
  stream_log(state, [&](std::string_view chunk) { screen.process(chunk); });
}
void BM_Log_Copy(benchmark::State& state) {
  std::string copy;
  stream_log(state, [&](std::string_view chunk) {
    copy.assign(chunk);
    benchmark::DoNotOptimize(copy.data());
  });
}
BENCHMARK(BM_Log_Filter)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Log_ScreenModel)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Log_Copy)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMillisecond);

// A frame's worth of reads (512 KiB) absorbed, then rendered, as the terminal's reader does.
void BM_WideListing_Filter(benchmark::State& state) {
  auto filter = std::move(PtyFilter::create(24, 80)).value();
  size_t chunks = 0;
  stream_log(
      state,
      [&](std::string_view chunk) {
        filter.absorb(chunk);
        if (++chunks % 8 == 0) benchmark::DoNotOptimize(filter.render());
      },
      wide_listing());
}
void BM_WideListing_ScreenModel(benchmark::State& state) {
  Screen screen(24, 80);
  stream_log(
      state, [&](std::string_view chunk) { screen.process(chunk); }, wide_listing());
}
BENCHMARK(BM_WideListing_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideListing_ScreenModel)->Unit(benchmark::kMillisecond);

// A full screen of output, then one keystroke per chunk (with a backspace now and then so the
// line stays short). Caches are warm after the first pass.
std::string full_screen(int rows) {
  std::string out;
  for (int r = 0; r < rows - 1; ++r) {
    out += fmt::format("drwxr-xr-x  {} user staff  {:>6} Dec 13 09:{:02} \x1b[34mdir{}\x1b[0m\r\n",
                       r % 9, r * 4096, r, r);
  }
  return out + "\x1b[32muser@host\x1b[0m:~/project$ ";
}

const char* keystroke(size_t i) {
  static const char* keys[] = {"g",     "i",     "t",     " ",     "s",     "t",     "a",
                               "t",     "u",     "s",     "\b \b", "\b \b", "\b \b", "\b \b",
                               "\b \b", "\b \b", "\b \b", "\b \b", "\b \b", "\b \b"};
  return keys[i % 20];
}

void BM_Typing_Filter(benchmark::State& state) {
  auto filter = std::move(PtyFilter::create(24, 80)).value();
  (void)filter.filter_pty(full_screen(24));
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const char* key = keystroke(i++);
    bytes += std::strlen(key);
    auto out = filter.filter_pty(key);
    benchmark::DoNotOptimize(out);
  }
  set_chunk_counters(state, i, bytes);
}
void BM_Typing_ScreenModel(benchmark::State& state) {
  Screen screen(24, 80);
  screen.process(full_screen(24));
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const char* key = keystroke(i++);
    bytes += std::strlen(key);
    screen.process(key);
    benchmark::DoNotOptimize(screen.state());
  }
  set_chunk_counters(state, i, bytes);
}
BENCHMARK(BM_Typing_Filter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Typing_ScreenModel)->Unit(benchmark::kMicrosecond);

// A top-like full-screen program redrawing every row with new numbers, one frame per chunk.
std::string tui_frame(uint32_t frame, int rows, int cols) {
  std::string out = "\x1b[H\x1b[7m" +
                    fmt::format("{:<{}}", fmt::format(" top - frame {} ", frame), cols) + "\x1b[0m";
  for (int r = 1; r < rows; ++r) {
    uint32_t v = frame * 31 + r * 17;
    std::string line = fmt::format(
        "{:>6} user      20   0 {:>8} {:>7} S {:>5.1f} {:>4.1f}   {}:{:02}.{:02} proc{}", 1000 + r,
        v * 13 % 999999, v * 7 % 99999, (v % 1000) / 10.0, (v % 100) / 10.0, v % 60, v % 60,
        v % 100, r);
    line.resize(cols, ' ');
    out += fmt::format("\x1b[{};1H", r + 1) + (r % 3 ? "" : "\x1b[1m") + line + "\x1b[0m";
  }
  return out;
}

void BM_TuiRedraw_Filter(benchmark::State& state) {
  auto filter = std::move(PtyFilter::create(state.range(0), state.range(1))).value();
  uint32_t frame = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string chunk = tui_frame(frame++, state.range(0), state.range(1));
    bytes += chunk.size();
    auto out = filter.filter_pty(chunk);
    benchmark::DoNotOptimize(out);
  }
  set_chunk_counters(state, frame, bytes);
}
void BM_TuiRedraw_ScreenModel(benchmark::State& state) {
  Screen screen(state.range(0), state.range(1));
  uint32_t frame = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string chunk = tui_frame(frame++, state.range(0), state.range(1));
    bytes += chunk.size();
    screen.process(chunk);
    benchmark::DoNotOptimize(screen.state());
  }
  set_chunk_counters(state, frame, bytes);
}
BENCHMARK(BM_TuiRedraw_Filter)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TuiRedraw_ScreenModel)->Args({24, 80})->Args({60, 200})->Unit(benchmark::kMicrosecond);

// Output without a line feed on the largest screen: every row wraps, and a 64 KiB read scrolls
// 64 rows of base64 in, so every frame shows a new screen. One frame is the read's absorb (with
// the search of its text) and one render; the render is also timed alone.
const std::string& unbroken_base64() {
  static const std::string text = [] {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(8 * 1024 * 1024, ' ');
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& c : out) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      c = kDigits[state & 63];
    }
    return out;
  }();
  return text;
}

template <class Frame>
void unbroken_frames(benchmark::State& state, Frame frame) {
  const std::string& text = unbroken_base64();
  auto filter = std::move(PtyFilter::create(500, 1000)).value();
  size_t at = 0;
  auto next_read = [&] {
    if (at + kChunk > text.size()) at = 0;
    at += kChunk;
    return std::string_view(text).substr(at - kChunk, kChunk);
  };
  // A full screen first, so that every measured frame scrolls.
  for (int i = 0; i < 8; ++i)
    (void)filter.filter_pty(next_read());
  size_t frames = 0;
  for (auto _ : state) {
    frame(state, filter, next_read());
    ++frames;
  }
  set_chunk_counters(state, frames, frames * kChunk);
}

// As the terminal's reader does, rows are judged until 40 ms into the frame (or for the
// milliseconds given: with 0, a render judges one row and shows what a frame costs besides
// judging).
PtyFilter::Clock::time_point judge_until(const benchmark::State& state) {
  return PtyFilter::Clock::now() + std::chrono::milliseconds(state.range(0));
}

void BM_Unbroken_Frame(benchmark::State& state) {
  unbroken_frames(state, [](benchmark::State& state, PtyFilter& filter, std::string_view read) {
    const auto until = judge_until(state);
    filter.absorb(read, until);
    auto out = filter.render(until);
    benchmark::DoNotOptimize(out);
  });
}
void BM_Unbroken_Render(benchmark::State& state) {
  unbroken_frames(state, [](benchmark::State& state, PtyFilter& filter, std::string_view read) {
    state.PauseTiming();
    filter.absorb(read);
    state.ResumeTiming();
    auto out = filter.render(judge_until(state));
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_Unbroken_Frame)->Arg(40)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Unbroken_Render)->Arg(40)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each run's time per iteration to print the ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::cout << "\nratios measured in this run (time per iteration):\n";
    ratio("BM_Log_Filter/24/80", "BM_Log_ScreenModel/24/80");
    ratio("BM_Log_Filter/24/80", "BM_Log_Copy/24/80");
    ratio("BM_Log_Filter/60/200", "BM_Log_ScreenModel/60/200");
    ratio("BM_Log_Filter/60/200", "BM_Log_Copy/60/200");
    ratio("BM_WideListing_Filter", "BM_WideListing_ScreenModel");
    ratio("BM_Typing_Filter", "BM_Typing_ScreenModel");
    ratio("BM_TuiRedraw_Filter/24/80", "BM_TuiRedraw_ScreenModel/24/80");
    ratio("BM_TuiRedraw_Filter/60/200", "BM_TuiRedraw_ScreenModel/60/200");
    ratio("BM_Unbroken_Render/40", "BM_Unbroken_Frame/40");
  }

 private:
  void ratio(const std::string& a, const std::string& b) {
    if (!times_.contains(a) || !times_.contains(b)) return;
    std::cout << fmt::format("  {} / {} = {:.2f}\n", a, b, times_[a] / times_[b]);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
