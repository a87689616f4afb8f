#include <gtest/gtest.h>

#include "gui/layout.h"
#include "gui/render.h"
#include "gui/tests/test_fonts.h"

namespace gui {
namespace {

uint32_t pixel(const platform::PixelBuffer& p, int x, int y) {
  return p.argb[static_cast<size_t>(y) * p.width + x];
}
uint32_t alpha(uint32_t argb) {
  return argb >> 24;
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts.load(testing::medium()).ok());
    ASSERT_TRUE(fonts.load(testing::bold()).ok());
  }
  FontBook fonts;
};

TEST_F(LayoutTest, FontsLoadFromBytesWithTheirWeights) {
  EXPECT_EQ(fonts.loaded_names(),
            (std::vector<std::string>{"IBM Plex Sans Medium", "IBM Plex Sans Bold"}));
  FontBook empty;
  EXPECT_FALSE(empty.load(std::vector<uint8_t>{1, 2, 3}).ok());
  EXPECT_EQ(empty.shape("Share", 16, Weight::Medium).width, 0);
  auto medium = fonts.shape("Share", 16, Weight::Medium);
  auto bold = fonts.shape("Share", 16, Weight::Bold);
  EXPECT_EQ(medium.glyphs.size(), 5u);
  EXPECT_GT(medium.width, 30);
  EXPECT_LT(medium.width, 60);
  EXPECT_GT(bold.width, medium.width);
  EXPECT_NEAR(fonts.shape("Share", 32, Weight::Medium).width, 2 * medium.width, 1);
}

TEST_F(LayoutTest, RowPlacesChildrenLeftToRightAndShareTheRestWithFillers) {
  auto r = row({space(Length::fixed(10), Length::fixed(20)), space(Length::fill()),
                space(Length::fixed(30), Length::fixed(8))},
               5);
  node_of<RowNode>(r).padding = Padding::symmetric(2, 4);
  LayoutNode root = layout(r, {100, 40}, fonts);
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.bounds, (Rect{0, 0, 100, 24}));
  EXPECT_EQ(root.children[0].bounds, (Rect{4, 2, 10, 20}));
  EXPECT_EQ(root.children[1].bounds, (Rect{19, 12, 42, 0}));  // 92 - 10 - 30 - 2 * 5
  EXPECT_EQ(root.children[2].bounds, (Rect{66, 8, 30, 8}));   // centred in the row's height
  EXPECT_EQ(root.children[2].path, "0.2");
}

TEST_F(LayoutTest, ColumnStacksAndCentres) {
  const Element tree = column({space(Length::fixed(32), Length::fixed(32)), text("Spotlight", 9)});
  LayoutNode root = layout(tree, {200, 40}, fonts);
  ASSERT_EQ(root.children.size(), 2u);
  const Rect label = root.children[1].bounds;
  EXPECT_NEAR(label.height, 9 * 1.3, 1e-4);
  EXPECT_EQ(root.bounds.width, std::max(32.0f, label.width));
  EXPECT_EQ(root.children[0].bounds.x, (root.bounds.width - 32) / 2);
  EXPECT_EQ(label.y, 32);
}

Element tab(Corners radius, std::optional<std::any> on_press) {
  auto body =
      container(row({button(text("Share"), std::move(on_press), Padding::symmetric(2, 8))}));
  auto& c = node_of<ContainerNode>(body);
  c.background = Color::rgb8(255, 212, 69);
  c.radius = radius;
  c.width = Length::fill();
  c.height = Length::fill();
  return body;
}

TEST_F(LayoutTest, HitTestingAndInputRegionFollowTheDrawnTab) {
  auto root_element = row({tab(Corners{11, 11, 0, 0}, std::any(7)), space(Length::fill())});
  // A 200-point window whose tab takes the left 120 points.
  node_of<RowNode>(root_element).children[0] = [&] {
    auto t = tab(Corners{11, 11, 0, 0}, std::any(7));
    node_of<ContainerNode>(t).width = Length::fixed(120);
    return t;
  }();
  LayoutNode root = layout(root_element, {200, 40}, fonts);
  EXPECT_EQ(input_region(root), (std::vector<Rect>{{0, 0, 120, 40}}));
  auto under = interactive_at(root, {12, 20});
  ASSERT_EQ(under.size(), 1u);
  EXPECT_EQ(std::any_cast<int>(*std::get<ButtonNode>(under[0]->element->node).on_press), 7);
  EXPECT_TRUE(interactive_at(root, {150, 20}).empty());
  EXPECT_TRUE(input_region(layout(space(Length::fill()), {200, 40}, fonts)).empty());
}

TEST_F(LayoutTest, RendersRoundedCornersAndTextAtTheBackingScale) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const Element tree = tab(Corners{11, 11, 0, 0}, std::nullopt);
    LayoutNode root = layout(tree, {100, 40}, fonts);
    auto pixels = render(root, {100, 40}, scale, fonts, {});
    ASSERT_EQ(pixels.width, static_cast<uint32_t>(100 * scale));
    ASSERT_EQ(pixels.height, static_cast<uint32_t>(40 * scale));
    const int last_x = static_cast<int>(pixels.width) - 1;
    const int last_y = static_cast<int>(pixels.height) - 1;
    EXPECT_EQ(alpha(pixel(pixels, 0, 0)), 0u);  // rounded top corners
    EXPECT_EQ(alpha(pixel(pixels, last_x, 0)), 0u);
    EXPECT_EQ(pixel(pixels, 0, last_y), 0xFFFFD445u);  // square bottom corners, the yellow
    EXPECT_EQ(pixel(pixels, last_x, last_y), 0xFFFFD445u);
    // The label is drawn in black somewhere in the button.
    bool dark = false;
    for (uint32_t v : pixels.argb)
      dark |= (v & 0xFFFFFF) < 0x404040 && alpha(v) == 255;
    EXPECT_TRUE(dark);
  }
}

// Characters IBM Plex lacks come from the system's Noto fonts, shaped and measured with them.
TEST_F(LayoutTest, CharactersTheLoadedFontsLackComeFromSystemFonts) {
  struct Case {
    std::string text;
    std::string face;  // the start of the name of the face that draws them
  };
  const Case cases[] = {
      {"Share", "IBM Plex Sans Medium"}, {"山田花子", "Noto Sans CJK"}, {"王小明", "Noto Sans CJK"},
      {"דנה", "Noto Sans Hebrew"},       {"محمد", "Noto Sans Arabic"},  {"🎉", "Noto Color Emoji"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ShapedText shaped = fonts.shape(c.text, 16, Weight::Medium);
    ASSERT_FALSE(shaped.glyphs.empty());
    for (const Glyph& g : shaped.glyphs)
      EXPECT_NE(g.index, 0u) << "a missing glyph";
    for (const auto& name : fonts.face_names(shaped))
      EXPECT_TRUE(name.starts_with(c.face)) << "drawn with " << name;
  }
  // An emoji sequence joined with ZWJ is one picture.
  EXPECT_EQ(fonts.shape("👩‍💻", 16, Weight::Medium).glyphs.size(), 1u);
  EXPECT_EQ(fonts.shape("Ann 👩‍💻", 16, Weight::Medium).glyphs.size(), 5u);
  // Widths are those of the fonts that draw the text: an ideograph is a full em.
  EXPECT_NEAR(fonts.shape("山田花子", 16, Weight::Medium).width, 64, 1);
  // Bold text takes the bold face of the system font too.
  EXPECT_TRUE(fonts.face_names(fonts.shape("山", 16, Weight::Bold))[0].ends_with("Bold"));
}

// Right-to-left text runs right to left, inside left-to-right text too; Arabic letters join.
TEST_F(LayoutTest, RightToLeftRunsAreLaidOutInTheirOrder) {
  const auto glyph_of = [&](std::string_view text) {
    return fonts.shape(text, 16, Weight::Medium).glyphs.at(0).index;
  };
  const auto glyphs = [&](std::string_view text) {
    std::vector<uint32_t> out;
    for (const Glyph& g : fonts.shape(text, 16, Weight::Medium).glyphs)
      out.push_back(g.index);
    return out;
  };
  const uint32_t alef = glyph_of("א"), bet = glyph_of("ב"), a = glyph_of("a"),
                 space = glyph_of(" ");
  EXPECT_EQ(glyphs("אב"), (std::vector<uint32_t>{bet, alef}));
  EXPECT_EQ(glyphs("a אב a"), (std::vector<uint32_t>{a, space, bet, alef, space, a}));
  EXPECT_EQ(glyphs("אב a"), (std::vector<uint32_t>{a, space, bet, alef}));
  // Two words: the first on the right.
  EXPECT_EQ(glyphs("אב בא"), (std::vector<uint32_t>{alef, bet, space, bet, alef}));
  EXPECT_EQ(glyphs("אא בב"), (std::vector<uint32_t>{bet, bet, space, alef, alef}));
  // Pen positions grow left to right whatever the direction.
  const ShapedText mixed = fonts.shape("a אב a", 16, Weight::Medium);
  for (size_t i = 1; i < mixed.glyphs.size(); ++i)
    EXPECT_GT(mixed.glyphs[i].x, mixed.glyphs[i - 1].x);
  // Joined, the two letters of "بب" take other forms than the letter alone.
  const uint32_t alone = glyph_of("ب");
  for (uint32_t joined : glyphs("بب"))
    EXPECT_NE(joined, alone);
}

TEST_F(LayoutTest, EmojiAreDrawnInColourAndClippedContainersKeepChildrenInside) {
  auto emoji = text("🎉", 32);
  auto pixels = render(layout(emoji, {60, 60}, fonts), {60, 60}, 1, fonts, {});
  bool coloured = false;
  for (uint32_t v : pixels.argb) {
    const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    coloured |= alpha(v) > 128 && (std::abs(r - g) > 60 || std::abs(g - b) > 60);
  }
  EXPECT_TRUE(coloured) << "the emoji was not drawn in colour";

  // A button filling a rounded container: its tint stays inside the rounded corner only when
  // the container clips.
  for (bool clip : {false, true}) {
    ButtonStyle style;
    style.normal = {0, 0, 0, 1};
    auto filled = button(space(Length::fixed(40), Length::fixed(40)), std::any(1), {}, style);
    auto body = container(std::move(filled));
    node_of<ContainerNode>(body).radius = Corners::all(11);
    node_of<ContainerNode>(body).clip = clip;
    auto corner = render(layout(body, {40, 40}, fonts), {40, 40}, 1, fonts, {});
    EXPECT_EQ(alpha(pixel(corner, 0, 0)) == 0, clip);
  }
}

}  // namespace
}  // namespace gui
