// The tab's components on the view tree and on rendered pixels.
#include <gtest/gtest.h>

#include <functional>

#include "gui/layout.h"
#include "gui/render.h"
#include "sharing-tabs/assets/assets.h"
#include "sharing-tabs/tab_window/components.h"
#include "sharing-tabs/tab_window/widgets.h"

namespace sharing_tabs::components {
namespace {

using assets::ImageIcons;

// What a person reads off a tab: labels in order, icons shown, messages of the buttons.
struct Seen {
  // Text of every text node and every drag handle, in tree order.
  std::vector<std::string> labels;
  // Icon names recovered from the image bitmaps, "?" for an image that matches none.
  std::vector<std::string_view> icons;
  std::vector<std::string> messages;
  // Shared pointers let the test call shows_grip after the rendered tree is destroyed.
  std::vector<std::shared_ptr<const widgets::DragHandle>> grips;  // kept alive with the tree gone
  // Radius of the last container with a background, which is the tab body since icon boxes have
  // none.
  gui::Corners radius;
};

// Finds the icon by comparing its bitmap with every known icon's bitmap; the first match wins.
std::string_view icon_name(const gui::Image& image) {
  for (const auto& icon : ImageIcons::all())
    if (ImageIcons::bitmap(icon) == image) return icon.name;
  return "?";
}

// Recurses depth first, so each list keeps the order in which a reader sees the tab from left to
// right and top to bottom.
void walk(const gui::Element& e, Seen& seen) {
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, gui::TextNode>) {
          seen.labels.push_back(n.content);
        } else if constexpr (std::is_same_v<N, gui::ImageNode>) {
          seen.icons.push_back(icon_name(n.image));
        } else if constexpr (std::is_same_v<N, gui::RowNode> ||
                             std::is_same_v<N, gui::ColumnNode>) {
          for (const auto& c : n.children)
            walk(c, seen);
        } else if constexpr (std::is_same_v<N, gui::ContainerNode>) {
          if (n.background) seen.radius = n.radius;
          if (n.child) walk(*n.child, seen);
        } else if constexpr (std::is_same_v<N, gui::ButtonNode>) {
          // The press value is a std::any; any_cast to Message throws if a button carries any
          // other type.
          if (n.on_press)
            seen.messages.push_back(
                tab_window::debug_string(std::any_cast<tab_window::Message>(*n.on_press)));
          if (n.child) walk(*n.child, seen);
        } else if constexpr (std::is_same_v<N, gui::CustomNode>) {
          // Custom widgets other than drag handles, such as the empty one of a hidden mode, add
          // nothing.
          if (auto grip = std::dynamic_pointer_cast<const widgets::DragHandle>(n.widget)) {
            seen.grips.push_back(grip);
            seen.labels.push_back(grip->text());
          }
        }
      },
      e.node);
}

// Defaults give an outside tab above its window, not moved, with colour number 3.
Seen look(const ViewMode& mode, Placement placement = Placement::OutsideTop, bool moved = false,
          int32_t color_id = 3) {
  UserColor colors;
  colors.color_id = color_id;
  Seen seen;
  walk(render_tab(mode, colors, placement, moved), seen);
  return seen;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

using Labels = std::vector<std::string>;
using Icons = std::vector<std::string_view>;

// The second case shows that follow mode alone adds nothing while the window is not shared.
TEST(ComponentsTest, LocalTabShowsShareOrUnshareAndSpotlightOnlyWhenSharedWithFollowMode) {
  struct Case {
    LocalWindowTab tab;
    Labels labels;
    Icons icons;
  } cases[] = {
      {{false, false}, {"Share"}, {"share.SHARE"}},
      {{false, true}, {"Share"}, {"share.SHARE"}},
      {{true, false}, {"Unshare"}, {"share.UNSHARE"}},
      {{true, true}, {"Unshare", "Spotlight"}, {"share.UNSHARE", "follow_request.DEFAULT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels.back());
    Seen seen = look(ViewMode::local(c.tab));
    EXPECT_EQ(seen.labels, c.labels);
    EXPECT_EQ(seen.icons, c.icons);
    // The share control is always the first button when the tab sits outside, whatever its state.
    EXPECT_EQ(seen.messages.front(), "LocalShareButtonPressed");
    if (c.labels.size() == 2) {
      EXPECT_EQ(seen.messages.back(), "RequestFollowPressed");
    }
  }
}

// Outside the window, above or below, the tab has no Move button; inside, Move comes first and its
// arrow flips once moved.
TEST(ComponentsTest, TheMoveButtonComesFirstOnlyInside) {
  const auto mode = ViewMode::local({true, false});
  EXPECT_EQ(look(mode, Placement::OutsideTop).labels, (Labels{"Unshare"}));
  EXPECT_EQ(look(mode, Placement::OutsideBottom).labels, (Labels{"Unshare"}));
  Seen inside = look(mode, Placement::Inside);
  EXPECT_EQ(inside.labels, (Labels{"Move", "Unshare"}));
  EXPECT_EQ(inside.icons.front(), "move_handle.RIGHT");
  EXPECT_EQ(inside.messages.front(), "MovePressed");
  EXPECT_EQ(look(mode, Placement::Inside, true).icons.front(), "move_handle.LEFT");
}

// First case: the drawing control is active and takes colour 3, remote control is inactive, no
// URL, and the tab sits outside so the grip shows.
TEST(ComponentsTest, RemoteTabControlsFollowDrawingControlAndUrl) {
  RemoteWindowTab tab{true, false, "Ann", std::nullopt};
  Seen seen = look(ViewMode::remote(tab));
  EXPECT_EQ(seen.labels, (Labels{"Ann", "Control", "Draw"}));
  EXPECT_EQ(seen.icons, (Icons{"cursor.DEFAULT", "pen.COLOR_3"}));
  EXPECT_EQ(seen.messages, (Labels{"ControlButtonPressed", "DrawButtonPressed"}));
  ASSERT_EQ(seen.grips.size(), 1u);
  EXPECT_TRUE(seen.grips[0]->shows_grip());

  // Second case: inside placement adds Move and hides the grip, a URL adds the Open URL control,
  // and colour number 10 gives the cursor icon its variant.
  tab = {false, true, "Ann", "https://example.com"};
  seen = look(ViewMode::remote(tab), Placement::Inside, false, 10);
  EXPECT_EQ(seen.labels, (Labels{"Move", "Ann", "Control", "Draw", "Open URL"}));
  EXPECT_EQ(seen.icons,
            (Icons{"move_handle.RIGHT", "cursor.COLOR_2", "pen.DEFAULT", "open_url.DEFAULT"}));
  EXPECT_EQ(seen.messages.back(), "OpenUrlButtonPressed");
  EXPECT_FALSE(seen.grips[0]->shows_grip());

  // A negative colour number never picks a palette colour.
  EXPECT_EQ(look(ViewMode::remote({true, true, "Ann", {}}), Placement::OutsideTop, false, -2).icons,
            (Icons{"cursor.DEFAULT", "pen.DEFAULT"}));
}

// Checks the radius values directly, then that the rendered body carries them.
TEST(ComponentsTest, OuterCornersAreRoundedOnTheSideAwayFromTheWindow) {
  EXPECT_EQ(corner_radius(Placement::OutsideTop), (gui::Corners{11, 11, 0, 0}));
  EXPECT_EQ(corner_radius(Placement::Inside), (gui::Corners{11, 11, 0, 0}));
  EXPECT_EQ(corner_radius(Placement::OutsideBottom), (gui::Corners{0, 0, 11, 11}));
  EXPECT_EQ(look(ViewMode::local({}), Placement::OutsideBottom).radius,
            corner_radius(Placement::OutsideBottom));

  // On pixels: the rounded corners are see-through, the others carry the tab's colour.
  gui::FontBook fonts;
  ASSERT_TRUE(fonts.load(assets::font_ibm_plex_sans_medium()).ok());
  for (Placement placement : {Placement::OutsideTop, Placement::OutsideBottom}) {
    auto tree = render_tab(ViewMode::local({}), UserColor{}, placement, false);
    auto laid = gui::layout(tree, {155, 40}, fonts);
    auto pixels = gui::render(laid, {155, 40}, 1, fonts, {});
    // The pixel buffer is 155 wide, row by row, so index 0 is the top-left pixel and 39 * 155 the
    // first pixel of row 39, the bottom row; the top byte is alpha.
    const uint32_t top_left = pixels.argb.front();
    const uint32_t bottom_left = pixels.argb[39 * 155];
    const bool top_rounded = placement != Placement::OutsideBottom;
    EXPECT_EQ(top_left >> 24, top_rounded ? 0u : 255u);
    EXPECT_EQ(bottom_left >> 24, top_rounded ? 255u : 0u);
    EXPECT_EQ((top_rounded ? bottom_left : top_left), 0xFFFFD445u);
  }
}

// Every label, name and icon lies within the width the tab is given, for each kind of tab and
// for names in other scripts (measured with the fonts that draw them).
TEST(ComponentsTest, NothingAUserReadsIsClipped) {
  gui::FontBook fonts;
  ASSERT_TRUE(fonts.load(assets::font_ibm_plex_sans_medium()).ok());
  ASSERT_TRUE(fonts.load(assets::font_ibm_plex_sans_bold()).ok());
  // Measures names with the size and weight the drag handle draws them in, so the computed widths
  // match the layout.
  const MeasureText measure = [&](std::string_view text) {
    return fonts.shape(text, widgets::DragHandle::text_size, gui::Weight::Medium).width;
  };
  struct Case {
    ViewMode mode;
    Placement placement;
  };
  const std::string url = "https://example.com";
  // Local tabs in each layout, remote names in several scripts, and shortened names of the widest
  // ASCII letter, the narrowest, and a wide non-ASCII character.
  const Case cases[] = {
      {ViewMode::local({false, false}), Placement::Inside},
      {ViewMode::local({true, false}), Placement::Inside},
      {ViewMode::local({true, true}), Placement::OutsideTop},
      {ViewMode::local({true, true}), Placement::Inside},
      {ViewMode::remote({false, false, "Ann Example", url}), Placement::Inside},
      {ViewMode::remote({false, false, "山田 花子", url}), Placement::OutsideTop},
      {ViewMode::remote({false, false, "דנה לוי", std::nullopt}), Placement::Inside},
      {ViewMode::remote({false, false, "محمد علي", url}), Placement::OutsideTop},
      {ViewMode::remote({false, false, "Ann 🎉👩‍💻", url}), Placement::Inside},
      {ViewMode::remote({false, false, shorten_name(std::string(300, 'W'), measure), url}),
       Placement::Inside},
      {ViewMode::remote({false, false, shorten_name(std::string(300, 'i'), measure), url}),
       Placement::Inside},
      {ViewMode::remote({false, false, shorten_name(repeated("山", 90), measure), url}),
       Placement::Inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.mode) + " " + std::string(placement_name(c.placement)));
    // The window width comes from tab_width_unit with the same measure, so the test checks that
    // this width leaves room for everything laid out.
    const auto width = static_cast<float>(tab_width_unit(c.mode, c.placement, measure));
    auto tree = render_tab(c.mode, UserColor{}, c.placement, false);
    const gui::LayoutNode root = gui::layout(tree, {width, 40}, fonts);
    // Only leaves are checked: containers may be wider than their content, but a text, image or
    // handle ending past the width would be cut off.
    std::function<void(const gui::LayoutNode&)> check = [&](const gui::LayoutNode& node) {
      const bool leaf = std::holds_alternative<gui::TextNode>(node.element->node) ||
                        std::holds_alternative<gui::ImageNode>(node.element->node) ||
                        std::holds_alternative<gui::CustomNode>(node.element->node);
      if (leaf) {
        // node.path names the offending element in the failure message.
        EXPECT_LE(node.bounds.x + node.bounds.width, width) << node.path;
      }
      for (const auto& child : node.children)
        check(child);
    };
    check(root);
  }
}

TEST(ComponentsTest, DragHandleReportsADragAndCapturesIt) {
  // Records every published message as its debug string, standing in for the shell the handle
  // publishes through.
  struct Collect : gui::Shell {
    std::vector<std::string> seen;
    void publish(std::any m) override {
      seen.push_back(tab_window::debug_string(std::any_cast<tab_window::Message>(m)));
    }
  } shell;
  widgets::DragHandle grip("Ann", true, [](widgets::DragEvent e) {
    return std::any(tab_window::Message{tab_window::Message::DragHandle{e}});
  });
  std::any state;
  const gui::Rect bounds{10, 0, 60, 40};
  using K = gui::MouseEvent::Kind;
  // A move before any press starts no drag, and a press outside the bounds, which span x from 10
  // to 70, is ignored too.
  EXPECT_EQ(grip.on_event({K::Moved, {20, 20}}, bounds, state, shell), gui::EventStatus::Ignored);
  EXPECT_EQ(grip.on_event({K::Pressed, {100, 20}}, bounds, state, shell),
            gui::EventStatus::Ignored);
  // A press inside starts the drag and the handle captures the mouse from then on, recording the
  // press point in `state`.
  EXPECT_EQ(grip.on_event({K::Pressed, {20, 20}}, bounds, state, shell),
            gui::EventStatus::Captured);
  // The move from (20, 20) to (25, 18) reports a delta of (5, -2).
  EXPECT_EQ(grip.on_event({K::Moved, {25, 18}}, bounds, state, shell), gui::EventStatus::Captured);
  EXPECT_EQ(grip.on_event({K::Released, {25, 18}}, bounds, state, shell),
            gui::EventStatus::Captured);
  // With the drag already ended, a second release is ignored and publishes nothing.
  EXPECT_EQ(grip.on_event({K::Released, {25, 18}}, bounds, state, shell),
            gui::EventStatus::Ignored);
  EXPECT_EQ(shell.seen, (std::vector<std::string>{"DragHandle(DragStart { position: (20, 20) })",
                                                  "DragHandle(Dragged { delta: (5, -2) })",
                                                  "DragHandle(DragEnd)"}));
}

}  // namespace
}  // namespace sharing_tabs::components
