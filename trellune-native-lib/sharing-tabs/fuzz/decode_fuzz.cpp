// Feeds arbitrary bytes to both decoders. A message that decodes must encode back to exactly the
// same bytes: the encoding has one form per value, so anything else is a decoder fault.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sharing-tabs/tab_process_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> input(data, size);
  if (auto request = sharing_tabs::decode_request(input); request.ok()) {
    auto bytes = sharing_tabs::encode_request(*request);
    if (!std::equal(bytes.begin(), bytes.end(), input.begin(), input.end())) std::abort();
    (void)sharing_tabs::debug_string(*request);
  }
  if (auto response = sharing_tabs::decode_response(input); response.ok()) {
    auto bytes = sharing_tabs::encode_response(*response);
    if (!std::equal(bytes.begin(), bytes.end(), input.begin(), input.end())) std::abort();
  }
  return 0;
}
