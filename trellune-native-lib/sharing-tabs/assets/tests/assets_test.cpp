#include <cairo.h>
#include <gtest/gtest.h>

#include <map>

#include "sharing-tabs/assets/assets.h"

namespace sharing_tabs::assets {
namespace {

struct Expected {
  Icon icon;
  int width;
  int height;
  uint32_t colour;  // the drawing's main colour, 0xRRGGBB
};

// Every icon's size and colour; the coloured variants follow the palette by number.
const Expected expected[] = {
    {ImageIcons::drag_handle::DEFAULT, 16, 25, 0xE9E9E9},
    {ImageIcons::move_handle::LEFT, 21, 16, 0xFFFFFF},
    {ImageIcons::move_handle::RIGHT, 21, 16, 0xFFFFFF},
    {ImageIcons::follow_request::DEFAULT, 128, 128, 0xFFFFFF},
    {ImageIcons::pen::COLOR_0, 28, 26, 0x9D28B2},
    {ImageIcons::pen::COLOR_1, 28, 26, 0xFF9900},
    {ImageIcons::pen::COLOR_2, 28, 26, 0x009788},
    {ImageIcons::pen::COLOR_3, 28, 26, 0xEC2761},
    {ImageIcons::pen::COLOR_4, 28, 26, 0x574AE2},
    {ImageIcons::pen::COLOR_5, 28, 26, 0xFF5606},
    {ImageIcons::pen::COLOR_6, 28, 26, 0x22A1FF},
    {ImageIcons::pen::COLOR_7, 28, 26, 0x179D51},
    {ImageIcons::pen::DEFAULT, 28, 28, 0xFFFFFF},
    {ImageIcons::share::SHARE, 128, 128, 0x1D2B34},
    {ImageIcons::share::UNSHARE, 128, 128, 0xFFFFFF},
    {ImageIcons::cursor::COLOR_0, 26, 24, 0x9D28B2},
    {ImageIcons::cursor::COLOR_1, 26, 24, 0xFF9900},
    {ImageIcons::cursor::COLOR_2, 26, 24, 0x009788},
    {ImageIcons::cursor::COLOR_3, 26, 24, 0xEC2761},
    {ImageIcons::cursor::COLOR_4, 26, 24, 0x574AE2},
    {ImageIcons::cursor::COLOR_5, 26, 24, 0xFF5606},
    {ImageIcons::cursor::COLOR_6, 26, 24, 0x22A1FF},
    {ImageIcons::cursor::COLOR_7, 26, 24, 0x179D51},
    {ImageIcons::cursor::DEFAULT, 24, 24, 0xFFFFFF},
    {ImageIcons::open_url::DEFAULT, 512, 512, 0xFFFFFF},
};

// How many fully opaque pixels of each colour (un-premultiplied) the bitmap has.
std::map<uint32_t, int> opaque_colours(const gui::Image& image) {
  std::map<uint32_t, int> count;
  cairo_surface_t* s = image.surface();
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      if ((argb >> 24) == 0xFF) ++count[argb & 0xFFFFFF];
    }
  return count;
}

TEST(ImageIconsTest, EveryIconHasItsSizeAndColour) {
  ASSERT_EQ(ImageIcons::all().size(), std::size(expected));
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.icon.name));
    gui::Image image = ImageIcons::bitmap(e.icon);
    ASSERT_NE(image.surface(), nullptr);
    EXPECT_EQ(image.width(), e.width);
    EXPECT_EQ(image.height(), e.height);
    auto colours = opaque_colours(image);
    auto main = std::max_element(colours.begin(), colours.end(),
                                 [](auto& a, auto& b) { return a.second < b.second; });
    ASSERT_NE(main, colours.end());
    EXPECT_EQ(main->first, e.colour);
    // Decoded once, then shared.
    EXPECT_TRUE(ImageIcons::bitmap(e.icon) == image);
  }
  // The shared window's share icon carries the red mark.
  EXPECT_GT(opaque_colours(ImageIcons::bitmap(ImageIcons::share::UNSHARE))[0xFF4949], 100);
}

TEST(ImageIconsTest, ColouredVariantsOnlyForActiveControls) {
  EXPECT_EQ(pen_variant(false, 3), ImageIcons::pen::DEFAULT);
  EXPECT_EQ(pen_variant(true, 3), ImageIcons::pen::COLOR_3);
  EXPECT_EQ(pen_variant(true, 11), ImageIcons::pen::COLOR_3);
  EXPECT_EQ(pen_variant(true, -1), ImageIcons::pen::DEFAULT);
  EXPECT_EQ(cursor_variant(true, 8), ImageIcons::cursor::COLOR_0);
  EXPECT_EQ(cursor_variant(false, 0), ImageIcons::cursor::DEFAULT);
}

TEST(ImageIconsTest, FontsAreCarried) {
  EXPECT_GT(font_ibm_plex_sans_medium().size(), 10000u);
  EXPECT_GT(font_ibm_plex_sans_bold().size(), 10000u);
  gui::FontBook fonts;
  EXPECT_TRUE(fonts.load(font_ibm_plex_sans_medium()).ok());
  EXPECT_TRUE(fonts.load(font_ibm_plex_sans_bold()).ok());
  EXPECT_EQ(fonts.loaded_names(),
            (std::vector<std::string>{"IBM Plex Sans Medium", "IBM Plex Sans Bold"}));
}

}  // namespace
}  // namespace sharing_tabs::assets
