// X input on the backend's own windows as the application's events.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/x11/app_events.h"

namespace platform::x11 {
namespace {

// The window's height is used to flip y into a bottom-left origin.
constexpr WindowId kWindow = 0x600001;
constexpr double kHeight = 40;

// The root position is offset by (100, 200) from the window position, as if the window stood at
// 100,200 on the screen. Motion events share this layout, so the same builder makes them. The
// struct is copied into a generic event because that is the type the conversion takes.
xcb_generic_event_t button(uint8_t type, uint8_t detail, int16_t x, int16_t y, uint16_t state = 0,
                           uint32_t time = 1000) {
  xcb_button_press_event_t b{};
  b.response_type = type;
  b.detail = detail;
  b.time = time;
  b.root_x = static_cast<int16_t>(100 + x);
  b.root_y = static_cast<int16_t>(200 + y);
  b.event_x = x;
  b.event_y = y;
  b.state = state;
  xcb_generic_event_t e{};
  static_assert(sizeof b <= sizeof e);
  std::memcpy(&e, &b, sizeof b);
  return e;
}

// An enter or leave event at window position 3,4, with the given crossing mode.
xcb_generic_event_t crossing(uint8_t type, uint8_t mode) {
  xcb_enter_notify_event_t c{};
  c.response_type = type;
  c.mode = mode;
  c.event_x = 3;
  c.event_y = 4;
  xcb_generic_event_t e{};
  static_assert(sizeof c <= sizeof e);
  std::memcpy(&e, &c, sizeof c);
  return e;
}

TEST(AppEventsTest, PointerEventsAsAppKitQueuesThem) {
  ClickCounter clicks;
  auto convert = [&](const xcb_generic_event_t& e) {
    // One ClickCounter is shared by every conversion, so the cases below depend on their order.
    // The 7 is passed through as the timestamp.
    return pointer_event(e, kWindow, kHeight, clicks, 7);
  };
  // A press: global location, window number, location from the window's bottom-left corner.
  auto down = convert(button(XCB_BUTTON_PRESS, 1, 10, 5, XCB_MOD_MASK_SHIFT));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->type, event_type::kLeftMouseDown);
  // The global location is the root position: (10 + 100, 5 + 200).
  EXPECT_EQ(down->location, (Point{110, 205}));
  EXPECT_EQ(down->window_number, kWindow);
  // y is flipped against the height: 40 − 5 = 35.
  EXPECT_EQ(down->location_in_window, (Point{10, 35}));
  EXPECT_EQ(down->flags, event_flags::kShift);
  EXPECT_EQ(down->integer_field(EventField::kCGMouseEventClickState), 1);
  EXPECT_EQ(down->timestamp, 7u);

  struct Case {
    const char* what;
    xcb_generic_event_t event;
    std::optional<EventType> type;
    int64_t click_state = 0;
  };
  // Clicks are counted in order through one counter. The press at 1300 comes 300 ms after the
  // press at 1000 and counts 2. The press at 2000 comes 700 ms after that one and restarts at 1.
  // Buttons 4 and 5 are the wheel, 3 is right and 2 is "other".
  const Case cases[] = {
      {"its release", button(XCB_BUTTON_RELEASE, 1, 10, 5), event_type::kLeftMouseUp, 1},
      {"a second press soon after: a double click", button(XCB_BUTTON_PRESS, 1, 11, 6, 0, 1300),
       event_type::kLeftMouseDown, 2},
      {"a third, too late", button(XCB_BUTTON_PRESS, 1, 11, 6, 0, 2000), event_type::kLeftMouseDown,
       1},
      {"a move with the left button held", button(XCB_MOTION_NOTIFY, 0, 12, 6, XCB_BUTTON_MASK_1),
       event_type::kLeftMouseDragged},
      {"a move", button(XCB_MOTION_NOTIFY, 0, 12, 6), event_type::kMouseMoved},
      {"the right button", button(XCB_BUTTON_PRESS, 3, 12, 6), event_type::kRightMouseDown, 1},
      {"the middle button", button(XCB_BUTTON_RELEASE, 2, 12, 6), event_type::kOtherMouseUp, 1},
      {"the wheel", button(XCB_BUTTON_PRESS, 5, 12, 6), event_type::kScrollWheel},
      {"the wheel's release is no event", button(XCB_BUTTON_RELEASE, 5, 12, 6), std::nullopt},
      {"the pointer comes in", crossing(XCB_ENTER_NOTIFY, XCB_NOTIFY_MODE_NORMAL),
       ns_event_type::kMouseEntered},
      {"a crossing a grab causes is no event", crossing(XCB_LEAVE_NOTIFY, XCB_NOTIFY_MODE_GRAB),
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto e = convert(c.event);
    ASSERT_EQ(e.has_value(), c.type.has_value()) << c.what;
    if (!e) continue;
    EXPECT_EQ(e->type, *c.type) << c.what;
    // A click_state of 0 leaves the click count unchecked.
    if (c.click_state) {
      EXPECT_EQ(e->integer_field(EventField::kCGMouseEventClickState), c.click_state) << c.what;
    }
  }
  auto wheel = convert(button(XCB_BUTTON_PRESS, 4, 12, 6));
  // Button 4 is the wheel turned up, which gives +1 on axis 1.
  EXPECT_EQ(wheel->integer_field(EventField::kCGScrollWheelEventDeltaAxis1), 1) << "up";
  auto right = convert(button(XCB_BUTTON_PRESS, 3, 12, 6));
  // The right button's number is 1.
  EXPECT_EQ(right->integer_field(EventField::kCGMouseEventButtonNumber), 1);
}

TEST(AppEventsTest, CharactersOfKeysyms) {
  // The cases cover Latin-1 keysyms, which map directly, and keysyms offset by 0x01000000 that
  // carry a Unicode code point. Return gives "\r" and BackSpace gives DEL.
  const std::pair<uint32_t, std::string> cases[] = {
      {0x61, "a"},      {0xE9, "é"},      {0x010020AC, "€"}, {0x0101F600, "😀"},
      {0xFF0D, "\r"},   {0xFF08, "\x7F"}, {0xFFE1, ""},  // Shift_L types nothing
      {0x0100D800, ""},                                  // a surrogate is no character
  };
  for (const auto& [keysym, text] : cases)
    EXPECT_EQ(characters_of_keysym(keysym), text) << std::hex << keysym;
}

}  // namespace
}  // namespace platform::x11
