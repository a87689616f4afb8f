/*
 * Finds accessibility elements for a window. for_window_info makes an element for the owning
 * application and walks its tree for a window-role element whose window number equals the
 * descriptor's id. find_browser_url searches below the window element for a web-area element,
 * trying for up to one second, and reads that element's URL.
 */
#include "trellune-window-reader/ax_window.h"

#include "osx-ffi/core_foundation.h"
#include "platform/platform.h"
#include "trellune-shared/log.h"

namespace trellune_window_reader {

namespace {
constexpr std::string_view log_target = "trellune_window_reader::ax_window";
constexpr std::chrono::seconds kBrowserUrlTimeout{1};
}  // namespace

std::optional<AXWindowHandle> AXWindowHandle::for_window_info(const WindowDescriptor& window,
                                                              TreeSource& source) {
  auto& ax = platform::accessibility();
  const platform::AxElement application =
      ax.ax_ui_element_create_application(static_cast<platform::Pid>(window.pid()));
  const uint32_t id = window.id();
  ElementFinder finder(
      application,
      [&](const platform::AxElement& element) {
        if (source.string_attribute(element, platform::ax::kRole) != platform::ax::kWindowRole) {
          return false;
        }
        auto number = ax.ax_ui_element_get_window(element);
        // If an element's window number cannot be read, the error is logged and that element
        // counts as no match; the walk goes on.
        if (!number.ok()) {
          TLOG_ERROR("_AXUIElementGetWindow error: {}", number.code_number());
          return false;
        }
        return *number == id;
      },
      std::nullopt, source);
  auto element = finder.find();
  if (!element) return std::nullopt;
  return AXWindowHandle(*element);
}

std::optional<platform::Url> AXWindowHandle::find_browser_url(TreeSource& source,
                                                              FinderClock& clock) const {
  ElementFinder finder(
      element_,
      [&](const platform::AxElement& element) {
        return source.string_attribute(element, platform::ax::kRole) == platform::ax::kWebAreaRole;
      },
      kBrowserUrlTimeout, source, clock);
  auto web_area = finder.find();
  if (!web_area) return std::nullopt;
  // Finding a web area does not guarantee a URL; the final read may still come back empty.
  return osx_ffi::core_foundation::ax_url(*web_area);
}

}  // namespace trellune_window_reader
