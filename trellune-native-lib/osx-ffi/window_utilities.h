// The native helper unit of the window reader: spaces, docked applications and the container
// windows that stand for fullscreen groups. Platform failures become -1, 0 or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osx_ffi::window_utilities {

// The window's space when it is on exactly one space (all spaces asked), otherwise -1.
int32_t space_id_for_window_id(int32_t window_id);

// Appends the pids of the running applications that show in the Dock (regular activation
// policy), in the order the workspace lists them.
void get_docked_applications(std::vector<int64_t>& out);

// Creates a borderless, clear, click-through window of this process over the given rectangle,
// ordered front with the given title, and answers its window number (0 when it could not be
// created). The rectangle is passed on as given. Belongs on the thread that runs the collector.
int64_t create_fullscreen_parent_container_window(double x, double y, double width, double height,
                                                  const std::string& title);

// Closes one of this process's windows: 0 when it is gone afterwards, -1 when it was not one of
// ours or is still there.
int32_t destroy_window(int64_t window_number);

// The delegate of a container window: it always agrees to close and notes the close.
class FullscreenGroupContainerWindowDelegate {
 public:
  bool window_should_close() const { return true; }
  void window_will_close() const;
};

}  // namespace osx_ffi::window_utilities
