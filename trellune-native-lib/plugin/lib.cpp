// Entry of libtrellune_native_plugin.node.
#include <node_api.h>

#include "plugin/exports.h"

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() {
  return NAPI_VERSION;
}

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return trellune_native_plugin::init_module(env, exports, trellune_native_plugin::export_table());
}

}  // extern "C"
