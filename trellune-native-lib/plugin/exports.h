#pragma once

#include <span>

#include "plugin/binding.h"

namespace trellune_native_plugin {

// The plugin's exports, in the order the host sees them.
std::span<const ExportSpec> export_table();

// The module entry's work: the standard-error line, then the exports.
napi_value init_module(napi_env env, napi_value exports, std::span<const ExportSpec> table);

}  // namespace trellune_native_plugin
