// Logging set-up of the overlay program.
#pragma once

#include <string>
#include <vector>

namespace trellune_sharing_tab {

// Targets of the GUI toolkit and of its cairo drawing, filtered separately from our own.
inline constexpr const char* gui_target_prefix = "gui";
inline constexpr const char* gui_render_target_prefix = "gui::render";

// The level directives, most specific prefix deciding: `sharing_tab` covers the sharing_tabs
// library, `trellune` this program and the window reader.
std::vector<std::string> log_directives(bool verbose);

// One formatted line per event on standard output. Ends the process with "failed to set global
// default subscriber" when a subscriber is already installed.
void install_logging(bool verbose);

}  // namespace trellune_sharing_tab
