#include "pty-host/output_filter.h"

namespace pty_host {

// Placeholder until the redaction library lands: filtering is refused rather than faked.
Result<OutputFilter> OutputFilter::create(TerminalSize) {
  return trellune_shared::make_error("secret redaction is not available in this build");
}
FilteredOutput OutputFilter::filter(std::string_view bytes) {
  return {std::string(bytes), std::string(bytes)};
}
void OutputFilter::resize(TerminalSize) {}
std::string OutputFilter::client_formatted_state() {
  return {};
}
std::string OutputFilter::host_formatted_state() {
  return {};
}

}  // namespace pty_host
