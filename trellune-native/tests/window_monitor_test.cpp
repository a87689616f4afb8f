// The window poll's reading of the window list: records, screen-wide hints, the subrole cache
// and the change lists, on a simulated desktop built in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/tests/sim_fixture.h"
#include "window_monitor.h"

namespace trellune_native {
namespace {

using platform::Rect;
using platform::sim::ApplicationSpec;
using platform::sim::AxNodeSpec;
using platform::sim::DesktopSpec;
using platform::sim::WindowSpec;
using platform::sim::testing::SimFixture;

constexpr platform::Pid kEditor = 310;

ApplicationSpec application(platform::Pid pid, const std::string& name) {
  ApplicationSpec app;
  app.pid = pid;
  app.name = name;
  return app;
}

AxNodeSpec windowNode(uint64_t id, platform::WindowId wid, const std::string& subrole) {
  AxNodeSpec node;
  node.id = id;
  node.attributes["AXRole"] = "AXWindow";
  node.attributes["AXSubrole"] = subrole;
  node.window_number = wid;
  return node;
}

WindowSpec window(platform::WindowId id, platform::Pid pid, Rect bounds, std::string title = "") {
  auto w = platform::sim::testing::window(id, pid, bounds);
  w.name = std::move(title);
  return w;
}

// An editor with a main window (1010, a standard window) and a palette (1011, floating), on
// user space 1; a second display's fullscreen space 5 shows window 1020 of another application.
DesktopSpec editorDesk() {
  auto spec = platform::sim::default_desktop_spec();
  spec.displays.push_back({});
  spec.displays.back().id = 2;
  spec.displays.back().frame = Rect::make(1440, 0, 1280, 800);
  spec.spaces.push_back({5, platform::space_type::kFullscreen, 2});
  auto editor = application(kEditor, "Editor");
  editor.ax.children = {windowNode(1, 1010, "AXStandardWindow"),
                        windowNode(2, 1011, "AXFloatingWindow")};
  editor.main_window = 1;
  spec.applications.push_back(editor);
  auto player = application(320, "Player");
  player.ax.children = {windowNode(1, 1020, "AXStandardWindow")};
  spec.applications.push_back(player);
  auto palette = window(1011, kEditor, Rect::make(10.9, -20.5, 200.99, 300), "Palette");
  palette.level = platform::window_level::kFloating;
  spec.windows.push_back(palette);
  spec.windows.push_back(window(1010, kEditor, Rect::make(120, 90, 700, 500), "Notes.txt"));
  auto film = window(1020, 320, Rect::make(1440, 0, 1280, 800), "Film");
  film.spaces = {5};
  spec.windows.push_back(film);
  return spec;
}

struct Poll {
  WindowDataMap windows;
  WindowHashList list;
};

Poll read(SubroleCache& cache) {
  Poll poll;
  getVisibleWindowData(poll.windows, poll.list, cache);
  return poll;
}

TEST(WindowDataHash, CombinesGeometryOrderSpaceAndIdOnly) {
  window_monitor_data zero;
  zero.spaceId = 0;
  EXPECT_EQ(windowDataHash(zero), 0x5e77d2ac41e4e63du);
  window_monitor_data data;
  data.id = 1010;
  data.x = 120, data.y = 90, data.w = 700, data.h = 500, data.order = 0, data.spaceId = 1;
  EXPECT_EQ(windowDataHash(data), 0x5e774caa1d6bb025u);
  data.x = -5, data.y = -1, data.w = 10, data.h = 20, data.order = 3, data.spaceId = -1;
  EXPECT_EQ(windowDataHash(data), 0x5e77605284a39f7fu);

  // Another window in the same place is another hash.
  auto another = data;
  another.id = 1020;
  EXPECT_NE(windowDataHash(another), windowDataHash(data));

  // What else a window carries leaves the hash alone.
  auto other = data;
  other.level = 8, other.pid = 99, other.title = "t", other.owner = "o";
  other.nativeSubrole = "AXDialog", other.mainWindow = true, other.missionControl = true;
  other.fullscreen = 1, other.menuBars = 2;
  EXPECT_EQ(windowDataHash(other), windowDataHash(data));
}

TEST(GetVisibleWindowData, ReadsEachOnScreenWindowFrontToBack) {
  SimFixture fixture(editorDesk());
  platform::ScopedPlatform scoped(fixture.platform);
  SubroleCache cache;
  auto poll = read(cache);

  ASSERT_EQ(poll.list.size(), 3u);
  EXPECT_EQ(poll.list[0].first, 1011);
  EXPECT_EQ(poll.list[1].first, 1010);
  EXPECT_EQ(poll.list[2].first, 1020);
  const auto& palette = poll.windows.at(1011);
  EXPECT_EQ(palette.order, 0);
  EXPECT_EQ(std::vector<int32_t>({palette.x, palette.y, palette.w, palette.h}),
            std::vector<int32_t>({10, -20, 200, 300}));
  EXPECT_EQ(palette.level, platform::window_level::kFloating);
  EXPECT_EQ(palette.title, "Palette");
  EXPECT_EQ(palette.owner, "Editor");
  EXPECT_EQ(palette.pid, kEditor);
  EXPECT_EQ(palette.spaceId, 1);
  EXPECT_EQ(palette.nativeSubrole, "AXFloatingWindow");
  EXPECT_FALSE(palette.mainWindow);
  EXPECT_EQ(palette.fullscreen, 0);
  EXPECT_EQ(palette.hash, windowDataHash(palette));
  EXPECT_EQ(poll.list[0].second, palette.hash);

  const auto& notes = poll.windows.at(1010);
  EXPECT_EQ(notes.order, 1);
  EXPECT_TRUE(notes.mainWindow);
  EXPECT_EQ(notes.nativeSubrole, "AXStandardWindow");
  const auto& film = poll.windows.at(1020);
  EXPECT_EQ(film.spaceId, 5);
  EXPECT_EQ(film.fullscreen, 1);
  EXPECT_FALSE(film.missionControl);
  EXPECT_EQ(film.menuBars, 0);
}

TEST(GetVisibleWindowData, LongTitlesAreCutOnACharacterBoundary) {
  auto spec = editorDesk();
  std::string title(125, 'a');
  title += "\xC3\xA9\xC3\xA9";  // two 2-byte characters: the first ends past the buffer
  spec.windows[1].name = title;
  SimFixture fixture(spec);
  platform::ScopedPlatform scoped(fixture.platform);
  SubroleCache cache;
  EXPECT_EQ(read(cache).windows.at(1010).title, std::string(125, 'a'));
}

// Dock windows count towards the Mission Control hint and are never reported; menu bars of the
// window server are counted and reported.
TEST(GetVisibleWindowData, DockAndMenuBarHints) {
  struct Case {
    int dockWindows;
    int menuBars;
    bool missionControl;
    int reportedMenuBars;
  };
  const Case cases[] = {
      {0, 0, false, 0}, {3, 0, false, 0}, {4, 0, true, 0},
      {0, 2, false, 2}, {3, 1, true, 1},  {4, 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.dockWindows << " Dock windows, " << c.menuBars << " menu bars");
    auto spec = editorDesk();
    spec.applications.push_back(application(302, "Dock"));
    spec.applications.push_back(application(88, "Window Server"));
    std::vector<WindowSpec> front;
    for (int i = 0; i < c.dockWindows; ++i) {
      auto dock = window(2000 + i, 302, Rect::make(0, 830, 1440, 70), "Dock");
      dock.spaces = {};
      front.push_back(dock);
    }
    for (int i = 0; i < c.menuBars; ++i) {
      auto bar = window(1 + i, 88, Rect::make(1440.0 * i, 0, 1440, 25), "Menubar");
      bar.level = platform::window_level::kMainMenu;
      bar.spaces = {};
      front.push_back(bar);
    }
    spec.windows.insert(spec.windows.begin(), front.begin(), front.end());
    SimFixture fixture(spec);
    platform::ScopedPlatform scoped(fixture.platform);
    SubroleCache cache;
    auto poll = read(cache);

    ASSERT_EQ(poll.list.size(), 3u + c.menuBars);
    for (const auto& [wid, data] : poll.windows) {
      EXPECT_EQ(data.owner == "Dock", false);
      EXPECT_EQ(data.missionControl, c.missionControl) << wid;
      EXPECT_EQ(data.menuBars, c.reportedMenuBars) << wid;
    }
    // Dock windows take no order number.
    EXPECT_EQ(poll.windows.at(poll.list.front().first).order, 0);
    EXPECT_EQ(poll.windows.at(1020).order, 2 + c.menuBars);
  }
}

// A window whose element cannot be found is asked about on its next six polls; from the seventh
// failure on the failure is kept until the cache is cleared.
TEST(GetVisibleWindowData, SubroleFailuresAreRetriedSixTimesThenKept) {
  for (int failedPolls : {6, 7}) {
    SCOPED_TRACE(testing::Message() << failedPolls << " failed polls");
    SimFixture fixture(editorDesk());
    platform::ScopedPlatform scoped(fixture.platform);
    fixture.desktop->set_trust({false, true, true});
    SubroleCache cache;
    for (int i = 0; i < failedPolls; ++i) {
      auto notes = read(cache).windows.at(1010);
      EXPECT_EQ(notes.nativeSubrole, "AXUnreadableWindow");
      EXPECT_FALSE(notes.mainWindow);
    }
    fixture.desktop->set_trust({true, true, true});
    const bool kept = failedPolls == 7;
    EXPECT_EQ(read(cache).windows.at(1010).nativeSubrole,
              kept ? "AXUnreadableWindow" : "AXStandardWindow");
    cache.clear();
    auto notes = read(cache).windows.at(1010);
    EXPECT_EQ(notes.nativeSubrole, "AXStandardWindow");
    EXPECT_TRUE(notes.mainWindow);
  }
}

TEST(SubroleCache, FailureCountsAndMainFlagsAcrossClear) {
  SubroleCache cache;
  for (int i = 0; i < 6; ++i)
    cache.cacheIfExceedsBreak(7, "AXNone");
  EXPECT_FALSE(cache.subrole(7));
  cache.cacheIfExceedsBreak(7, "AXNone");
  ASSERT_TRUE(cache.subrole(7));
  EXPECT_EQ(*cache.subrole(7), "AXNone");

  cache.storeMainFlag(7, true);
  cache.clear();
  EXPECT_FALSE(cache.subrole(7));
  EXPECT_TRUE(cache.mainFlag(7));  // kept until a new read replaces it
  cache.cacheIfExceedsBreak(7, "AXNone");
  EXPECT_FALSE(cache.subrole(7));  // the count started over
}

std::vector<int32_t> ids(const std::vector<window_monitor_data>& windows) {
  std::vector<int32_t> out;
  for (const auto& w : windows)
    out.push_back(w.id);
  return out;
}

TEST(WindowMonitor, DeliversNewMovedRestackedAndRemovedWindows) {
  SimFixture fixture(editorDesk());
  platform::ScopedPlatform scoped(fixture.platform);
  WindowMonitor monitor;
  std::vector<window_monitor_data> changed, removed;
  auto poll = [&] {
    changed.clear();
    removed.clear();
    monitor.getWindowPositions(changed, removed);
  };

  poll();
  EXPECT_EQ(ids(changed), (std::vector<int32_t>{1011, 1010, 1020}));
  EXPECT_TRUE(removed.empty());
  poll();
  EXPECT_TRUE(changed.empty());
  EXPECT_TRUE(removed.empty());

  fixture.desktop->change_window(1010, [](WindowSpec& w) { w.name = "Renamed"; });
  poll();
  EXPECT_TRUE(changed.empty());

  fixture.desktop->change_window(1010, [](WindowSpec& w) { w.bounds.origin.x += 1; });
  poll();
  EXPECT_EQ(ids(changed), (std::vector<int32_t>{1010}));
  EXPECT_EQ(changed[0].x, 121);

  // Raised above the editor's window (the floating palette stays on top): both change places.
  fixture.desktop->raise_window(1020);
  poll();
  EXPECT_EQ(ids(changed), (std::vector<int32_t>{1020, 1010}));

  fixture.desktop->remove_window(1011);
  poll();
  EXPECT_EQ(ids(removed), (std::vector<int32_t>{1011}));
  EXPECT_EQ(removed[0].title, "Palette");
  EXPECT_EQ(removed[0].order, 0);
  EXPECT_EQ(ids(changed), (std::vector<int32_t>{1020, 1010}));  // each moved up one place
  poll();
  EXPECT_TRUE(removed.empty());

  monitor.reset();
  poll();
  EXPECT_EQ(ids(changed), (std::vector<int32_t>{1020, 1010}));
}

}  // namespace
}  // namespace trellune_native
