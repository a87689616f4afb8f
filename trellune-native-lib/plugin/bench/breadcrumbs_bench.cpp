// Per-event cost that the crash-reporting client adds to the logging bridge (recording a
// breadcrumb), next to the record's JSON serialisation that the bridge does anyway.
#include <benchmark/benchmark.h>

#include "plugin/crash_report.h"
#include "trellune-shared/log_json.h"

namespace {

namespace log = trellune_shared::log;

log::Event sample_event() {
  log::Event event;
  event.metadata = log::Metadata{log::Level::Debug, "trellune_window_reader::collector",
                                 "trellune_window_reader::collector",
                                 "trellune-native-lib/trellune-window-reader/collector.cpp", 120};
  event.fields.push_back({"message", std::string("window 4242 moved to 120,48 on display 1")});
  event.fields.push_back({"wid", int64_t{4242}});
  event.fields.push_back({"visible", true});
  return event;
}

void BM_SerializeRecord(benchmark::State& state) {
  log::Event event = sample_event();
  for (auto _ : state) {
    auto record = log::serialize_event_json(event);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_SerializeRecord);

void BM_RecordBreadcrumb(benchmark::State& state) {
  log::Event event = sample_event();
  trellune_native_plugin::crash_report::Breadcrumbs crumbs(100);
  for (auto _ : state)
    crumbs.record(event);
}
BENCHMARK(BM_RecordBreadcrumb);

}  // namespace

BENCHMARK_MAIN();
