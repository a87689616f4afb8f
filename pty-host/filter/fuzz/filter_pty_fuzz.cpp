// Random bytes in random chunks (with an occasional resize) through filter_pty. Besides
// crashes and sanitizer reports, it checks that the key frame reproduces the client mirror.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "filter/pty_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const auto rows = input.ConsumeIntegralInRange<uint16_t>(1, 30);
  const auto cols = input.ConsumeIntegralInRange<uint16_t>(1, 90);
  static auto first = pty_host::filter::PtyFilter::create(rows, cols);  // compile once
  if (!first) std::abort();
  auto filter = std::move(pty_host::filter::PtyFilter::create(rows, cols)).value();
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeIntegralInRange<int>(0, 40) == 0) {
      filter.resize(input.ConsumeIntegralInRange<uint16_t>(0, 40),
                    input.ConsumeIntegralInRange<uint16_t>(0, 100));
      continue;
    }
    std::string chunk = input.ConsumeRandomLengthString(4096);
    if (!filter.filter_pty(chunk)) std::abort();
  }
  const auto& mirror = filter.client_mirror();
  pty_host::screen::Screen replay(mirror.rows(), mirror.cols());
  replay.process(filter.client_formatted_state());
  if (replay.state().cells != mirror.state().cells) std::abort();
  return 0;
}
