/*
 * Builds WindowDescriptor values from window-server description dictionaries and reads typed
 * fields from them, falling back to 0, an empty string or zero bounds when a key is missing or
 * ill-typed. for_window_id fetches one id's description, list wraps descriptions already fetched,
 * and title also queries the private title property by id.
 */
#include "trellune-window-reader/window_descriptor.h"

#include <fmt/format.h>

#include "osx-ffi/cgs.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace trellune_window_reader {

namespace {
constexpr std::string_view log_target = "trellune_window_reader::window_descriptor";
}  // namespace

std::optional<WindowDescriptor> WindowDescriptor::for_window_id(uint32_t id) {
  // The one-element id array cannot fail to build here, so "CFArray::new failed for window
  // id: {id}" has no cause to be logged.
  auto descriptions = platform::window_server().cg_window_list_create_description_from_array({id});
  // Two failures are told apart in the log, both at warn level: no array at all, and an empty
  // array for an id that no longer exists.
  if (!descriptions) {
    TLOG_WARN("CGWindowListCreateDescriptionFromArray returned None for window id: {}", id);
    return std::nullopt;
  }
  if (descriptions->empty()) {
    TLOG_WARN("DEBUG: descriptions.get(0) returned None for window id: {} (array length: {})", id,
              descriptions->size());
    return std::nullopt;
  }
  // The request named one id, so only the first description is used.
  return WindowDescriptor(std::move(descriptions->front()), id);
}

trellune_shared::Result<std::vector<WindowDescriptor>> WindowDescriptor::list(
    const std::vector<platform::Dictionary>& descriptions) {
  std::vector<WindowDescriptor> out;
  out.reserve(descriptions.size());
  for (const auto& description : descriptions) {
    const platform::Value* number = platform::find(description, platform::window_key::kNumber);
    // A description whose kCGWindowNumber is missing or not a number, such as a string, is
    // skipped, not an error.
    if (!number || !number->as_number()) continue;
    auto id = number->as_number()->to_i64();
    // A number with no int64 conversion, a negative one, or one above UINT32_MAX fails the whole
    // list; 4294967295 is kept, 4294967296 is not.
    if (!id || *id < 0 || *id > UINT32_MAX) {
      return trellune_shared::make_error(
          fmt::format("window number {} does not fit in 32 bits", number->debug_string()));
    }
    // The constructor takes the dictionary by value, so each borrowed description is copied here.
    out.emplace_back(description, static_cast<uint32_t>(*id));
  }
  return out;
}

int64_t WindowDescriptor::pid() const {
  return platform::get_i64(description_, platform::window_key::kOwnerPID).value_or(0);
}

int64_t WindowDescriptor::layer() const {
  return platform::get_i64(description_, platform::window_key::kLayer).value_or(0);
}

std::string WindowDescriptor::owner() const {
  return platform::get_string(description_, platform::window_key::kOwnerName).value_or("");
}

geometry::ScreenBounds WindowDescriptor::bounds() const {
  const platform::Value* value = platform::find(description_, platform::window_key::kBounds);
  if (!value) return {};
  // A bounds value that is not a rectangle dictionary becomes a zero Rect, so malformed and absent
  // bounds both give zeros.
  return geometry::ScreenBounds{platform::rect_from_dictionary(*value).value_or(platform::Rect{})};
}

trellune_shared::Result<std::string> WindowDescriptor::title() const {
  auto property = osx_ffi::get_cgs_string_property(id_, platform::window_key::kCGSWindowTitle);
  // A failing private-property call is passed on as the error, and kCGWindowName is not tried.
  if (!property) return property.error();
  if (!property->text.empty()) return std::move(property->text);
  return platform::get_string(description_, platform::window_key::kName).value_or("");
}

}  // namespace trellune_window_reader
