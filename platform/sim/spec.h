// The plain description of a whole simulated desktop: what a scene file holds and what a test
// builds in code. A Desktop is created from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit.h"
#include "platform/outcome.h"
#include "platform/system.h"
#include "platform/types.h"
#include "platform/value.h"

namespace platform::sim {

struct DisplaySpec {
  DisplayId id = 0;
  Rect frame;                   // global top-left-origin points; the primary is at (0, 0)
  double menu_bar_height = 25;  // the visible frame leaves it out at the top
  std::optional<Rect> visible;  // global top-left; overrides the menu-bar rule when set
  std::string uuid;             // CGDisplayCreateUUIDFromDisplayID; made up when empty
  double scale = 2.0;           // backingScaleFactor
  SpaceId current_space = 0;    // 0: the first space of this display
  // Keys replacing (or, when null, removing) entries of the screen's device description.
  Dictionary device_description;
};

struct SpaceSpec {
  SpaceId id = 0;
  int32_t type = space_type::kUser;
  DisplayId display = 0;
};

struct WindowSpec {
  WindowId id = 0;
  Pid pid = 0;
  std::optional<std::string> owner_name;  // default: the owning application's name
  std::optional<std::string> name;        // kCGWindowName; absent when not set
  // Private window properties (CGSCopyWindowProperty); kCGSWindowTitle defaults to `name`.
  Dictionary properties;
  WindowLevel level = 0;
  Rect bounds;  // global top-left-origin points
  double alpha = 1.0;
  bool ordered_in = true;       // on screen whenever one of its spaces is shown
  std::vector<SpaceId> spaces;  // empty: on no space
  bool all_spaces = false;      // on every space (joins all spaces)
  WindowId parent = 0;
  // Description keys as recorded: replace the generated value, or remove the key when null.
  Dictionary description;
  int64_t sharing_state = 1;
  int64_t store_type = 1;
  std::vector<Rect> input_region;  // where clicks are taken; empty: the whole bounds
  bool ignores_mouse = false;

  // Windows created by the system itself through AppKit.
  bool created_by_system = false;
  uint64_t style_mask = 0;
  uint64_t collection_behavior = 0;
  bool has_shadow = true;
  bool opaque = true;
  Color background;
  bool excluded_from_windows_menu = false;
  bool closed = false;
  PixelBuffer contents;
  std::optional<std::string> accessibility_title;  // AXTitle in place of `name` when set
  std::string appearance;                          // "" until set: the system's appearance
  double corner_mask = 0;                          // corner radius the window is cut to
};

// One accessibility element and its subtree.
struct AxNodeSpec {
  uint64_t id = 0;  // assigned when 0; the application element is node 0
  Dictionary attributes;
  std::vector<AxNodeSpec> children;
  std::optional<WindowId> window_number;       // what _AXUIElementGetWindow answers
  std::map<std::string, AxError> read_errors;  // attributes that cannot be read, and why
  std::set<std::string> settable;
  std::vector<std::string> actions;
};

struct ApplicationSpec {
  Pid pid = 0;
  std::string name;
  std::string bundle_identifier;
  int32_t activation_policy = activation_policy::kRegular;
  bool frontmost = false;
  bool hidden = false;
  AxNodeSpec ax;  // the application element (role AXApplication by default)
  // Which window elements are AXFocusedWindow / AXMainWindow (node ids; 0 = none).
  uint64_t focused_window = 0;
  uint64_t main_window = 0;
};

struct TrustSpec {
  bool accessibility = true;
  bool screen_recording = true;
  bool input_monitoring = true;
};

struct PowerSpec {
  // IOPMCopyCPUPowerStatus; nothing answers kIOReturnNotFound.
  std::optional<Dictionary> cpu_power_status;
  std::optional<Dictionary> load_advisory;        // IOCopySystemLoadAdvisoryDetailed
  std::optional<uint32_t> thermal_warning_level;  // nothing: kIOReturnNotFound
};

struct DesktopSpec {
  std::vector<DisplaySpec> displays;  // the first is the primary
  std::vector<SpaceSpec> spaces;
  std::vector<WindowSpec> windows;  // front to back
  std::vector<ApplicationSpec> applications;
  TrustSpec trust;
  PowerSpec power;
  Point pointer;
  OperatingSystemVersion os_version{14, 5, 0};
};

// The default desktop: one 1440 x 900 display with a 25-point menu bar, one user space, no
// windows, every permission granted.
DesktopSpec default_desktop_spec();

// The power answers of a desktop that says nothing about power: full speed, no throttling, a
// normal thermal level.
PowerSpec default_power_spec();

}  // namespace platform::sim
