/*
 * Reports a message to the log and to standard error, then ends the process with status 101.
 */
#include "trellune-shared/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "trellune-shared/log.h"

namespace trellune_shared {
namespace {
constexpr std::string_view log_target = "trellune_shared::fatal";
}

void fatal(std::string_view message) {
  TLOG_ERROR("{}", message);
  std::fprintf(stderr, "fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no atexit handlers and flushes no streams, so both streams are flushed here first.
  std::_Exit(101);
}

}  // namespace trellune_shared
