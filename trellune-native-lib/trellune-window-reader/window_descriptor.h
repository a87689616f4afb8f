// A thin handle on one window's description dictionary with typed accessors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/bounds.h"
#include "platform/value.h"
#include "trellune-shared/result.h"

namespace trellune_window_reader {

class WindowDescriptor {
 public:
  WindowDescriptor(platform::Dictionary description, uint32_t id)
      : description_(std::move(description)), id_(id) {}

  // The window's current description; nothing (with a warning) when it does not exist.
  static std::optional<WindowDescriptor> for_window_id(uint32_t id);
  // One descriptor per description whose kCGWindowNumber is a number; a number that does not
  // fit 32 bits is an error.
  static trellune_shared::Result<std::vector<WindowDescriptor>> list(
      const std::vector<platform::Dictionary>& descriptions);

  uint32_t id() const { return id_; }
  int64_t pid() const;                    // 0 when absent
  int64_t layer() const;                  // 0 when absent
  std::string owner() const;              // empty when absent
  geometry::ScreenBounds bounds() const;  // zeros when absent or malformed
  // The private title property when non-empty, else kCGWindowName, else empty. An error only
  // for an id the private property call cannot take.
  trellune_shared::Result<std::string> title() const;

  const platform::Dictionary& description() const { return description_; }

 private:
  platform::Dictionary description_;
  uint32_t id_;
};

}  // namespace trellune_window_reader
