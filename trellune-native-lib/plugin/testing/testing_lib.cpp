// Entry of libtrellune_native_plugin_testing.node: the plugin's exports followed by hooks that
// let the Node tests drive the calling convention, threads and the logging bridge directly.
// Built for tests only; never shipped.
#include <node_api.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "plugin/binding.h"
#include "plugin/exports.h"

namespace trellune_native_plugin::testing {
namespace {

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

Napi::Value post_values(CallContext& cx) {
  auto callback = std::make_shared<Napi::FunctionReference>(Napi::Persistent(cx.function(1)));
  int count = static_cast<int>(cx.number(0));
  auto channel = HostChannel::shared(cx.env());
  for (int i = 0; i < count; ++i) {
    channel->post([callback, i](Napi::Env env) {
      if (env) callback->Call({Napi::Number::New(env, i)});
    });
  }
  return cx.undefined();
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
