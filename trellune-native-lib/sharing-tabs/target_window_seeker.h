// Picks the target window, the candidate under the pointer, and the display it is on.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "display-reader/display_info.h"
#include "platform/types.h"
#include "sharing-tabs/show_on_displays.h"
#include "sharing-tabs/window_filter.h"

namespace sharing_tabs {

struct SeekInput {
  std::optional<platform::Point> pointer;  // absent when the location could not be read
  const WindowFilter& filter;              // the first hit in its candidate order wins
  const std::vector<display_reader::DisplayInfo>& displays;
};

struct SeekResult {
  CachedWindowDescriptor window;
  std::optional<display_reader::DisplayInfo> display;
};

class TargetWindowSeeker {
 public:
  // `keep_current`: a button is held, so the current target stays while dragging.
  std::optional<SeekResult> find_target_window_and_its_display(const SeekInput& input,
                                                               bool keep_current);
  // The first display under the pointer that the window overlaps, if tabs may show there.
  std::optional<display_reader::DisplayInfo> find_display_for_window(
      const CachedWindowDescriptor& window, const SeekInput& input) const;

  void set_show_on_displays(ShowOnDisplays displays) { show_on_displays_ = std::move(displays); }
  const ShowOnDisplays& show_on_displays() const { return show_on_displays_; }
  std::optional<uint32_t> current_target() const { return current_target_; }

 private:
  std::optional<SeekResult> with_display(const CachedWindowDescriptor& window,
                                         const SeekInput& input) const;
  bool rejected_by_app_icons(const CachedWindowDescriptor& window,
                             const std::optional<display_reader::DisplayInfo>& display,
                             const WindowFilter& filter) const;

  ShowOnDisplays show_on_displays_{ShowOnDisplays::All{}};
  std::optional<uint32_t> current_target_;  // set by a hit, never cleared
};

}  // namespace sharing_tabs
