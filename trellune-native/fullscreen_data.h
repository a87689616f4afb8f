// What the container window of a native-fullscreen group says about the group in its title:
// "qvtxfscrgrp:" followed by the group's display (x:y:width:height) and its member window ids,
// the main window first and the group's menu-bar window last.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace trellune_native {

inline constexpr std::string_view kFullscreenContainerTitlePrefix = "qvtxfscrgrp:";

struct FullscreenComponentData {
  platform::Rect display;                   // global top-left points
  std::vector<platform::WindowId> members;  // after the four display numbers

  // More than the four display numbers.
  bool valid() const { return !members.empty(); }
  // Only a group that lists a menu bar after it names its main window.
  platform::WindowId mainWindow() const { return members.size() >= 2 ? members.front() : 0; }
  platform::WindowId menuBarWindow() const { return members.empty() ? 0 : members.back(); }
  bool hasDisplaySize() const { return display.width() != 0 || display.height() != 0; }
};

// The numbers at the start of a marker title, up to the first character that does not continue
// them. The display numbers may carry a fraction (the collector writes floats in their shortest
// form); member ids are whole window numbers. Nothing when the title is not a marker title or a
// number does not fit its field.
std::optional<FullscreenComponentData> parseFullscreenComponentTitle(std::string_view title);

// The data of the window's title (kCGWindowName); empty for an ordinary window.
FullscreenComponentData getFullscreenComponentData(platform::WindowId wid);

}  // namespace trellune_native
