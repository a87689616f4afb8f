// The failure of platform::current() to select a platform.
#pragma once

#include <stdexcept>

namespace platform {

// A platform that cannot be selected (an unreadable scene file, an unreachable server). The
// message names the cause; the Node boundaries turn it into a thrown host Error.
class SelectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform
