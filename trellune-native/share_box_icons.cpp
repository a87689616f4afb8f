/*
 * Provides the share box's three icons as fixed SVG text stroked in white. iconSvg picks one,
 * tintedSvg rewrites its white strokes into a colour built by hexColor, and iconImage renders the
 * result to pixels through gui::render_svg.
 */
#include "share_box_icons.h"

#include <fmt/format.h>

#include <algorithm>

#include "gui/svg.h"
#include "system_log.h"

namespace trellune_native::share_box {

namespace {

constexpr std::string_view kCloseSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" fill="none">)"
    R"(<path d="M5 5L11 11M11 5L5 11" stroke="white" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(</svg>)";
constexpr std::string_view kPlaySvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" fill="none">)"
    R"(<path d="M6 4L12 8L6 12Z" fill="white" stroke="white" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(</svg>)";
constexpr std::string_view kPauseSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" fill="none">)"
    R"(<path d="M5 4L5 12M11 4L11 12" stroke="white" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/>)"
    R"(</svg>)";

int channel(double value) {
  // The negated comparison also catches NaN and negatives, giving 0.
  if (!(value > 0)) return 0;  // NaN too
  // Values above 1 clamp to 255; others truncate, e.g. 0.5 * 255 = 127.5 gives 127, printed as 7F.
  return static_cast<int>(std::min(value, 1.0) * 255);
}

}  // namespace

std::string_view iconSvg(Icon icon) {
  switch (icon) {
    case Icon::Close:
      return kCloseSvg;
    case Icon::Play:
      return kPlaySvg;
    case Icon::Pause:
      return kPauseSvg;
  }
  // Reached only for a value outside the enum's three names.
  return kCloseSvg;
}

std::string hexColor(platform::Color color) {
  return fmt::format("#{:02X}{:02X}{:02X}", channel(color.red), channel(color.green),
                     channel(color.blue));
}

std::string tintedSvg(std::string_view svg, platform::Color color) {
  constexpr std::string_view white = R"(stroke="white")";
  const std::string tinted = fmt::format(R"(stroke="{}")", hexColor(color));
  std::string out;
  size_t from = 0;
  // Each match appends the text since the previous match plus the tinted attribute, then resumes
  // after the match; the tail is appended after the loop. With red (1, 0, 0) every stroke="white"
  // becomes stroke="#FF0000", while fill="white" in the play icon is left unchanged.
  for (size_t at; (at = svg.find(white, from)) != std::string_view::npos; from = at + white.size())
    out.append(svg.substr(from, at - from)).append(tinted);
  out.append(svg.substr(from));
  return out;
}

std::optional<gui::Image> iconImage(std::string_view svg, int width, int height) {
  auto image = gui::render_svg(svg, width, height);
  if (!image) {
    // The whole SVG text goes into the log.
    system_log("Failed to create SVG image from string: {}", svg);
    return std::nullopt;
  }
  return *image;
}

}  // namespace trellune_native::share_box
