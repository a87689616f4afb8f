// The tab's icons and fonts, carried inside the program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gui/element.h"
#include "gui/image.h"

namespace sharing_tabs::assets {

// One bitmap of the icon set, named "family.VARIANT".
struct Icon {
  std::string_view name;
  friend bool operator==(const Icon&, const Icon&) = default;
};

// The 25 icons by family. Coloured variants follow the participants' palette by number.
struct ImageIcons {
  struct drag_handle {
    static constexpr Icon DEFAULT{"drag_handle.DEFAULT"};
  };
  struct move_handle {
    static constexpr Icon LEFT{"move_handle.LEFT"};
    static constexpr Icon RIGHT{"move_handle.RIGHT"};
  };
  struct follow_request {
    static constexpr Icon DEFAULT{"follow_request.DEFAULT"};
  };
  struct pen {
    static constexpr Icon COLOR_0{"pen.COLOR_0"}, COLOR_1{"pen.COLOR_1"}, COLOR_2{"pen.COLOR_2"},
        COLOR_3{"pen.COLOR_3"}, COLOR_4{"pen.COLOR_4"}, COLOR_5{"pen.COLOR_5"},
        COLOR_6{"pen.COLOR_6"}, COLOR_7{"pen.COLOR_7"}, DEFAULT{"pen.DEFAULT"};
  };
  struct share {
    static constexpr Icon SHARE{"share.SHARE"};
    static constexpr Icon UNSHARE{"share.UNSHARE"};
  };
  struct cursor {
    static constexpr Icon COLOR_0{"cursor.COLOR_0"}, COLOR_1{"cursor.COLOR_1"},
        COLOR_2{"cursor.COLOR_2"}, COLOR_3{"cursor.COLOR_3"}, COLOR_4{"cursor.COLOR_4"},
        COLOR_5{"cursor.COLOR_5"}, COLOR_6{"cursor.COLOR_6"}, COLOR_7{"cursor.COLOR_7"},
        DEFAULT{"cursor.DEFAULT"};
  };
  struct open_url {
    static constexpr Icon DEFAULT{"open_url.DEFAULT"};
  };

  // Every icon of the set, family by family.
  static std::span<const Icon> all();

  // The decoded bitmap, decoded on first use and shared afterwards; an empty image when the
  // icon is not carried.
  static gui::Image bitmap(Icon icon);
  // An image widget that scales the bitmap into its container's box.
  static gui::Element image(Icon icon);
};

// The pen or cursor variant of a control: its palette colour while active (colour number
// modulo 8; a negative number gives DEFAULT), DEFAULT while inactive.
Icon pen_variant(bool active, int32_t color_id);
Icon cursor_variant(bool active, int32_t color_id);

// IBM Plex Sans, the tab's typeface.
std::span<const uint8_t> font_ibm_plex_sans_medium();
std::span<const uint8_t> font_ibm_plex_sans_bold();

}  // namespace sharing_tabs::assets
