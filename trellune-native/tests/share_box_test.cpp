// The share box's pure rules: which points take clicks (and the window server's region that
// must agree with them), what fits a small box, live resizes, the cursor and highlight per
// point, and the icons' tint.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>

#include "share_box_icons.h"
#include "share_box_layout.h"

namespace trellune_native::share_box {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

constexpr Size kBox{400, 300};

TEST(ShareBoxHitTest, RingAndCaptionTakeClicksTheMiddleAndRoundedOutsidesDoNot) {
  struct Case {
    Point p;
    bool takes;
    const char* what;
  };
  const Case cases[] = {
      {{200, 150}, false, "middle"},
      {{1, 150}, true, "left border"},
      {{399, 150}, true, "right border"},
      {{200, 1}, true, "bottom border"},
      {{200, 4}, false, "just inside the bottom border"},
      {{200, 290}, true, "caption strip"},
      {{200, 275.5}, false, "just below the caption strip"},
      {{15, 294}, true, "close button"},
      {{9.5, 291.5}, true, "close button's corner inside the rounded corner"},
      {{0.5, 0.5}, false, "outside the bottom-left rounded corner"},
      {{399.5, 299.5}, false, "outside the top-right rounded corner"},
      {{1, 10}, true, "left border where the corner arc begins"},
      {{500, 150}, false, "outside the box"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(takesClick(c.p, kBox), c.takes) << c.what;
}

TEST(ShareBoxHitTest, InputRegionAgreesWithTheRuleOverTheWholeBox) {
  for (Size size : {kBox, Size{40, 30}, Size{25.5, 300}, Size{60, 40}, Size{30, 20}, Size{12, 8},
                    Size{7, 300}}) {
    const auto region = inputRegion(size);
    // Rows are decided at their middles; columns off the edges' exact values.
    for (double x = 0.3; x < size.width; x += 1)
      for (double y = 0.5; y < size.height; y += 1) {
        // The region is from the top-left corner.
        const Point top_left{x, size.height - y};
        bool inRegion = false;
        for (const Rect& r : region)
          inRegion |= r.contains(top_left);
        ASSERT_EQ(inRegion, takesClick({x, y}, size))
            << size.width << "x" << size.height << " at " << x << "," << y;
      }
  }
}

TEST(ShareBoxHitTest, AnEmptyBoxTakesNoClicks) {
  EXPECT_EQ(inputRegion({0, 0}), std::vector<Rect>{Rect::make(0, 0, 0, 0)});
}

TEST(ShareBoxHitTest, ACaptionTooSmallToDrawTakesNoClicksAndTinyCornersStayRound) {
  // 30 x 20: no caption, so its strip lets clicks through; the ring still takes them.
  EXPECT_FALSE(takesClick({15, 12}, {30, 20}));
  EXPECT_TRUE(takesClick({15, 1}, {30, 20}));
  // 12 x 8: the corners are cut with a radius of 4, not 10.
  EXPECT_TRUE(takesClick({10, 1}, {12, 8}));
  EXPECT_FALSE(takesClick({11.8, 0.2}, {12, 8}));
}

TEST(ShareBoxLayout, ControlsAreLaidOutOnlyWhereTheyFit) {
  struct Case {
    Size size;
    bool caption, close, playPause, label;
  };
  const Case cases[] = {
      {kBox, true, true, true, true},
      {{60, 40}, true, true, true, true},  // a label 6 points wide; the painter decides its text
      {kMinimumResizeSize, true, true, true, false},
      {{44, 27}, true, true, false, false},  // play/pause would overlap the close button
      {{45, 26}, false, false, false, false},
      {{25, 300}, false, false, false, false},  // a caption bar too narrow for its corners
      {{12, 8}, false, false, false, false},
      {{0, 0}, false, false, false, false},
  };
  for (const auto& c : cases) {
    const ControlFrames frames = controlFrames(c.size);
    const auto what = ::testing::Message() << c.size.width << "x" << c.size.height;
    EXPECT_EQ(frames.captionBar.has_value(), c.caption) << what;
    EXPECT_EQ(frames.closeButton.has_value(), c.close) << what;
    EXPECT_EQ(frames.playPauseButton.has_value(), c.playPause) << what;
    EXPECT_EQ(frames.titleLabel.has_value(), c.label) << what;
    EXPECT_EQ(buttonTrackingAreas(c.size).size(), size_t{c.close} + size_t{c.playPause}) << what;
  }
  EXPECT_EQ(controlFrames({12, 8}).cornerRadius, 4);
}

TEST(ShareBoxResize, EachEdgeMovesItsSideAndTheBoxKeepsItsMinimum) {
  const Rect start = Rect::make(100, 200, 400, 300);  // AppKit: y grows upwards
  struct Case {
    uint8_t edges;
    Point delta;
    Rect expected;
  };
  const Case cases[] = {
      {kRight, {50, 20}, Rect::make(100, 200, 450, 300)},
      {kLeft, {50, 20}, Rect::make(150, 200, 350, 300)},
      {kTop, {50, 20}, Rect::make(100, 200, 400, 320)},
      {kBottom, {50, 20}, Rect::make(100, 220, 400, 280)},
      {kLeft | kTop, {-10, 10}, Rect::make(90, 200, 410, 310)},
      {kRight | kBottom, {-10, -10}, Rect::make(100, 190, 390, 310)},
      // Across the opposite edge: the minimum, anchored at that edge.
      {kLeft, {1000, 0}, Rect::make(455, 200, 45, 300)},
      {kBottom, {0, 1000}, Rect::make(100, 473, 400, 27)},
      // No bigger than the window server holds, the anchored edge staying put.
      {kLeft, {-20000, 0}, Rect::make(-9500, 200, 10000, 300)},
      {kRight, {std::nan(""), 0}, start},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resizedFrame(start, c.edges, c.delta, 10000), c.expected)
        << int{c.edges} << " by " << c.delta.x << "," << c.delta.y;
  // A box already below the minimum does not jump to it.
  EXPECT_EQ(resizedFrame(Rect::make(0, 0, 12, 8), kRight, {-5, 0}, 10000), Rect::make(0, 0, 12, 8));
  EXPECT_EQ(resizedFrame(Rect::make(0, 0, 12, 8), kRight, {5, 0}, 10000), Rect::make(0, 0, 17, 8));
}

TEST(ShareBoxTarget, ButtonsWinOverTheirCornersAndTheCaptionMovesTheBox) {
  using Kind = PointerTarget::Kind;
  struct Case {
    Point p;
    PointerTarget target;
  };
  const Case cases[] = {
      {{13, 290}, {Kind::CloseButton}},       // inside the top-left corner square
      {{390, 290}, {Kind::PlayPauseButton}},  // inside the top-right one
      {{5, 295}, {Kind::Resize, kLeft | kTop}}, {{200, 290}, {Kind::Move}},
      {{200, 299}, {Kind::Resize, kTop}},       {{200, 150}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(targetAt(c.p, kBox), c.target) << c.p.x << "," << c.p.y;
  EXPECT_EQ(cursorForPoint({13, 290}, kBox), (CursorChoice{kArrowCursor, std::nullopt}));
  // Tiny boxes: each quarter resizes from its own corner.
  EXPECT_EQ(targetAt({2, 7}, {12, 8}), (PointerTarget{Kind::Resize, kLeft | kTop}));
  EXPECT_EQ(targetAt({10, 1}, {12, 8}), (PointerTarget{Kind::Resize, kRight | kBottom}));
  EXPECT_EQ(cursorForResize(kRight | kBottom, {12, 8}).highlight, Rect::make(8, 0, 4, 4));
}

TEST(ShareBoxCursor, CornersEdgesAndTheMiddle) {
  struct Case {
    Point p;
    std::string_view cursor;
    std::optional<Rect> highlight;
  };
  const Case cases[] = {
      {{5, 5}, kResizeNorthEastSouthWestCursor, Rect::make(0, 0, 15, 15)},
      {{395, 5}, kResizeNorthWestSouthEastCursor, Rect::make(385, 0, 15, 15)},
      {{5, 295}, kResizeNorthWestSouthEastCursor, Rect::make(0, 285, 15, 15)},
      {{395, 295}, kResizeNorthEastSouthWestCursor, Rect::make(385, 285, 15, 15)},
      {{200, 299}, kResizeUpDownCursor, Rect::make(10, 297, 380, 3)},
      {{200, 2}, kResizeUpDownCursor, Rect::make(10, 0, 380, 3)},
      {{1, 150}, kResizeLeftRightCursor, Rect::make(0, 10, 3, 280)},
      {{398, 150}, kResizeLeftRightCursor, Rect::make(397, 10, 3, 280)},
      {{200, 150}, kArrowCursor, std::nullopt},
      {{200, 290}, kArrowCursor, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto choice = cursorForPoint(c.p, kBox);
    EXPECT_EQ(choice.cursor, c.cursor) << c.p.x << "," << c.p.y;
    EXPECT_EQ(choice.highlight, c.highlight) << c.p.x << "," << c.p.y;
  }
}

TEST(ShareBoxIcons, TintRewritesStrokesOnlyWithTruncatedChannels) {
  EXPECT_EQ(hexColor({1.0, 0.8, 0.0, 1}), "#FFCC00");
  EXPECT_EQ(hexColor({0.999, 0.5, 0.0039, 1}), "#FE7F00");
  EXPECT_EQ(hexColor({2, -1, 0, 1}), "#FF0000");
  const std::string play = tintedSvg(iconSvg(Icon::Play), {0, 0, 0, 1});
  EXPECT_NE(play.find(R"(stroke="#000000")"), std::string::npos);
  EXPECT_EQ(play.find(R"(stroke="white")"), std::string::npos);
  EXPECT_NE(play.find(R"(fill="white")"), std::string::npos);
  EXPECT_EQ(tintedSvg(R"(<a stroke="white"/><b stroke="white"/>)", {1, 0, 0, 1}),
            R"(<a stroke="#FF0000"/><b stroke="#FF0000"/>)");
}

// The alpha and colour of the pixel at the icon's centre.
uint32_t centrePixel(const gui::Image& image) {
  cairo_surface_t* s = image.surface();
  const auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const int x = image.width() / 2, y = image.height() / 2;
  return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
}

TEST(ShareBoxIcons, DrawnInTheirTintAndABrokenDrawingGivesNoImage) {
  auto x = iconImage(tintedSvg(iconSvg(Icon::Close), {1, 0, 0, 1}), 24, 24);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->width(), 24);
  EXPECT_EQ(centrePixel(*x), 0xFFFF0000u);  // opaque red where the strokes cross
  // The pause bars leave the middle empty.
  auto pause = iconImage(iconSvg(Icon::Pause), 32, 32);
  ASSERT_TRUE(pause);
  EXPECT_EQ(centrePixel(*pause) >> 24, 0u);
  EXPECT_FALSE(iconImage("<svg", 16, 16));
  EXPECT_FALSE(iconImage(iconSvg(Icon::Play), 0, 16));
}

}  // namespace
}  // namespace trellune_native::share_box
