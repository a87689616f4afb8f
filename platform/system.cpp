#include "platform/system.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

void System::ns_log(std::string_view message) const {
  // One write per line, so that lines of several threads do not interleave.
  std::string line(message);
  line += '\n';
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace platform
