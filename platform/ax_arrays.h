// AXUIElementCopyAttributeValues and AXUIElementGetAttributeValueCount over an attribute read
// whole, for the backends.
#pragma once

#include <cstdint>

#include "platform/outcome.h"
#include "platform/value.h"

namespace platform {

// A slice of an array value and its length; the read's error, or kAXErrorIllegalArgument for a
// value that is no array or a negative index or count.
inline AxResult<Array> ax_array_slice(const AxResult<Value>& value, int64_t index,
                                      int64_t max_values) {
  if (!value) return value.code();
  const Array* items = value->as_array();
  if (!items || index < 0 || max_values < 0) return AxError::IllegalArgument;
  Array slice;
  for (int64_t i = index; i < static_cast<int64_t>(items->size()) && i - index < max_values; ++i)
    slice.push_back((*items)[static_cast<size_t>(i)]);
  return slice;
}

inline AxResult<int64_t> ax_array_count(const AxResult<Value>& value) {
  if (!value) return value.code();
  if (!value->as_array()) return AxError::IllegalArgument;
  return static_cast<int64_t>(value->as_array()->size());
}

}  // namespace platform
