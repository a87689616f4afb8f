// The share box's icons: small SVG documents drawn in white strokes, tinted by rewriting their
// stroke colour and drawn with librsvg at the size a button asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/image.h"
#include "platform/appkit.h"

namespace trellune_native::share_box {

enum class Icon { Close, Play, Pause };

// The 16 x 16 drawing of an icon, stroked in white.
std::string_view iconSvg(Icon icon);

// "#RRGGBB" of a colour: each channel times 255, truncated (clamped to 0..255).
std::string hexColor(platform::Color color);

// The drawing with every stroke="white" in `color`; fills keep their colour.
std::string tintedSvg(std::string_view svg, platform::Color color);

// The icon drawn into an image of width x height pixels; a drawing that gives no image is
// logged and answers none.
std::optional<gui::Image> iconImage(std::string_view svg, int width, int height);

}  // namespace trellune_native::share_box
