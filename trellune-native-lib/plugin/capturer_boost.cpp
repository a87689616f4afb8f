/*
 * Exposes two host calls for the capturer booster; each converts its host number argument with
 * saturating truncation, calls the library routine and returns undefined.
 */
#include "plugin/capturer_boost.h"

#include "capturer-boost/capturer_boost.h"
#include "plugin/convert.h"

namespace trellune_native_plugin::capturer_boost {

Napi::Value capturer_booster_ts(CallContext& cx) {
  ::capturer_boost::capturer_booster(convert::to_i64(cx.number(0)));
  return cx.undefined();
}

Napi::Value cleanup_capturer_booster_map_ts(CallContext& cx) {
  ::capturer_boost::cleanup_capturer_booster_map(convert::to_i32(cx.number(0)) != 0);
  return cx.undefined();
}

}  // namespace trellune_native_plugin::capturer_boost
