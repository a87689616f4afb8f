// Levels, subroles and descriptions of X windows by their type and state.
#include <gtest/gtest.h>

#include "platform/x11/window_record.h"

namespace platform::x11 {
namespace {

// Builds a managed window with a fixed id, where `state` carries window_state flags such as kModal
// or kAbove.
WindowRecord client(std::optional<WindowType> type, uint32_t state = 0) {
  WindowRecord r;
  r.id = 0x400005;
  r.managed = true;
  r.type = type;
  r.state = state;
  return r;
}

TEST(WindowRecordTest, LevelAndSubroleByTypeAndState) {
  struct Case {
    const char* what;
    WindowRecord record;
    WindowLevel level;
    std::string_view subrole;
  };
  // With no type, an unmanaged override-redirect window is placed at the pop-up menu level.
  WindowRecord popup = client(std::nullopt);
  popup.managed = false;
  popup.override_redirect = true;
  // A transient_for link with no type is enough to make the subrole a dialog.
  WindowRecord transient = client(std::nullopt);
  transient.transient_for = 0x400001;
  // The requested level overrides both the Normal type and the override-redirect flag.
  WindowRecord asked = client(WindowType::Normal);
  asked.override_redirect = true;
  asked.requested_level = window_level::kStatus;
  const Case cases[] = {
      {"no type", client(std::nullopt), window_level::kNormal, "AXStandardWindow"},
      {"normal", client(WindowType::Normal), window_level::kNormal, "AXStandardWindow"},
      {"transient without a type is a dialog", transient, window_level::kNormal, "AXDialog"},
      {"dialog", client(WindowType::Dialog), window_level::kNormal, "AXDialog"},
      {"modal", client(WindowType::Normal, window_state::kModal), window_level::kModalPanel,
       "AXDialog"},
      {"above", client(WindowType::Normal, window_state::kAbove), window_level::kFloating,
       "AXStandardWindow"},
      {"utility", client(WindowType::Utility), window_level::kNormal, "AXFloatingWindow"},
      {"desktop", client(WindowType::Desktop), window_level::kDesktop, "AXUnknown"},
      {"dock", client(WindowType::Dock), window_level::kDock, "AXUnknown"},
      {"popup menu", client(WindowType::PopupMenu), window_level::kPopUpMenu, "AXUnknown"},
      {"override-redirect", popup, window_level::kPopUpMenu, "AXUnknown"},
      {"a level asked for wins", asked, window_level::kStatus, "AXUnknown"},
  };
  // Each record is checked for its level and its subrole separately, so one case can pass for the
  // level and fail for the subrole.
  for (const Case& c : cases) {
    EXPECT_EQ(level_of(c.record), c.level) << c.what;
    EXPECT_EQ(subrole_of(c.record), c.subrole) << c.what;
  }
}

TEST(WindowRecordTest, DescriptionLeavesOutWhatIsUnknown) {
  ListedWindow w;
  w.record = client(WindowType::Normal);
  w.bounds = Rect::make(101, 70, 484, 316);
  // Only the number, bounds and layer are filled in here, so every other key must be missing
  // rather than present with an empty value.
  Dictionary bare = describe(w);
  EXPECT_EQ(get_i64(bare, window_key::kNumber), 0x400005);
  EXPECT_EQ(rect_from_dictionary(*find(bare, window_key::kBounds)), w.bounds);
  // A Normal window's layer is listed as 0.
  EXPECT_EQ(get_i64(bare, window_key::kLayer), 0);
  for (auto key :
       {window_key::kOwnerPID, window_key::kOwnerName, window_key::kName, window_key::kIsOnscreen})
    EXPECT_EQ(find(bare, key), nullptr) << key;

  // Filling in pid, names and on_screen should make each of the matching keys appear.
  w.record.pid = 4242;
  w.record.wm_name = "legacy";
  w.record.net_wm_name = "";  // present, if empty: it wins
  w.record.instance = "xterm";
  w.on_screen = true;
  Dictionary full = describe(w);
  EXPECT_EQ(get_i64(full, window_key::kOwnerPID), 4242);
  EXPECT_EQ(get_string(full, window_key::kName), "");
  EXPECT_EQ(get_string(full, window_key::kOwnerName), "xterm");  // no class name: the instance
  EXPECT_EQ(get_bool(full, window_key::kIsOnscreen), true);
}

}  // namespace
}  // namespace platform::x11
