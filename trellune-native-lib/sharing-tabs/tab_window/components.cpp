/*
 * Builds the element tree of the sharing tab. render_tab picks the local or remote layout from the
 * view mode, each layout collects its controls into a list of children, and tab_body lays them out
 * in a padded row inside a coloured, rounded, clipped container filling the window. TabControl
 * maps a control kind and its active state to a label, an icon and the Message its button sends,
 * and widget assembles those into a button. A pressed button carries its Message as its press
 * value; the drag handle wraps its drag events in a Message the same way.
 */
#include "sharing-tabs/tab_window/components.h"

#include <memory>

#include "sharing-tabs/assets/assets.h"
#include "sharing-tabs/tab_window/theme.h"
#include "sharing-tabs/tab_window/widgets.h"

namespace sharing_tabs::components {
namespace {

using assets::ImageIcons;
using tab_window::Message;

// An icon scaled into a box of the given size.
gui::Element icon_box(assets::Icon icon, float width, float height) {
  // The fixed width and height override the image's own size, so every icon occupies the stated
  // box whatever its bitmap measures.
  auto box = gui::container(ImageIcons::image(icon));
  auto& c = gui::node_of<gui::ContainerNode>(box);
  c.width = gui::Length::fixed(width);
  c.height = gui::Length::fixed(height);
  return box;
}

gui::Element label_text(std::string_view content, float size, gui::Weight weight) {
  auto t = gui::text(std::string(content), size, weight);
  gui::node_of<gui::TextNode>(t).line_height = theme::line_height;
  return t;
}

// The bar itself: the tab's colours, rounded outer corners, the full window.
gui::Element tab_body(gui::Children children, const UserColor& colors, gui::Corners radius) {
  // Children sit in one row with the theme's spacing; the padding belongs to the row, so the
  // container's background still reaches the window's edges.
  auto r = gui::row(std::move(children), theme::row_spacing);
  gui::node_of<gui::RowNode>(r).padding = theme::tab_padding;
  auto body = gui::container(std::move(r));
  auto& c = gui::node_of<gui::ContainerNode>(body);
  c.background = theme::color(colors.bg_color);
  c.text_color = theme::color(colors.text_color);
  c.radius = radius;
  c.width = gui::Length::fill();
  c.height = gui::Length::fill();
  c.clip = true;  // a hover tint near a rounded corner stays inside the tab
  return body;
}

// Shown only on a shared local window with follow mode on; pressing it sends RequestFollowPressed.
gui::Element spotlight_button() {
  // The icon box keeps the stated width; its height leaves room for the label in the bar.
  const float icon_height =
      theme::tab_height - 2 * 3 - theme::spotlight_label_size * theme::line_height;
  auto content =
      gui::column({icon_box(ImageIcons::follow_request::DEFAULT, 32, icon_height),
                   label_text("Spotlight", theme::spotlight_label_size, gui::Weight::Medium)});
  return gui::button(std::move(content), Message{Message::RequestFollowPressed{}},
                     gui::Padding::all(3), theme::button_style(false));
}

}  // namespace

// The first two values round the top corners and the last two the bottom ones; Inside and
// OutsideTop both round the top.
gui::Corners corner_radius(Placement placement) {
  const float r = theme::outer_corner_radius;
  if (placement == Placement::OutsideBottom) return {0, 0, r, r};
  return {r, r, 0, 0};
}

gui::Element render_tab(const ViewMode& mode, const UserColor& colors, Placement placement,
                        bool moved) {
  // Only Inside adds the Move button; the two outside placements differ only in which corners are
  // rounded.
  const bool inside = placement == Placement::Inside;
  if (const auto* local = mode.local_window())
    return local_window_tab(*local, colors, corner_radius(placement), inside, moved);
  if (const auto* remote = mode.remote_window())
    return remote_window_tab(*remote, colors, corner_radius(placement), inside, moved);
  // Any mode that is neither a local nor a remote window yields an empty custom widget rather than
  // a tab.
  return gui::custom(std::make_shared<widgets::Nothin>());
}

gui::Element local_window_tab(const LocalWindowTab& tab, const UserColor& colors,
                              gui::Corners radius, bool inside, bool moved) {
  gui::Children children;
  // Order matters: Move, when present, is always the first child, ahead of Share.
  if (inside) children.push_back(move_button(moved));
  children.push_back(TabControl::widget(TabControl::Kind::Share, tab.sharing, colors));
  if (tab.sharing && tab.enable_follow_mode) children.push_back(spotlight_button());
  return tab_body(std::move(children), colors, radius);
}

gui::Element remote_window_tab(const RemoteWindowTab& tab, const UserColor& colors,
                               gui::Corners radius, bool inside, bool moved) {
  gui::Children children;
  if (inside) children.push_back(move_button(moved));
  // The handle shows the participant's name and shows a grip only outside the window; each drag
  // event it reports is published as a DragHandle message.
  children.push_back(gui::custom(std::make_shared<widgets::DragHandle>(
      tab.user_name, !inside,
      [](widgets::DragEvent e) { return std::any(Message{Message::DragHandle{std::move(e)}}); })));
  children.push_back(gui::space(gui::Length::fixed(2)));
  children.push_back(
      TabControl::widget(TabControl::Kind::Control, tab.remote_control_allowed, colors));
  children.push_back(TabControl::widget(TabControl::Kind::Draw, tab.drawing, colors));
  // The Open URL control appears only when a browser URL is set and is always drawn inactive.
  if (tab.browser_url)
    children.push_back(TabControl::widget(TabControl::Kind::OpenUrl, false, colors));
  return tab_body(std::move(children), colors, radius);
}

std::string_view TabControl::label(Kind kind, bool active) {
  switch (kind) {
    case Kind::Draw:
      return "Draw";
    case Kind::Control:
      return "Control";
    case Kind::Share:
      return active ? "Unshare" : "Share";
    case Kind::OpenUrl:
      return "Open URL";
  }
  // Reached only for a Kind value outside the four listed ones.
  return "";
}

// Draw and Control take a colour variant chosen by active and color_id; Share only switches
// between two fixed icons.
assets::Icon TabControl::icon(Kind kind, bool active, int32_t color_id) {
  switch (kind) {
    case Kind::Draw:
      return assets::pen_variant(active, color_id);
    case Kind::Control:
      return assets::cursor_variant(active, color_id);
    case Kind::Share:
      return active ? ImageIcons::share::UNSHARE : ImageIcons::share::SHARE;
    case Kind::OpenUrl:
      return ImageIcons::open_url::DEFAULT;
  }
  return ImageIcons::open_url::DEFAULT;
}

Message TabControl::message(Kind kind) {
  switch (kind) {
    case Kind::Draw:
      return {Message::DrawButtonPressed{}};
    case Kind::Control:
      return {Message::ControlButtonPressed{}};
    case Kind::Share:
      return {Message::LocalShareButtonPressed{}};
    case Kind::OpenUrl:
      return {Message::OpenUrlButtonPressed{}};
  }
  // An unlisted Kind falls back to the Open URL message, matching icon's fallback.
  return {Message::OpenUrlButtonPressed{}};
}

// The active flag both picks the label and icon and selects the highlighted button style, so an
// active control looks pressed.
gui::Element TabControl::widget(Kind kind, bool active, const UserColor& colors) {
  auto content =
      gui::row({icon_box(icon(kind, active, colors.color_id), theme::control_icon_box,
                         theme::control_icon_box),
                label_text(label(kind, active), theme::control_label_size, gui::Weight::Medium)},
               theme::control_icon_gap);
  return gui::button(std::move(content), message(kind), gui::Padding::symmetric(2, 8),
                     theme::button_style(active));
}

// A moved tab shows the left arrow and an unmoved one the right arrow, each pointing toward the
// end it would move to.
gui::Element move_button(bool moved) {
  auto content = gui::column(
      {icon_box(moved ? ImageIcons::move_handle::LEFT : ImageIcons::move_handle::RIGHT, 21, 16),
       label_text("Move", theme::move_label_size, gui::Weight::Medium)});
  return gui::button(std::move(content), Message{Message::MovePressed{}}, gui::Padding::all(5),
                     theme::button_style(false));
}

}  // namespace sharing_tabs::components
