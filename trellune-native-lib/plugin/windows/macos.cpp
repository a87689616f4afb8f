#include "plugin/windows/macos.h"

namespace trellune_native_plugin::windows::macos {
namespace {

// Display scale as the host expects it: a percentage. Always 100 here.
constexpr double display_scale_percent = 100;

}  // namespace

Napi::Value bring_window_to_top(CallContext&) {
  panic("not implemented");
}

Napi::Value minimize_window_with_wid(CallContext&) {
  panic("not implemented");
}

Napi::Value move_window_with_wid(CallContext&) {
  panic("not implemented");
}

Napi::Value is_targeting_trellune_window(CallContext& cx) {
  return Napi::Boolean::New(cx.env(), false);
}

Napi::Value get_display_scale_factor_for_display_id(CallContext& cx) {
  return Napi::Number::New(cx.env(), display_scale_percent);
}

Napi::Value get_display_scale_factor_for_window(CallContext& cx) {
  return Napi::Number::New(cx.env(), display_scale_percent);
}

}  // namespace trellune_native_plugin::windows::macos
