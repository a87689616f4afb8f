// Window and display operations that this platform does not offer: fixed answers or a panic.
// None of them reads its arguments.
#pragma once

#include "plugin/binding.h"

namespace trellune_native_plugin::windows::macos {

Napi::Value bring_window_to_top(CallContext& cx);
Napi::Value minimize_window_with_wid(CallContext& cx);
Napi::Value move_window_with_wid(CallContext& cx);
Napi::Value is_targeting_trellune_window(CallContext& cx);
Napi::Value get_display_scale_factor_for_display_id(CallContext& cx);
Napi::Value get_display_scale_factor_for_window(CallContext& cx);

}  // namespace trellune_native_plugin::windows::macos
