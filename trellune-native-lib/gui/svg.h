// SVG documents drawn into bitmaps with librsvg: the icons of the overlay (at build time) and of
// the addon's share box (at run time, as their colour changes with hover).
#pragma once

#include <string_view>

#include "gui/image.h"
#include "trellune-shared/result.h"

namespace gui {

// Draws `document` scaled into a transparent image of `width` x `height` pixels. `stylesheet`
// (CSS, may be empty) applies on top of the document's own styles. Errors carry librsvg's text.
trellune_shared::Result<Image> render_svg(std::string_view document, int width, int height,
                                          std::string_view stylesheet = {});

}  // namespace gui
