#pragma once

#include <string_view>

namespace trellune_shared {

// Ends the process with `message`: logged at error level (when a subscriber listens), written to
// standard error, exit status 101. For set-up failures that leave the process unable to go on;
// library code returns a Result instead.
[[noreturn]] void fatal(std::string_view message);

}  // namespace trellune_shared
