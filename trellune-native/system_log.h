// The addon's lines in the system log (NSLog through the platform).
#pragma once

#include <fmt/format.h>

#include <utility>

#include "platform/platform.h"

namespace trellune_native {

template <class... Args>
void system_log(fmt::format_string<Args...> format, Args&&... args) {
  platform::current().system().ns_log(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace trellune_native
