// Test helper: reads a descriptor to its end.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

#include "trellune-shared/unique_fd.h"

namespace sharing_tabs::testing {

inline std::string read_all(trellune_shared::UniqueFd fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof(buffer))) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace sharing_tabs::testing
