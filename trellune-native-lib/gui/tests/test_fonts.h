// The font files the tests shape text with (the npm package's IBM Plex Sans).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gui::testing {

inline const std::vector<uint8_t>& font_bytes(const std::string& file) {
  static std::vector<std::pair<std::string, std::vector<uint8_t>>> loaded;
  for (const auto& [name, bytes] : loaded)
    if (name == file) return bytes;
  std::ifstream in(std::string(GUI_TEST_FONT_DIR) + "/" + file, std::ios::binary);
  loaded.emplace_back(file, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  return loaded.back().second;
}

inline const std::vector<uint8_t>& medium() {
  return font_bytes("IBMPlexSans-Medium.woff2");
}
inline const std::vector<uint8_t>& bold() {
  return font_bytes("IBMPlexSans-Bold.woff2");
}

}  // namespace gui::testing
