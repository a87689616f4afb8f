// How long the tab takes to draw and to follow the pointer.
//
//   FrameLayoutRender/<kind>/<scale>  view, layout and software render of one tab frame
//                                     (kind 0 local shared with Spotlight, 1 remote with URL)
//   PointerToTabMoved                 a hardware move on a desktop-sim server shared with the
//                                     real overlay, until the window list shows the tab at its
//                                     new place (the pointer alternates between two windows)
// A frame must render well under 4 ms; the ratio to that budget is printed after the table.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "gui/layout.h"
#include "gui/render.h"
#include "platform/platform.h"
#include "sharing-tabs/assets/assets.h"
#include "sharing-tabs/tab_process.h"
#include "sharing-tabs/tab_window/components.h"

namespace sharing_tabs {
namespace {

// Argument 0 gives the local mode; any other value gives the remote mode with a name and a URL.
ViewMode kind(int64_t k) {
  if (k == 0) return ViewMode::local({true, true});
  return ViewMode::remote({true, false, "Ann Example", "https://example.com"});
}

void FrameLayoutRender(benchmark::State& state) {
  // The statics load both fonts once per process, outside every timed loop. If either load fails,
  // SkipWithError makes the loop below run no iteration.
  static gui::FontBook fonts;
  static bool loaded = fonts.load(assets::font_ibm_plex_sans_medium()).ok() &&
                       fonts.load(assets::font_ibm_plex_sans_bold()).ok();
  if (!loaded) state.SkipWithError("fonts");
  const ViewMode mode = kind(state.range(0));
  const double scale = static_cast<double>(state.range(1));
  UserColor colors;
  colors.color_id = 2;
  // The width comes from the mode's tab width and the height is 40. The scale is passed separately
  // to render.
  const gui::Size size{static_cast<float>(tab_width_unit(mode)), 40};
  for (auto _ : state) {
    gui::Element tree = components::render_tab(mode, colors, Placement::Inside, false);
    gui::LayoutNode laid = gui::layout(tree, size, fonts);
    auto pixels = gui::render(laid, size, scale, fonts, {});
    // Keeps the rendered pixels from being optimized away.
    benchmark::DoNotOptimize(pixels.argb.data());
  }
}
// Gives four runs, kinds 0 and 1 times scales 1 and 2, named like FrameLayoutRender/1/2.
BENCHMARK(FrameLayoutRender)->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMicrosecond);

// A line-protocol call to the desktop-sim server, as the desktop-sim command makes it.
class DesktopConnection {
 public:
  // snprintf truncates the path to fit sun_path. If socket fails, connect on the bad descriptor
  // fails too and ok_ stays false.
  explicit DesktopConnection(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~DesktopConnection() { ::close(fd_); }
  bool ok() const { return ok_; }
  // Writes one request line with id 1, then reads byte by byte until a newline, EOF or an error.
  // The call therefore returns only after the server has answered, without parsing the reply.
  void move(double x, double y) {
    std::string line = "{\"id\":1,\"method\":\"desktop.move\",\"params\":{\"to\":[" +
                       std::to_string(x) + "," + std::to_string(y) + "]}}\n";
    (void)!::write(fd_, line.data(), line.size());
    char c = 0;
    while (::read(fd_, &c, 1) == 1 && c != '\n') {
    }
  }

 private:
  int fd_;
  bool ok_ = false;
};

// Finds the on-screen window named "Trellune Tab" and returns the origin of its bounds. Returns
// nullopt when the list fails, no such window exists or its bounds cannot be read.
std::optional<std::pair<double, double>> tab_origin() {
  auto list = platform::window_server().cg_window_list_copy_window_info(
      platform::window_list_option::kOnScreenOnly, 0);
  for (const auto& d : list.value_or(std::vector<platform::Dictionary>{})) {
    if (platform::get_string(d, platform::window_key::kName) != "Trellune Tab") continue;
    auto bounds = platform::find(d, platform::window_key::kBounds);
    if (auto r = bounds ? platform::rect_from_dictionary(*bounds) : std::nullopt)
      return std::pair{r->x(), r->y()};
  }
  return std::nullopt;
}

std::string window_json(uint32_t wid, double x, double y, double w, double h) {
  return "{\"wid\":" + std::to_string(wid) +
         ",\"title\":\"w\",\"owner\":\"app\",\"level\":0,\"pid\":1,\"visible\":true,\"bounds_x\":" +
         std::to_string(x) + ",\"bounds_y\":" + std::to_string(y) +
         ",\"bounds_w\":" + std::to_string(w) + ",\"bounds_h\":" + std::to_string(h) + "}";
}

void PointerToTabMoved(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The directory is named per process id, so concurrent runs do not share a socket.
  const fs::path dir = fs::temp_directory_path() / ("tab-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string socket = (dir / "desk.sock").string();
  auto server = ChildProcess::spawn(
      DESKTOP_SIM_BIN, {"serve", "--scene", SCENES_DIR "/plain-desk.json", "--socket", socket});
  // Waits up to 500 × 10 ms = 5 s for the server's socket. If the socket never appears, the
  // connection below fails and the run is skipped.
  for (int i = 0; i < 500 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::setenv("TRELLUNE_DESKTOP", socket.c_str(), 1);
  // TRELLUNE_DESKTOP was just set, so the overlay child started here reaches this server.
  TabProcessBuilder builder;
  builder.program = SHARING_TAB_BIN;
  auto overlay = builder.build();
  DesktopConnection desktop(socket);
  if (!server.ok() || !overlay.ok() || !desktop.ok()) {
    state.SkipWithError("could not start the desktop and the overlay");
    return;
  }
  auto send = [&](TabCommand c) { (void)overlay->request_sender.send({std::move(c)}); };
  send({TabCommand::Show{true, true, false}});
  send({TabCommand::SetShareableWindowsJson{"[" + window_json(1010, 120, 90, 700, 500) + "," +
                                            window_json(1020, 300, 60, 1000, 700) + "]"}});
  // Two places: above window 1010 and below window 1020.
  const std::pair<double, double> points[] = {{200, 300}, {1000, 500}};
  // Expected tab origins, x + 25 and a vertical offset from each window. Window 1010 at (120, 90)
  // gives (145, 50), which is 40 above its top. Window 1020 at (300, 60) with height 700 gives
  // (325, 760), its bottom edge.
  const std::pair<double, double> tabs[] = {{145, 50}, {325, 760}};
  int next = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    desktop.move(points[next].first, points[next].second);
    const auto deadline = start + std::chrono::seconds(5);
    // Busy-polls the window list. A round that reaches the 5 s deadline is recorded as about 5 s,
    // not skipped.
    while (tab_origin() != tabs[next] && std::chrono::steady_clock::now() < deadline) {
    }
    // Only the interval from the move to the tab's arrival is reported, because of UseManualTime.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    next = 1 - next;
  }
  (void)overlay->request_sender.send({TabProcessRequest::Exit{}});
  (void)overlay->wait_timeout(std::chrono::seconds(3));
  // Replaces the held server handle with an error value before the directory is removed.
  server = trellune_shared::make_error("stopped");
  fs::remove_all(dir);
}
BENCHMARK(PointerToTabMoved)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  // These runs are in microseconds, so us / 4000 is the share of the 4 ms budget: 1200 us gives
  // 0.300.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs)
      if (run.benchmark_name().starts_with("FrameLayoutRender"))
        frames_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
  }
  // Printed after the console table is finished.
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, us] : frames_)
      std::printf("%s: %.3f of the 4 ms frame budget\n", name.c_str(), us / 4000.0);
  }

 private:
  std::vector<std::pair<std::string, double>> frames_;
};

}  // namespace
}  // namespace sharing_tabs

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sharing_tabs::BudgetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
