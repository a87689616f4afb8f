#include "sharing-tabs/assets/assets.h"

#include <array>
#include <map>
#include <mutex>

#include "sharing-tabs/assets/embedded.h"
#include "trellune-shared/log.h"

namespace sharing_tabs::assets {
namespace {

constexpr std::string_view log_target = "sharing_tabs::assets";

using I = ImageIcons;
constexpr std::array<Icon, 25> all_icons{I::drag_handle::DEFAULT, I::move_handle::LEFT,
                                         I::move_handle::RIGHT,   I::follow_request::DEFAULT,
                                         I::pen::COLOR_0,         I::pen::COLOR_1,
                                         I::pen::COLOR_2,         I::pen::COLOR_3,
                                         I::pen::COLOR_4,         I::pen::COLOR_5,
                                         I::pen::COLOR_6,         I::pen::COLOR_7,
                                         I::pen::DEFAULT,         I::share::SHARE,
                                         I::share::UNSHARE,       I::cursor::COLOR_0,
                                         I::cursor::COLOR_1,      I::cursor::COLOR_2,
                                         I::cursor::COLOR_3,      I::cursor::COLOR_4,
                                         I::cursor::COLOR_5,      I::cursor::COLOR_6,
                                         I::cursor::COLOR_7,      I::cursor::DEFAULT,
                                         I::open_url::DEFAULT};

constexpr std::array<Icon, 8> pen_colors{I::pen::COLOR_0, I::pen::COLOR_1, I::pen::COLOR_2,
                                         I::pen::COLOR_3, I::pen::COLOR_4, I::pen::COLOR_5,
                                         I::pen::COLOR_6, I::pen::COLOR_7};
constexpr std::array<Icon, 8> cursor_colors{
    I::cursor::COLOR_0, I::cursor::COLOR_1, I::cursor::COLOR_2, I::cursor::COLOR_3,
    I::cursor::COLOR_4, I::cursor::COLOR_5, I::cursor::COLOR_6, I::cursor::COLOR_7};

std::span<const uint8_t> file(std::string_view name) {
  for (const auto& f : embedded_files())
    if (f.name == name) return f.bytes;
  return {};
}

Icon variant(const std::array<Icon, 8>& colors, Icon fallback, bool active, int32_t color_id) {
  if (!active || color_id < 0) return fallback;
  return colors[static_cast<size_t>(color_id % 8)];
}

}  // namespace

std::span<const Icon> ImageIcons::all() {
  return all_icons;
}

gui::Image ImageIcons::bitmap(Icon icon) {
  // Decoded once per process, as the set is small and never changes.
  static std::mutex mutex;
  static std::map<std::string_view, gui::Image> decoded;
  std::lock_guard lock(mutex);
  if (auto it = decoded.find(icon.name); it != decoded.end()) return it->second;
  gui::Image image;
  if (auto png = gui::Image::decode_png(file(icon.name))) {
    image = *png;
  } else {
    TLOG_ERROR("icon {}: {}", icon.name, png.error_message());
  }
  decoded.emplace(icon.name, image);
  return image;
}

gui::Element ImageIcons::image(Icon icon) {
  return gui::image(bitmap(icon), gui::Length::fill(), gui::Length::fill());
}

Icon pen_variant(bool active, int32_t color_id) {
  return variant(pen_colors, I::pen::DEFAULT, active, color_id);
}

Icon cursor_variant(bool active, int32_t color_id) {
  return variant(cursor_colors, I::cursor::DEFAULT, active, color_id);
}

std::span<const uint8_t> font_ibm_plex_sans_medium() {
  return file("IBMPlexSans-Medium");
}

std::span<const uint8_t> font_ibm_plex_sans_bold() {
  return file("IBMPlexSans-Bold");
}

}  // namespace sharing_tabs::assets
