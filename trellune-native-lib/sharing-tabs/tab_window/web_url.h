// Web addresses from a remote participant's browser, made safe to hand to the workspace.
#pragma once

#include <string>
#include <string_view>

#include "trellune-shared/result.h"

namespace sharing_tabs::tab_window {

// Parses an http or https address with an authority ("//" and a host) and returns it in plain
// ASCII: an international host in its IDNA form ("xn--…"), spaces and other characters of the
// path, query and fragment percent-encoded. Anything else (another scheme, no host, a host
// that is not a host name, control characters) is an error whose text says why.
trellune_shared::Result<std::string> parse_web_url(std::string_view text);

}  // namespace sharing_tabs::tab_window
