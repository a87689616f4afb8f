#include "osx-ffi/core_foundation.h"

#include "platform/platform.h"

namespace osx_ffi::core_foundation {

namespace {

std::optional<std::string> typed(const platform::Value& v, std::string*) {
  if (const std::string* s = v.as_string()) return *s;
  return std::nullopt;
}
std::optional<bool> typed(const platform::Value& v, bool*) {
  // A CFBoolean only; a number in its place is of the wrong type.
  if (v.type() != platform::ValueType::Boolean) return std::nullopt;
  return v.as_bool();
}
std::optional<platform::Array> typed(const platform::Value& v, platform::Array*) {
  if (const platform::Array* a = v.as_array()) return *a;
  return std::nullopt;
}
std::optional<platform::Url> typed(const platform::Value& v, platform::Url*) {
  if (const platform::Url* u = v.as_url()) return *u;
  return std::nullopt;
}

}  // namespace

platform::AxResult<platform::Value> with_out_param_raw(const platform::AxElement& element,
                                                       std::string_view attribute) {
  return platform::accessibility().ax_ui_element_copy_attribute_value(element, attribute);
}

template <class T>
std::optional<T> with_out_param(const platform::AxElement& element, std::string_view attribute) {
  auto raw = with_out_param_raw(element, attribute);
  if (!raw.ok() || raw->is_null()) return std::nullopt;
  return typed(*raw, static_cast<T*>(nullptr));
}

template std::optional<std::string> with_out_param<std::string>(const platform::AxElement&,
                                                                std::string_view);
template std::optional<bool> with_out_param<bool>(const platform::AxElement&, std::string_view);
template std::optional<platform::Array> with_out_param<platform::Array>(const platform::AxElement&,
                                                                        std::string_view);
template std::optional<platform::Url> with_out_param<platform::Url>(const platform::AxElement&,
                                                                    std::string_view);

}  // namespace osx_ffi::core_foundation
