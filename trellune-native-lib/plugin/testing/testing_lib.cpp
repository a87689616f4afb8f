// Entry of libtrellune_native_plugin_testing.node: the plugin's exports followed by hooks that
// let the Node tests drive the calling convention, threads and the logging bridge directly.
// Built for tests only; never shipped.
#include <node_api.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capturer-boost/capturer_boost.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"
#include "plugin/binding.h"
#include "plugin/convert.h"
#include "plugin/exports.h"
#include "plugin/sharing_tab.h"
#include "plugin/threads.h"
#include "plugin/window_data.h"
#include "trellune-shared/log.h"

namespace trellune_native_plugin::testing {
namespace {

constexpr std::string_view log_target = "trellune_native_plugin::testing";

std::atomic<int> finalized_boxes{0};

struct TestCounter {
  static constexpr std::string_view type_name = "TestCounter";
  ~TestCounter() { ++finalized_boxes; }
  int count = 0;
};

struct OtherPlugin {
  static constexpr std::string_view type_name = "OtherPlugin";
};

Napi::Value read_arg(CallContext& cx) {
  std::string kind = cx.string(0);
  if (kind == "number") return Napi::Number::New(cx.env(), cx.number(1));
  if (kind == "string") return Napi::String::New(cx.env(), cx.string(1));
  if (kind == "boolean") return Napi::Boolean::New(cx.env(), cx.boolean(1));
  if (kind == "function") return cx.function(1);
  if (kind == "object") return cx.object(1);
  if (kind == "Array") return cx.array(1);
  fail("unknown kind " + kind);
}

Napi::Value box_new(CallContext& cx) {
  return box_object(cx.env(), std::make_unique<TestCounter>());
}

Napi::Value other_box_new(CallContext& cx) {
  return box_object(cx.env(), std::make_unique<OtherPlugin>());
}

Napi::Value box_bump(CallContext& cx) {
  auto counter = cx.this_mut<TestCounter>();
  return Napi::Number::New(cx.env(), ++counter->count);
}

// Holds the object exclusively while the callback runs, so a nested method call conflicts.
Napi::Value box_call_exclusive(CallContext& cx) {
  auto counter = cx.this_mut<TestCounter>();
  return cx.function(0).Call({});
}

Napi::Value box_call_shared(CallContext& cx) {
  auto counter = cx.this_ref<TestCounter>();
  return cx.function(0).Call({});
}

Napi::Value boxes_finalized(CallContext& cx) {
  return Napi::Number::New(cx.env(), finalized_boxes.load());
}

Napi::Value fail_with(CallContext& cx) {
  fail(cx.string(0));
}

Napi::Value throw_std_exception(CallContext&) {
  std::vector<int> empty;
  return Napi::Number::New(nullptr, empty.at(3));
}

Napi::Value call_through(CallContext& cx) {
  return cx.function(0).Call({});
}

Napi::Value post_panic(CallContext& cx) {
  HostChannel::shared(cx.env())->post([](Napi::Env env) {
    if (env) panic("posted task failed");
  });
  return cx.undefined();
}

// testPostValues(count, callback): a plugin thread posts `count` tasks that call back with
// 0..count-1, then drops its own root of the callback.
Napi::Value post_values(CallContext& cx) {
  int count = static_cast<int>(cx.number(0));
  RootedFunction callback(cx.env(), cx.function(1));
  auto channel = HostChannel::shared(cx.env());
  spawn_plugin_thread("poster", [count, callback, channel] {
    for (int i = 0; i < count; ++i) {
      channel->post([callback, i](Napi::Env env) {
        if (env) callback.call(env, {Napi::Number::New(env, i)});
      });
    }
  }).detach();
  return cx.undefined();
}

// testPostFromOwnChannel(keepAlive, callback): a plugin thread posts one task on a channel of its
// own and then drops the channel. With keepAlive the host waits for that task.
Napi::Value post_from_own_channel(CallContext& cx) {
  auto channel = HostChannel::create(cx.env(), cx.boolean(0));
  RootedFunction callback(cx.env(), cx.function(1));
  spawn_plugin_thread("own-channel", [channel = std::move(channel), callback]() mutable {
    channel->post([callback](Napi::Env env) {
      if (env) callback.call(env, {Napi::String::New(env, "delivered")});
    });
    channel.reset();
  }).detach();
  return cx.undefined();
}

// testLogInvalidUtf8(): an event whose message cannot be serialised.
Napi::Value log_invalid_utf8(CallContext& cx) {
  TLOG_INFO("bad bytes \xff\xfe here");
  return cx.undefined();
}

// testLogEvent(message, wid): one info event with the fields message and wid.
Napi::Value log_event(CallContext& cx) {
  std::string message = cx.string(0);
  uint32_t wid = static_cast<uint32_t>(cx.number(1));
  TLOG_INFO("{}", message).field("wid", wid);
  return cx.undefined();
}

// testLogWithoutLocation(message): an event that carries no file or line.
Napi::Value log_without_location(CallContext& cx) {
  namespace log = trellune_shared::log;
  log::Event event;
  event.metadata =
      log::Metadata{log::Level::Warn, log_target, std::nullopt, std::nullopt, std::nullopt};
  event.fields.push_back(log::Field{"message", cx.string(0)});
  log::dispatch(event);
  return cx.undefined();
}

// testLogFromThreads(threads, perThread): each plugin thread logs `perThread` events with its
// index and a sequence number; returns once all have finished.
Napi::Value log_from_threads(CallContext& cx) {
  int thread_count = static_cast<int>(cx.number(0));
  int per_thread = static_cast<int>(cx.number(1));
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.push_back(spawn_plugin_thread("log-" + std::to_string(t), [t, per_thread] {
      for (int seq = 0; seq < per_thread; ++seq) {
        TLOG_DEBUG("from thread").field("thread", t).field("seq", seq);
      }
    }));
  }
  for (auto& thread : threads)
    thread.join();
  return cx.undefined();
}

// testPostedEvents(since): [timestamp ns, type] of each event posted to the in-process
// simulated desktop from index `since` on (the remote-control benchmark reads them).
Napi::Value posted_events(CallContext& cx) {
  auto* sim = dynamic_cast<platform::sim::SimPlatform*>(&platform::current());
  if (!sim) fail("the platform is not an in-process simulated desktop");
  const auto since = static_cast<size_t>(convert::to_u32(cx.number(0)));
  auto posted = sim->desktop()->posted_events();
  auto out = Napi::Array::New(cx.env());
  for (size_t i = since; i < posted.size(); ++i) {
    auto row = Napi::Array::New(cx.env(), 2);
    row.Set(0u, Napi::Number::New(cx.env(), static_cast<double>(posted[i].event.timestamp)));
    row.Set(1u, Napi::Number::New(cx.env(), posted[i].event.type));
    out.Set(static_cast<uint32_t>(i - since), row);
  }
  return out;
}

// testPanicInThread(message): a plugin thread that panics; returns once it has ended.
Napi::Value panic_in_thread(CallContext& cx) {
  spawn_plugin_thread("panicking", [message = cx.string(0)] { panic(message); }).join();
  return cx.undefined();
}

// testLogAtExit(message): logs when the process exits, after the host has shut down.
std::string* at_exit_message = nullptr;

Napi::Value log_at_exit(CallContext& cx) {
  at_exit_message = new std::string(cx.string(0));
  std::atexit([] { TLOG_INFO("{}", *at_exit_message); });
  return cx.undefined();
}

// testWinCapMapIds(): the capturer ids with cached connections, as decimal strings.
Napi::Value win_cap_map_ids(CallContext& cx) {
  auto ids = ::capturer_boost::win_cap_map_ids();
  auto array = Napi::Array::New(cx.env(), ids.size());
  for (uint32_t i = 0; i < ids.size(); ++i)
    array.Set(i, Napi::String::New(cx.env(), std::to_string(ids[i])));
  return array;
}

// testTerminate(message): a failure escapes a thread that nothing guards; the process ends
// through std::terminate.
Napi::Value terminate_from_thread(CallContext& cx) {
  std::thread([message = cx.string(0)] { throw std::runtime_error(message); }).join();
  return cx.undefined();
}

// testSharingTabStart(callback, verbose[, program]): sharingTabStart with the overlay's debug
// output on, so a test can read what the overlay received from the relayed log lines; or with
// another program in the overlay's place.
Napi::Value sharing_tab_start(CallContext& cx) {
  sharing_tabs::TabProcessBuilder builder;
  builder.verbose = cx.boolean(1);
  builder.restrict_to_shareable_windows = true;
  if (cx.length() > 2) builder.program = cx.string(2);
  return sharing_tab::start(cx, std::move(builder));
}

// testStartWindowDataReader(urlIntervalMs): a window data reader whose URL thread makes a pass
// every urlIntervalMs.
Napi::Value start_window_data_reader(CallContext& cx) {
  auto interval = std::chrono::milliseconds(static_cast<int64_t>(cx.number(0)));
  return window_data::start(cx, interval);
}

constexpr auto hooks = std::to_array<ExportSpec>({
    export_fn<&read_arg>("testReadArg", "testing::read_arg"),
    export_fn<&box_new>("testBoxNew", "testing::box_new"),
    export_fn<&other_box_new>("testOtherBoxNew", "testing::other_box_new"),
    export_fn<&box_bump>("testBoxBump", "testing::box_bump"),
    export_fn<&box_call_exclusive>("testBoxCallExclusive", "testing::box_call_exclusive"),
    export_fn<&box_call_shared>("testBoxCallShared", "testing::box_call_shared"),
    export_fn<&boxes_finalized>("testBoxesFinalized", "testing::boxes_finalized"),
    export_fn<&fail_with>("testFail", "testing::fail_with"),
    export_fn<&throw_std_exception>("testThrowStdException", "testing::throw_std_exception"),
    export_fn<&call_through>("testCallThrough", "testing::call_through"),
    export_fn<&post_panic>("testPostPanic", "testing::post_panic"),
    export_fn<&post_values>("testPostValues", "testing::post_values"),
    export_fn<&post_from_own_channel>("testPostFromOwnChannel", "testing::post_from_own_channel"),
    export_fn<&log_event>("testLogEvent", "testing::log_event"),
    export_fn<&log_invalid_utf8>("testLogInvalidUtf8", "testing::log_invalid_utf8"),
    export_fn<&log_without_location>("testLogWithoutLocation", "testing::log_without_location"),
    export_fn<&log_from_threads>("testLogFromThreads", "testing::log_from_threads"),
    export_fn<&panic_in_thread>("testPanicInThread", "testing::panic_in_thread"),
    export_fn<&log_at_exit>("testLogAtExit", "testing::log_at_exit"),
    export_fn<&win_cap_map_ids>("testWinCapMapIds", "testing::win_cap_map_ids"),
    export_fn<&terminate_from_thread>("testTerminate", "testing::terminate_from_thread"),
    export_fn<&sharing_tab_start>("testSharingTabStart", "testing::sharing_tab_start"),
    export_fn<&start_window_data_reader>("testStartWindowDataReader",
                                         "testing::start_window_data_reader"),
    export_fn<&posted_events>("testPostedEvents", "testing::posted_events"),
});

std::vector<ExportSpec> full_table() {
  std::vector<ExportSpec> all(export_table().begin(), export_table().end());
  all.insert(all.end(), hooks.begin(), hooks.end());
  return all;
}

}  // namespace
}  // namespace trellune_native_plugin::testing

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() {
  return NAPI_VERSION;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  static const std::vector<trellune_native_plugin::ExportSpec> table =
      trellune_native_plugin::testing::full_table();
  return trellune_native_plugin::init_module(env, exports, table);
}

}  // extern "C"
