// The attached displays with their full and usable areas, in global top-left-origin points.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/bounds.h"
#include "platform/appkit.h"

namespace display_reader {

struct DisplayInfo {
  uint32_t id = 0;                     // NSScreenNumber, the window server's display id
  geometry::ScreenBounds bounds;       // the whole display
  geometry::ScreenBounds work_bounds;  // without menu bar and Dock
  bool is_primary = false;             // carries the menu bar
  double dpi = 1.0;                    // the backing scale is not read here

  // The screens in the order the screen list reports them, primary first. Runs on the main
  // thread: directly when called there, otherwise through the main queue, blocking the caller
  // (so the main thread must not be waiting on the caller). Never fails: no screens, or a
  // primary screen without a number, give an empty list.
  static std::vector<DisplayInfo> list();

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// The screen's "NSScreenNumber" when it is a number.
std::optional<uint32_t> screen_id(const platform::NsScreen& screen);

// The conversion behind list(): bottom-left-origin screen frames to global top-left points.
std::vector<DisplayInfo> displays_from_screens(const std::vector<platform::NsScreen>& screens);

}  // namespace display_reader
