// Typed accessibility attribute reads: a value comes back only when the read succeeded, the
// value is not null and it has the expected type; anything else is dropped and reads as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/value.h"

namespace osx_ffi::core_foundation {

// The platform's status and value as they came back, before any type check.
platform::AxResult<platform::Value> with_out_param_raw(const platform::AxElement& element,
                                                       std::string_view attribute);

// The attribute's value when it holds a T (std::string, bool, platform::Array, platform::Url).
template <class T>
std::optional<T> with_out_param(const platform::AxElement& element, std::string_view attribute);

extern template std::optional<std::string> with_out_param<std::string>(const platform::AxElement&,
                                                                       std::string_view);
extern template std::optional<bool> with_out_param<bool>(const platform::AxElement&,
                                                         std::string_view);
extern template std::optional<platform::Array> with_out_param<platform::Array>(
    const platform::AxElement&, std::string_view);
extern template std::optional<platform::Url> with_out_param<platform::Url>(
    const platform::AxElement&, std::string_view);

// The instances the window reader uses.
inline std::optional<std::string> ax_role(const platform::AxElement& e) {
  return with_out_param<std::string>(e, platform::ax::kRole);
}
inline std::optional<platform::Array> ax_children(const platform::AxElement& e) {
  return with_out_param<platform::Array>(e, platform::ax::kChildren);
}
inline std::optional<std::string> ax_subrole(const platform::AxElement& e) {
  return with_out_param<std::string>(e, platform::ax::kSubrole);
}
inline std::optional<bool> ax_main(const platform::AxElement& e) {
  return with_out_param<bool>(e, platform::ax::kMain);
}
inline std::optional<platform::Url> ax_url(const platform::AxElement& e) {
  return with_out_param<platform::Url>(e, platform::ax::kURL);
}
inline std::optional<platform::Array> ax_windows(const platform::AxElement& e) {
  return with_out_param<platform::Array>(e, platform::ax::kWindows);
}

}  // namespace osx_ffi::core_foundation
