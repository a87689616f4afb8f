// One desktop-sim server shared by several processes: window lists, taps, routing of hardware
// input, screenshots and a server that outlives misbehaving clients.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/client/client_platform.h"
#include "platform/client/wire.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_platform.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A child process with its stdin and stdout on pipes; killed and reaped when dropped.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (const auto& e : env)
        putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (auto& a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // The next line the child prints; empty when it closed its output.
  std::string read_line() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  std::string ask(const std::string& line) {
    send(line);
    return read_line();
  }
  // Ends the child with `signal` (or by closing stdin when 0) and answers its exit status.
  int finish(int signal = 0) {
    if (signal) {
      kill(pid_, signal);
    } else {
      close(in_);
      in_ = -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

int connect_raw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class SharedDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/desktop-sim-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    socket_ = dir_ + "/desktop.sock";
    std::vector<std::string> argv{
        DESKTOP_SIM_BIN, "serve", "--scene", std::string(TRELLUNE_SCENES_DIR) + "/plain-desk.json",
        "--socket",      socket_};
    argv.insert(argv.end(), serve_options_.begin(), serve_options_.end());
    server_ = std::make_unique<Child>(argv);
    ASSERT_EQ(server_->read_line(), "serving " + socket_);  // listening from here on
  }
  void TearDown() override {
    // The server ends in order on SIGTERM; under the sanitizers a leak makes it exit non-zero.
    int status = server_->finish(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "server status " << status;
    server_.reset();
    fs::remove_all(dir_);
  }

  std::unique_ptr<Child> client() {
    return std::make_unique<Child>(std::vector<std::string>{DESKTOP_SIM_TEST_CLIENT},
                                   std::vector<std::string>{"TRELLUNE_DESKTOP=" + socket_});
  }
  // Runs the command line against the server and answers its exit status.
  int cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv{DESKTOP_SIM_BIN, "--socket", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv);
    return c.finish();
  }
  // Runs the command line and answers its first line of output and its exit status.
  std::pair<std::string, int> cli_output(const std::vector<std::string>& args) {
    std::vector<std::string> argv{DESKTOP_SIM_BIN, "--socket", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv);
    std::string line = c.read_line();
    return {line, c.finish()};
  }
  // One request on a fresh raw connection.
  json request(int fd, const json& message) {
    EXPECT_TRUE(platform::wire::write_line(fd, message.dump()));
    platform::wire::LineReader reader(fd, 64 << 20);
    std::string line;
    EXPECT_EQ(reader.next(line), platform::wire::LineReader::Status::Line);
    return json::parse(line);
  }
  json call(const std::string& method, json params = json::object()) {
    int fd = connect_raw(socket_);
    json answer = request(fd, {{"id", 1}, {"method", method}, {"params", params}});
    close(fd);
    return answer;
  }

  std::vector<std::string> serve_options_;
  std::string dir_;
  std::string socket_;
  std::unique_ptr<Child> server_;
};

TEST_F(SharedDesktop, WindowOfOneProcessIsListedInAnotherWithItsOwnerAndGoesWithIt) {
  auto a = client();
  auto b = client();
  std::string made = a->ask("window 100 100 300 200 Shared");
  ASSERT_EQ(made.rfind("window ", 0), 0u) << made;
  std::string id = made.substr(7);
  std::string entry = id + ":" + std::to_string(a->pid());
  EXPECT_NE(b->ask("list").find(" " + entry), std::string::npos);

  json described =
      call("cg_window_list_create_description_from_array", {{"windows", {std::stoul(id)}}});
  ASSERT_EQ(described["result"].size(), 1u);
  // The executable's whole name, as the window server names an application: not the kernel's
  // process name, which is cut to 15 bytes ("desktop_sim_tes").
  EXPECT_EQ(described["result"][0]["kCGWindowOwnerName"], "desktop_sim_test_client");
  EXPECT_EQ(described["result"][0]["kCGWindowName"], "Shared");

  a->finish();
  // The server hears of the exit on its own thread; ask until the window has gone.
  bool gone = false;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !gone && std::chrono::steady_clock::now() < deadline;)
    gone = b->ask("list").find(" " + entry) == std::string::npos;
  EXPECT_TRUE(gone);
}

TEST_F(SharedDesktop, TapSeesHardwareClickOfAnotherProcessAndOnlyTypesInItsMask) {
  auto a = client();
  const uint64_t mouse_mask = (1 << 1) | (1 << 2);  // left down, left up
  ASSERT_EQ(a->ask("tap " + std::to_string(mouse_mask)).rfind("tap ", 0), 0u);
  // A key first: a tap that took it would print it before the click.
  ASSERT_EQ(cli({"key", "0", "--characters", "a"}), 0);
  ASSERT_EQ(cli({"click", "400", "300"}), 0);
  EXPECT_EQ(a->read_line(), "event 1 400 300 0");
  EXPECT_EQ(a->read_line(), "event 2 400 300 0");

  // A posted click reaches the tap marked with its source's user data.
  auto b = client();
  ASSERT_EQ(b->ask("post 500 320 77"), "posted");
  EXPECT_EQ(a->read_line(), "event 1 500 320 77");
  EXPECT_EQ(a->read_line(), "event 2 500 320 77");
}

TEST_F(SharedDesktop, TapDisabledNoticeReachesTheTappingProcess) {
  auto a = client();
  std::string tap = a->ask("tap 2").substr(4);
  ASSERT_EQ(cli({"disable-tap", tap, "--timeout"}), 0);
  EXPECT_EQ(a->read_line().rfind("event 4294967294 ", 0), 0u);
  // Disabled now: a click is not seen, the next notice is.
  ASSERT_EQ(cli({"click", "10", "500"}), 0);
  ASSERT_EQ(cli({"disable-tap", tap}), 0);
  EXPECT_EQ(a->read_line().rfind("event 4294967295 ", 0), 0u);
}

TEST_F(SharedDesktop, ClickInsideInputRegionReachesTheWindowOutsideItTheWindowBelow) {
  auto a = client();
  std::string id = a->ask("window 200 200 400 300 Box").substr(7);
  ASSERT_EQ(a->ask("region " + id + " 0 0 400 30"), "region");
  ASSERT_EQ(cli({"click", "250", "210"}), 0);
  EXPECT_EQ(a->ask("poll"), "app 1 " + id + " 50 290");  // from the window's bottom-left
  EXPECT_EQ(a->ask("poll"), "app 2 " + id + " 50 290");
  ASSERT_EQ(cli({"click", "250", "400"}), 0);
  EXPECT_EQ(a->ask("poll"), "none");
  json log = call("desktop.posted_events")["result"]["events"];
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[1]["window_under_pointer"], std::stoul(id));
  EXPECT_EQ(log[3]["window_under_pointer"], 1010);  // TextEdit's window lies below
}

TEST_F(SharedDesktop, ScreenshotShowsSceneWindowsWhereTheSceneSaysAndThePointer) {
  std::string png = dir_ + "/shot.png";
  ASSERT_EQ(cli({"move", "20", "600"}), 0);
  ASSERT_EQ(cli({"screenshot", png}), 0);
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 1440);
  EXPECT_EQ(cairo_image_surface_get_height(image), 900);
  auto pixel = [&](int x, int y) {
    auto* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(700, 95), 0xD9D9D9u);   // Notes.txt's title bar (120,90 .. 820,112)
  EXPECT_EQ(pixel(1290, 70), 0xD9D9D9u);  // Start - Docs's title bar (300,60 .. 1300,82)
  EXPECT_NE(pixel(1310, 70), 0xD9D9D9u);  // and not beyond it
  EXPECT_EQ(pixel(21, 606), 0x000000u);   // the pointer's black body at 20,600
  cairo_surface_destroy(image);
}

TEST_F(SharedDesktop, ServerOutlivesMalformedOversizedAndKilledClients) {
  int fd = connect_raw(socket_);
  ASSERT_GE(fd, 0);
  json bad = request(fd, json::parse("{\"id\":1}"));
  EXPECT_TRUE(bad.contains("error"));
  ASSERT_TRUE(platform::wire::write_line(fd, "{not json"));
  platform::wire::LineReader reader(fd);
  std::string line;
  ASSERT_EQ(reader.next(line), platform::wire::LineReader::Status::Line);
  EXPECT_NE(json::parse(line)["error"].get<std::string>().find("malformed"), std::string::npos);
  // Ten megabytes in one line: refused, and the connection still answers.
  ASSERT_TRUE(platform::wire::write_line(fd, std::string(10 << 20, 'x')));
  ASSERT_EQ(reader.next(line), platform::wire::LineReader::Status::Line);
  EXPECT_NE(json::parse(line)["error"].get<std::string>().find("longer than"), std::string::npos);
  ASSERT_TRUE(platform::wire::write_line(fd, R"({"id":7,"method":"cg_main_display_id"})"));
  ASSERT_EQ(reader.next(line), platform::wire::LineReader::Status::Line);
  EXPECT_EQ(json::parse(line)["result"], 1);
  close(fd);

  // A client killed halfway through a request.
  auto a = client();
  a->ask("window 10 40 50 50 Doomed");
  EXPECT_EQ(a->finish(SIGKILL) & 0x7f, SIGKILL);
  int half = connect_raw(socket_);
  ASSERT_TRUE(platform::wire::write_line(half, R"({"id":1,"method":"hello"})"));
  std::string partial = R"({"id":2,"method":"cg_window_list_cre)";
  ASSERT_EQ(write(half, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
  close(half);

  json answer = call("cg_main_display_id");
  EXPECT_EQ(answer["result"], 1);
}

// The client backend answers exactly what the in-process desktop answers for the same scene.
TEST_F(SharedDesktop, ClientBackendAnswersAsTheInProcessDesktop) {
  using namespace platform;
  auto spec = sim::load_scene_file(std::string(TRELLUNE_SCENES_DIR) + "/plain-desk.json");
  ASSERT_TRUE(spec);
  auto local = std::make_shared<sim::SimPlatform>(*sim::Desktop::create(*spec), getpid(), "me");
  auto connected = client::ClientPlatform::connect(socket_);
  ASSERT_TRUE(connected) << connected.error_message();
  Platform& remote = **connected;
  Platform& here = *local;

  for (uint32_t options :
       {window_list_option::kAll,
        window_list_option::kOnScreenOnly | window_list_option::kExcludeDesktopElements}) {
    EXPECT_EQ(remote.window_server().cg_window_list_copy_window_info(options, 0),
              here.window_server().cg_window_list_copy_window_info(options, 0));
  }
  auto& rws = remote.window_server();
  auto& hws = here.window_server();
  EXPECT_EQ(rws.cg_display_bounds(1), hws.cg_display_bounds(1));
  EXPECT_EQ(rws.cg_get_displays_with_point({5000, 5000}, 4).code(),
            hws.cg_get_displays_with_point({5000, 5000}, 4).code());
  EXPECT_EQ(rws.cgs_get_window_bounds(rws.cgs_main_connection_id(), 1010).value(),
            hws.cgs_get_window_bounds(hws.cgs_main_connection_id(), 1010).value());
  EXPECT_EQ(rws.cgs_get_window_level(rws.cgs_main_connection_id(), 99).code(),
            hws.cgs_get_window_level(hws.cgs_main_connection_id(), 99).code());
  auto rtitle = rws.cgs_copy_window_property(rws.cgs_main_connection_id(), 1010, "kCGSWindowTitle");
  auto htitle = hws.cgs_copy_window_property(hws.cgs_main_connection_id(), 1010, "kCGSWindowTitle");
  ASSERT_TRUE(rtitle && htitle);
  EXPECT_EQ(rtitle.value(), htitle.value());
  EXPECT_EQ(rws.cgs_copy_window_property(0, 1010, "kCGSWindowTitle").code(),
            hws.cgs_copy_window_property(0, 1010, "kCGSWindowTitle").code());
  auto query = rws.sls_window_query_windows(rws.cgs_main_connection_id(), {1010, 1020, 77}, 0);
  ASSERT_TRUE(query);
  ASSERT_EQ(query->windows.size(), 2u);
  EXPECT_EQ(query->windows[1].pid, 320);
  EXPECT_EQ(rws.sls_window_query_windows(0, {1010}, 0).has_value(),
            hws.sls_window_query_windows(0, {1010}, 0).has_value());

  auto app = AxElement{320, 0};
  EXPECT_EQ(remote.accessibility().ax_ui_element_copy_attribute_value(app, "AXWindows").value(),
            here.accessibility().ax_ui_element_copy_attribute_value(app, "AXWindows").value());
  EXPECT_EQ(remote.accessibility().ax_ui_element_copy_attribute_value(app, "AXNoSuch").code(),
            here.accessibility().ax_ui_element_copy_attribute_value(app, "AXNoSuch").code());

  auto rs = remote.appkit().ns_screen_screens();
  auto hs = here.appkit().ns_screen_screens();
  ASSERT_EQ(rs.size(), hs.size());
  EXPECT_EQ(rs[0].frame, hs[0].frame);
  EXPECT_EQ(rs[0].visible_frame, hs[0].visible_frame);
  EXPECT_EQ(rs[0].device_description, hs[0].device_description);

  auto apps = remote.workspace().ns_workspace_running_applications();
  EXPECT_EQ(apps.size(), here.workspace().ns_workspace_running_applications().size());

  // Events keep every field, integer or double, through the wire.
  auto source = remote.events().cg_event_source_create(event_source_state::kHIDSystem);
  ASSERT_TRUE(source);
  remote.events().cg_event_source_set_user_data(*source, -5);
  auto e = remote.events().cg_event_create_mouse_event(&*source, event_type::kLeftMouseDown,
                                                       {12.5, 40}, 0);
  ASSERT_TRUE(e);
  e->set_double_field(EventField::kCGMouseEventPressure, 0.75);
  Event back = wire::event_from(wire::to_json(*e));
  EXPECT_EQ(back.fields, e->fields);
  EXPECT_EQ(back.location, (Point{12.5, 40}));
  EXPECT_EQ(back.integer_field(EventField::kCGEventSourceUserData), -5);

  // Pixels go and come back word for word.
  PixelBuffer pixels{2, 1, {0xFF102030u, 0x80000000u}};
  PixelBuffer round = wire::pixels_from(wire::to_json(pixels));
  EXPECT_EQ(round.argb, pixels.argb);
  EXPECT_THROW(wire::pixels_from(json{{"width", 3}, {"height", 1}, {"argb", "AAAA"}}),
               std::invalid_argument);
}

}  // namespace

namespace {

constexpr const char* kText = "public.utf8-plain-text";

std::string b64(const std::string& s) {
  return platform::wire::base64_encode(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// A connection speaking the protocol by hand: answers by id, pushes kept in arrival order.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) : fd_(connect_raw(path)), reader_(fd_) {}
  ~RawConnection() { close(fd_); }
  void send(int64_t id, const std::string& method, const json& params) {
    ASSERT_TRUE(platform::wire::write_line(
        fd_, json{{"id", id}, {"method", method}, {"params", params}}.dump()));
  }
  json answer(int64_t id) {
    for (;;) {
      json message = next();
      if (message.is_null() || message.value("id", json()) == id) return message;
    }
  }
  json call(int64_t id, const std::string& method, const json& params = json::object()) {
    send(id, method, params);
    return answer(id);
  }
  json push() {
    if (!pushes_.empty()) {
      json p = pushes_.front();
      pushes_.erase(pushes_.begin());
      return p;
    }
    waiting_push_ = true;
    json p = next();
    waiting_push_ = false;
    return p;
  }

 private:
  // The next line; pushes met while waiting for an answer are kept for push().
  json next() {
    std::string line;
    while (reader_.next(line) == platform::wire::LineReader::Status::Line) {
      json message = json::parse(line);
      if (!message.contains("push") || waiting_push_) return message;
      pushes_.push_back(message);
    }
    return nullptr;
  }
  int fd_;
  platform::wire::LineReader reader_;
  std::vector<json> pushes_;
  bool waiting_push_ = false;
};

}  // namespace

TEST_F(SharedDesktop, ProviderOfOneProcessAnswersAnotherOnItsMainThreadAndHearsFinishedOnce) {
  auto owner = client();
  ASSERT_EQ(owner->ask(std::string("offer hello ") + kText + " public.html"), "offered");
  owner->send("pump");
  EXPECT_EQ(cli_output({"pasteboard"}), std::make_pair(std::string("hello"), 0));
  // Every type of every item, read as a copy of the pasteboard is taken.
  json items = call("ns_pasteboard_pasteboard_items")["result"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["types"], json({kText, "public.html"}));
  EXPECT_EQ(items[0]["data"], json({{kText, b64("hello")}, {"public.html", b64("hello")}}));
  for (const char* line : {"provided public.utf8-plain-text", "provided public.utf8-plain-text",
                           "provided public.html", "finished hello"})
    EXPECT_EQ(owner->read_line(), line);

  // Replacing the contents later sends the finished provider nothing more: the next notice the
  // process hears is the one for its second provider.
  ASSERT_EQ(owner->ask(std::string("offer second ") + kText), "offered");
  ASSERT_EQ(cli({"pasteboard", "--set", "other"}), 0);
  owner->send("pump");
  EXPECT_EQ(owner->read_line(), "finished second");
  EXPECT_EQ(cli_output({"pasteboard"}), std::make_pair(std::string("other"), 0));
}

TEST_F(SharedDesktop, ProviderOfTheReadingProcessAnswersAtOnceOnItsMainThread) {
  auto owner = client();
  ASSERT_EQ(owner->ask(std::string("offer mine ") + kText), "offered");
  owner->send(std::string("read ") + kText);
  EXPECT_EQ(owner->read_line(), "provided public.utf8-plain-text");
  EXPECT_EQ(owner->read_line(), "read mine");
  owner->send("pump");
  EXPECT_EQ(owner->read_line(), "finished mine");
}

TEST_F(SharedDesktop, ClearingBeforeAnyReadTellsTheOwnerFinished) {
  auto owner = client();
  ASSERT_EQ(owner->ask(std::string("offer unread ") + kText), "offered");
  ASSERT_EQ(cli({"pasteboard", "--set", "copied elsewhere"}), 0);
  owner->send("pump");
  EXPECT_EQ(owner->read_line(), "finished unread");
  EXPECT_EQ(cli_output({"pasteboard"}), std::make_pair(std::string("copied elsewhere"), 0));
}

TEST_F(SharedDesktop, OwnerThatGoesTakesItsPromisedTypes) {
  auto owner = client();
  ASSERT_EQ(owner->ask(std::string("offer bye ") + kText), "offered");
  owner->send("pump");
  ASSERT_EQ(call("ns_pasteboard_pasteboard_items")["result"],
            json::array({{{"types", {kText}}, {"data", {{kText, b64("bye")}}}}}));
  EXPECT_EQ(owner->read_line(), "provided public.utf8-plain-text");
  EXPECT_EQ(owner->read_line(), "finished bye");
  owner->finish();
  // The server hears of the exit on its own thread; ask until the item has gone.
  json items;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    items = call("ns_pasteboard_pasteboard_items")["result"];
    if (items.empty()) break;
  }
  EXPECT_EQ(items, json::array());
  EXPECT_EQ(cli_output({"pasteboard"}).second, 1 << 8);  // no text: exit status 1
}

// The protocol as a process speaks it: only the connection that wrote the provider item can
// answer its requests, once; the proxy's end is announced.
TEST_F(SharedDesktop, OnlyTheOwningConnectionAnswersAProviderRequest) {
  RawConnection owner(socket_), reader(socket_), other(socket_);
  ASSERT_TRUE(owner.call(1, "ns_pasteboard_clear_contents").contains("result"));
  json item = {{"data", json::object()}, {"provided_types", {kText}}, {"provider", 7}};
  ASSERT_EQ(owner.call(2, "ns_pasteboard_write_objects", {{"items", {item}}})["result"], true);

  reader.send(1, "ns_pasteboard_data_for_type", {{"type", kText}});
  json request = owner.push();
  ASSERT_EQ(request["push"], "pasteboard_provide");
  EXPECT_EQ(request["provider"], 7);
  EXPECT_EQ(request["type"], kText);
  json forged = {{"request", request["request"]}, {"data", b64("forged")}};
  EXPECT_EQ(other.call(1, "pasteboard_provider_answer", forged)["result"], false);
  json real = {{"request", request["request"]}, {"data", b64("real")}};
  EXPECT_EQ(owner.call(3, "pasteboard_provider_answer", real)["result"], true);
  EXPECT_EQ(reader.answer(1)["result"], b64("real"));
  EXPECT_EQ(owner.call(4, "pasteboard_provider_answer", real)["result"], false);  // settled

  EXPECT_EQ(owner.push(), json({{"push", "pasteboard_finished"}, {"provider", 7}}));
  ASSERT_TRUE(other.call(2, "ns_pasteboard_clear_contents").contains("result"));
  EXPECT_EQ(owner.push(), json({{"push", "pasteboard_provider_release"}, {"provider", 7}}));
}

class SharedDesktopShortProviderWait : public SharedDesktop {
 protected:
  void SetUp() override {
    serve_options_ = {"--provider-timeout", "0.2"};
    SharedDesktop::SetUp();
  }
};

TEST_F(SharedDesktopShortProviderWait, OwnerThatNeverPumpsCostsTheReaderABoundedWaitAndNoData) {
  auto owner = client();
  ASSERT_EQ(owner->ask(std::string("offer late ") + kText), "offered");
  auto [line, status] = cli_output({"pasteboard"});
  EXPECT_EQ(line, "");
  EXPECT_EQ(status, 1 << 8);
  // The late answer goes nowhere; the type counts as asked, so the provider is finished.
  owner->send("pump");
  EXPECT_EQ(owner->read_line(), "provided public.utf8-plain-text");
  EXPECT_EQ(owner->read_line(), "finished late");
}
