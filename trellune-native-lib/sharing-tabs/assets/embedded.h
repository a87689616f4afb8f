// Files carried inside the program (icon bitmaps, fonts), generated at build time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sharing_tabs::assets {

struct EmbeddedFile {
  std::string_view name;  // "pen.COLOR_3", "IBMPlexSans-Medium", ...
  std::span<const uint8_t> bytes;
};

const std::vector<EmbeddedFile>& embedded_files();

}  // namespace sharing_tabs::assets
