// The accessibility element of one window, and what can be read through it.
#pragma once

#include <optional>

#include "platform/value.h"
#include "trellune-window-reader/element_finder.h"
#include "trellune-window-reader/window_descriptor.h"

namespace trellune_window_reader {

class AXWindowHandle {
 public:
  explicit AXWindowHandle(platform::AxElement element) : element_(element) {}

  // The window element among the owning application's elements, found in one walk.
  static std::optional<AXWindowHandle> for_window_info(
      const WindowDescriptor& window, TreeSource& source = accessibility_tree_source());

  // The URL of the window's web area; searched for up to one second while a page loads.
  std::optional<platform::Url> find_browser_url(TreeSource& source = accessibility_tree_source(),
                                                FinderClock& clock = FinderClock::steady()) const;

  const platform::AxElement& element() const { return element_; }

 private:
  platform::AxElement element_;
};

}  // namespace trellune_window_reader
