// The secret filter as the terminal module uses it.
#pragma once

#include <string>
#include <string_view>

#include "pty-host/pty.h"

namespace pty_host {

struct FilteredOutput {
  std::string client;  // secrets covered, for remote participants
  std::string host;    // secrets highlighted, for the local user
};

class OutputFilter {
 public:
  static Result<OutputFilter> create(TerminalSize size);
  FilteredOutput filter(std::string_view bytes);
  void resize(TerminalSize size);
  std::string client_formatted_state();
  std::string host_formatted_state();
};

}  // namespace pty_host
