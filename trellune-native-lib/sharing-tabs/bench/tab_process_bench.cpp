// How fast the overlay comes up and how many small commands its channel carries.
//
//   BuildToConnected    TabProcessBuilder::build() of the real program until Connected
//   SpawnAndReap        posix_spawn of /bin/true and waitpid: the floor for any child start
//   ProgramHelp         the overlay program started with --help and reaped: its own start-up
//   ChannelRoundTrip    a command to a peer thread and a UserInput back, over the socket channel
//   QueueRoundTrip      the same exchange over in-process queues: the floor for a hand-off
// Ratios against the two floors are printed after the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <thread>

#include "sharing-tabs/tab_process.h"
#include "trellune-shared/channel.h"

// Declared so posix_spawn can hand each child this process's own environment.
extern char** environ;

namespace sharing_tabs {
namespace {

// The same two-window payload is used by both round-trip benchmarks, so their ratio compares only
// the transport.
TabProcessRequest small_command() {
  return {TabCommand{TabCommand::SetSharedWindows{{5, 7}}}};
}

// Only build() is timed. The shutdown (an Exit request, its reply and the wait) runs with timing
// paused, so no child from one iteration is still running during the next.
void BuildToConnected(benchmark::State& state) {
  TabProcessBuilder builder;
  builder.program = SHARING_TAB_BIN;
  for (auto _ : state) {
    auto process = builder.build();
    // The benchmark stops at the first build that fails.
    if (!process) {
      state.SkipWithError(process.error_message().c_str());
      return;
    }
    state.PauseTiming();
    (void)process->request_sender.send({TabProcessRequest::Exit{}});
    (void)process->response_receiver.recv();
    (void)process->wait();
    state.ResumeTiming();
  }
}
// Real time is used because a child's start-up runs in other processes, which this thread's CPU
// time would not count.
BENCHMARK(BuildToConnected)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// argv points into the by-value args strings, which live until the function returns. Standard
// output goes to /dev/null so the --help text does not mix into the table.
void spawn_and_reap(benchmark::State& state, std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] must already be a path. Any nonzero result ends
    // the loop.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    // status is not read. waitpid reaps the child, so each iteration includes the child's whole
    // run.
    int status;
    ::waitpid(pid, &status, 0);
  }
  // Reached on the error path as well, because the loop only breaks.
  posix_spawn_file_actions_destroy(&actions);
}

void SpawnAndReap(benchmark::State& state) {
  spawn_and_reap(state, {"/bin/true"});
}
BENCHMARK(SpawnAndReap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

void ProgramHelp(benchmark::State& state) {
  spawn_and_reap(state, {SHARING_TAB_BIN, "--help"});
}
BENCHMARK(ProgramHelp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// The peer answers each request with one ShareWindow for window 5 until Exit arrives. The main
// thread sends and then blocks on the reply, so one iteration is one full round trip.
void ChannelRoundTrip(benchmark::State& state) {
  auto requests = ipc_channel<TabProcessRequest>();
  auto responses = ipc_channel<TabProcessResponse>();
  auto& [request_tx, request_rx] = *requests;
  auto& [response_tx, response_rx] = *responses;
  std::thread peer([&] {
    while (auto request = request_rx.recv()) {
      if (std::holds_alternative<TabProcessRequest::Exit>(request->value)) break;
      (void)response_tx.send(
          {FromTabViewForTabOwner{FromTabViewForTabOwner::Kind::ShareWindow, 5}});
    }
  });
  for (auto _ : state) {
    (void)request_tx.send(small_command());
    benchmark::DoNotOptimize(response_rx.recv());
  }
  (void)request_tx.send({TabProcessRequest::Exit{}});
  peer.join();
  // This makes the report show round trips per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ChannelRoundTrip)->UseRealTime();

// A capacity of 8 is plenty, because at most one message is in flight in each direction. The
// request receiver is moved into the peer, which alone reads it.
void QueueRoundTrip(benchmark::State& state) {
  auto [request_tx, request_rx] = trellune_shared::bounded<TabProcessRequest>(8);
  auto [response_tx, response_rx] = trellune_shared::bounded<TabProcessResponse>(8);
  std::thread peer([&, rx = std::move(request_rx)]() mutable {
    while (auto request = rx.recv()) {
      if (std::holds_alternative<TabProcessRequest::Exit>(request->value)) break;
      (void)response_tx.send(
          {FromTabViewForTabOwner{FromTabViewForTabOwner::Kind::ShareWindow, 5}});
    }
  });
  for (auto _ : state) {
    (void)request_tx.send(small_command());
    benchmark::DoNotOptimize(response_rx.recv());
  }
  (void)request_tx.send({TabProcessRequest::Exit{}});
  peer.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(QueueRoundTrip)->UseRealTime();

// Keeps the real time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each run's real time is converted to seconds by dividing by its unit's multiplier: 12.5 in
  // milliseconds / 1e3 = 0.0125 s. A later run with the same name overwrites the earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      seconds_[run.benchmark_name()] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    // Returns the first name in the sorted map that starts with prefix, or 0 when none does. A 0
    // suppresses every line that needs that time.
    auto time = [&](const std::string& prefix) -> double {
      for (const auto& [name, seconds] : seconds_)
        if (name.starts_with(prefix)) return seconds;
      return 0;
    };
    double build = time("BuildToConnected"), spawn = time("SpawnAndReap");
    double help = time("ProgramHelp");
    double channel = time("ChannelRoundTrip"), queue = time("QueueRoundTrip");
    if (build > 0 && spawn > 0) {
      // Example: build 0.030 s and spawn 0.0015 s print "30.00 ms = 20.0 x ... (1.50 ms)".
      std::printf("build to Connected: %.2f ms = %.1f x spawning and reaping /bin/true (%.2f ms)\n",
                  build * 1e3, build / spawn, spawn * 1e3);
    }
    if (build > 0 && help > 0) {
      std::printf("build to Connected = %.2f x starting the program with --help (%.2f ms)\n",
                  build / help, help * 1e3);
    }
    if (channel > 0 && queue > 0) {
      // Example: channel 20e-6 s and queue 5e-6 s print 20.0 us, 50000 round trips/s and 4.0 x.
      std::printf(
          "command round trip over the channel: %.1f us (%.0f round trips/s) = %.1f x the "
          "in-process queue (%.1f us)\n",
          channel * 1e6, 1 / channel, channel / queue, queue * 1e6);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace sharing_tabs

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sharing_tabs::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Called after every run has been reported, so all times are present.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
