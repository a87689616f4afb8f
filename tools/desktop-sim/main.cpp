// desktop-sim: serves one simulated desktop to many processes, and drives it as the local user.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/client/wire.h"
#include "platform/pasteboard.h"
#include "platform/sim/scene.h"
#include "platform/x11/screen_capture.h"
#include "server.h"

namespace {

using nlohmann::json;
namespace wire = platform::wire;
using namespace platform;

// Prints the message to standard error with the tool's prefix and returns 1, so callers can end
// with `return fail(...)` as the exit status.
int fail(const std::string& message) {
  std::cerr << "desktop-sim: " << message << "\n";
  return 1;
}

// A plain request/answer client for the command line.
class Client {
 public:
  // Opens a Unix stream socket to `path`; on failure it fills `error`, closes the socket and
  // returns nothing, leaving the caller to report it.
  static std::optional<Client> connect(const std::string& path, std::string& error) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zero-filled, so a path shorter than sun_path keeps its terminating NUL; one
    // that fills it would not.
    if (path.size() >= sizeof addr.sun_path) {
      error = "socket path too long";
      ::close(fd);
      return std::nullopt;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      error = "cannot connect to " + path + ": " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    return Client(fd);
  }
  // The moved-from client gets fd -1 so its destructor does not close the shared socket. The new
  // reader starts empty, which holds because connect moves the client before any call has read.
  // The 256 MiB limit lets one answer line carry large results such as a base64 screenshot.
  Client(Client&& o) noexcept : fd_(o.fd_), reader_(o.fd_, 256 * 1024 * 1024) { o.fd_ = -1; }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The result, or an error text.
  trellune_shared::Result<json> call(const std::string& method, json params = json::object()) {
    // Ids start at 1 and rise by one per call, so each answer can be matched to the latest
    // request.
    json request = {{"id", ++next_id_}, {"method", method}, {"params", std::move(params)}};
    if (!wire::write_line(fd_, request.dump())) return trellune_shared::make_error("server gone");
    std::string line;
    for (;;) {
      if (reader_.next(line) != wire::LineReader::Status::Line)
        return trellune_shared::make_error("server gone");
      json answer = json::parse(line, nullptr, false);
      // Unparsable lines, lines without an id (such as the server's pushes) and answers to other
      // ids are skipped rather than treated as errors.
      if (answer.is_discarded() || !answer.contains("id") || answer["id"] != next_id_) continue;
      if (answer.contains("error"))
        return trellune_shared::make_error(answer["error"].get<std::string>());
      // An answer holding neither error nor result yields null here.
      return answer["result"];
    }
  }

 private:
  explicit Client(int fd) : fd_(fd), reader_(fd, 256 * 1024 * 1024) {}
  int fd_;
  wire::LineReader reader_;
  int64_t next_id_ = 0;
};

// left maps to 0, right to 1, other to 2; any unknown name falls back to 0.
uint32_t button_number(const std::string& name) {
  return name == "right" ? 1 : name == "other" ? 2 : 0;
}

// Each recognised name ORs in its flag and unknown names are ignored, so {"cmd", "shift"} gives
// kCommand | kShift and repeating a name changes nothing.
uint64_t modifier_flags(const std::vector<std::string>& names) {
  uint64_t flags = 0;
  for (const auto& n : names) {
    if (n == "shift") flags |= event_flags::kShift;
    if (n == "control" || n == "ctrl") flags |= event_flags::kControl;
    if (n == "option" || n == "alt") flags |= event_flags::kAlternate;
    if (n == "command" || n == "cmd") flags |= event_flags::kCommand;
    if (n == "fn") flags |= event_flags::kSecondaryFn;
    if (n == "capslock") flags |= event_flags::kAlphaShift;
  }
  return flags;
}

// The same characters are stored with and without modifiers, so the event reports the given text
// whatever flags it carries.
Event key(bool down, uint16_t keycode, uint64_t flags, const std::string& characters) {
  Event e;
  e.type = down ? event_type::kKeyDown : event_type::kKeyUp;
  e.flags = flags;
  e.set_integer_field(EventField::kCGKeyboardEventKeycode, keycode);
  e.characters = characters;
  e.characters_ignoring_modifiers = characters;
  return e;
}

// "key=value" pairs: numbers and true/false as JSON, everything else as text; spaces=1,2 a list.
trellune_shared::Result<json> window_changes(const std::vector<std::string>& pairs) {
  json changes = json::object();
  for (const auto& pair : pairs) {
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0)
      return trellune_shared::make_error("expected key=value, got " + pair);
    std::string k = pair.substr(0, eq), v = pair.substr(eq + 1);
    if (k == "spaces") {
      json list = json::array();
      size_t start = 0;
      // "spaces=" gives an empty list and a trailing comma ends the list ("1," gives [1]), but an
      // empty item between commas ("1,,2") or a non-digit tail ("2a") is an error.
      while (start < v.size()) {
        size_t comma = v.find(',', start);
        std::string item =
            v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        unsigned long long n = std::strtoull(item.c_str(), &end, 10);
        if (item.empty() || *end)
          return trellune_shared::make_error("spaces: not a number: " + item);
        list.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      changes[k] = list;
      continue;
    }
    // Only numbers, booleans and arrays keep their JSON form; a JSON string, object or null and
    // any unparsable value is stored as the raw text, so "title=null" sets the text "null".
    json parsed = json::parse(v, nullptr, false);
    changes[k] =
        (!parsed.is_discarded() && (parsed.is_number() || parsed.is_boolean() || parsed.is_array()))
            ? parsed
            : json(v);
  }
  return changes;
}

// The stream's failure state is sticky, so the single check after writing covers both a file that
// could not be opened and a write that failed.
int write_png(const std::vector<uint8_t>& png, const std::string& out) {
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!file) return fail("cannot write " + out);
  return 0;
}

// The X screen of `display` (empty: $DISPLAY) with the pointer drawn, as PNG.
int write_x11_screenshot(const std::string& display, const std::string& out) {
  auto png = platform::x11::screenshot_png(display);
  if (!png) return fail(png.error_message());
  return write_png(*png, out);
}

// Loads the scene file, or the default desktop when none is given, and serves it until SIGINT or
// SIGTERM; then it tears down the server before releasing drawing caches.
int serve(const std::string& scene, const std::string& socket, double provider_timeout) {
  auto spec = scene.empty() ? trellune_shared::Result<sim::DesktopSpec>(sim::default_desktop_spec())
                            : sim::load_scene_file(scene);
  if (!spec) return fail(spec.error_message());
  auto desktop = sim::Desktop::create(std::move(*spec));
  if (!desktop) return fail(desktop.error_message());
  // SIGINT / SIGTERM end the server in order; a signal thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask is set before Server::start so every thread it spawns inherits it; the signals then
  // reach only the waiter's sigwait instead of ending the process through the default action.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  auto server = desktop_sim::Server::start(std::move(*desktop), socket);
  if (!server) return fail(server.error_message());
  (*server)->set_provider_timeout(std::chrono::milliseconds(std::llround(provider_timeout * 1000)));
  // The waiter holds a raw server pointer; it stays valid because the thread is joined before the
  // server is reset.
  std::thread waiter([&signals, s = server->get()] {
    int sig = 0;
    sigwait(&signals, &sig);
    s->stop();
  });
  // Printed only after Server::start has bound and listened, so a script that waits for this line
  // can connect at once; endl flushes it.
  std::cout << "serving " << socket << std::endl;
  (*server)->run();
  // run may return without a signal, leaving the waiter blocked in sigwait; sending it SIGTERM
  // wakes it, and its stop call is then a repeat that returns at once.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  // Destroying the server joins its threads and removes the socket file; the caches are released
  // only afterwards, when nothing can still be drawing.
  server->reset();
  desktop_sim::release_drawing_caches();
  return 0;
}

}  // namespace

// Exactly one subcommand is required, so the option variables below are shared between subcommands
// and only the parsed one's values matter; each branch returns the process's exit status.
int main(int argc, char** argv) {
  CLI::App app{"desktop-sim: one simulated desktop for many processes"};
  app.require_subcommand(1);
  std::string socket;
  // $TRELLUNE_DESKTOP only pre-fills the path; a --socket given on the command line overwrites it.
  if (const char* env = std::getenv("TRELLUNE_DESKTOP")) socket = env;
  app.add_option("--socket", socket, "the server's socket (default: $TRELLUNE_DESKTOP)");

  std::string scene;
  auto* serve_cmd = app.add_subcommand("serve", "serve a scene");
  serve_cmd->add_option("--scene", scene, "scene file (default: the default desktop)");
  // serve marks its own --socket as required, so the environment value alone does not start a
  // server.
  serve_cmd->add_option("--socket", socket, "socket path")->required();
  double provider_timeout = 2;
  serve_cmd
      ->add_option("--provider-timeout", provider_timeout,
                   "seconds a read waits for another process's pasteboard provider")
      ->check(CLI::Range(0.0, 3600.0));

  double x = 0, y = 0, x2 = 0, y2 = 0;
  int clicks = 1, steps = 8;
  std::string button = "left";
  auto* move_cmd = app.add_subcommand("move", "move the pointer");
  move_cmd->add_option("x", x)->required();
  move_cmd->add_option("y", y)->required();
  auto* click_cmd = app.add_subcommand("click", "press and release a button");
  click_cmd->add_option("x", x)->required();
  click_cmd->add_option("y", y)->required();
  click_cmd->add_option("--count", clicks, "click count")->check(CLI::Range(1, 3));
  click_cmd->add_option("--button", button)->check(CLI::IsMember({"left", "right", "other"}));
  std::string phase = "click";
  auto* press_cmd = app.add_subcommand("press", "press a button");
  press_cmd->add_option("x", x)->required();
  press_cmd->add_option("y", y)->required();
  press_cmd->add_option("--button", button)->check(CLI::IsMember({"left", "right", "other"}));
  auto* release_cmd = app.add_subcommand("release", "release a button");
  release_cmd->add_option("x", x)->required();
  release_cmd->add_option("y", y)->required();
  release_cmd->add_option("--button", button)->check(CLI::IsMember({"left", "right", "other"}));
  auto* drag_cmd = app.add_subcommand("drag", "press, drag and release");
  drag_cmd->add_option("x1", x)->required();
  drag_cmd->add_option("y1", y)->required();
  drag_cmd->add_option("x2", x2)->required();
  drag_cmd->add_option("y2", y2)->required();
  drag_cmd->add_option("--steps", steps)->check(CLI::Range(1, 1000));
  drag_cmd->add_option("--button", button)->check(CLI::IsMember({"left", "right", "other"}));
  int dx = 0, dy = 0;
  auto* scroll_cmd = app.add_subcommand("scroll", "scroll at the pointer");
  scroll_cmd->add_option("dy", dy)->required();
  scroll_cmd->add_option("dx", dx);
  int keycode = 0;
  std::vector<std::string> modifiers;
  std::string characters, direction = "press";
  auto* key_cmd = app.add_subcommand("key", "a key down and/or up");
  // The range keeps the later cast to uint16_t lossless.
  key_cmd->add_option("keycode", keycode)->required()->check(CLI::Range(0, 65535));
  // "--modifiers cmd,shift" arrives as two names.
  key_cmd->add_option("--modifiers", modifiers)->delimiter(',');
  key_cmd->add_option("--characters", characters);
  key_cmd->add_option("--direction", direction)->check(CLI::IsMember({"press", "down", "up"}));
  std::string text;
  auto* type_cmd = app.add_subcommand("type", "type text");
  type_cmd->add_option("text", text)->required();
  auto* windows_cmd = app.add_subcommand("windows", "the on-screen window list");
  bool all_windows = false;
  windows_cmd->add_flag("--all", all_windows, "every window, not only those on screen");
  bool follow = false;
  auto* events_cmd = app.add_subcommand("events", "the posted-event log as JSON lines");
  events_cmd->add_flag("--follow", follow, "keep printing new entries");
  WindowId window = 0;
  std::vector<std::string> pairs;
  auto* set_cmd = app.add_subcommand("set-window", "change a window: key=value ... raise close");
  set_cmd->add_option("id", window)->required();
  set_cmd->add_option("changes", pairs);
  std::string out;
  auto* shot_cmd = app.add_subcommand("screenshot", "the whole desktop as PNG");
  shot_cmd->add_option("out", out)->required();
  uint64_t tap = 0;
  bool by_timeout = false;
  auto* disable_cmd = app.add_subcommand("disable-tap", "disable a tap as the window server does");
  disable_cmd->add_option("tap", tap)->required();
  disable_cmd->add_flag("--timeout", by_timeout, "by timeout (default: by user input)");
  app.add_subcommand("taps", "the taps of connected processes");
  std::string pasteboard_text;
  auto* pasteboard_cmd =
      app.add_subcommand("pasteboard", "print the pasteboard's text, or write text to it");
  // The option is kept so its count can tell "--set ''" (write empty text) from no --set (read).
  auto* set_text = pasteboard_cmd->add_option("--set", pasteboard_text, "write this text");

  CLI11_PARSE(app, argc, argv);
  (void)phase;

  // serve runs before any connection is made, since it creates the socket the other subcommands
  // connect to.
  if (serve_cmd->parsed()) return serve(scene, socket, provider_timeout);
  // On a real X desktop (TRELLUNE_DESKTOP=x11[:display]) the screenshot is the X screen's.
  if (shot_cmd->parsed() && (socket == "x11" || socket.starts_with("x11:")))
    return write_x11_screenshot(socket == "x11" ? std::string() : socket.substr(4), out);
  if (socket.empty()) return fail("no server: give --socket or set TRELLUNE_DESKTOP");
  std::string error;
  auto client = Client::connect(socket, error);
  if (!client) return fail(error);
  auto inject = [&](const Event& e) {
    return client->call("desktop.inject", {{"event", wire::to_json(e)}});
  };
  auto print = [](const json& j) { std::cout << j.dump(2) << "\n"; };
  // Turns a failed result into exit status 1 with its message printed, and a success into 0.
  auto check = [&](const trellune_shared::Result<json>& r) {
    if (!r) return fail(r.error_message());
    return 0;
  };

  auto move = [&](double to_x, double to_y) {
    return client->call("desktop.move", {{"to", {to_x, to_y}}});
  };
  // The button comes from the shared --button option; `count` is the click count the event
  // reports.
  auto press = [&](double at_x, double at_y, bool down, int64_t count) {
    return client->call("desktop.button", {{"at", {at_x, at_y}},
                                           {"button", button_number(button)},
                                           {"down", down},
                                           {"clicks", count}});
  };
  if (move_cmd->parsed()) return check(move(x, y));
  if (press_cmd->parsed()) return check(press(x, y, true, 1));
  if (release_cmd->parsed()) return check(press(x, y, false, 1));
  if (click_cmd->parsed()) {
    // A double click is two clicks with rising counts, as the hardware reports them.
    for (int n = 1; n <= clicks; ++n) {
      if (auto r = press(x, y, true, n); !r) return check(r);
      if (auto r = press(x, y, false, n); !r) return check(r);
    }
    return 0;
  }
  if (drag_cmd->parsed()) {
    // Moves while the button is held are drags.
    if (auto r = press(x, y, true, 1); !r) return check(r);
    // Each step moves a fraction i/steps of the way, so the last move lands exactly on the end
    // point: from x 0 to 100 with 4 steps the pointer visits 25, 50, 75 and 100.
    for (int i = 1; i <= steps; ++i) {
      double t = static_cast<double>(i) / steps;
      if (auto r = move(x + (x2 - x) * t, y + (y2 - y) * t); !r) return check(r);
    }
    return check(press(x2, y2, false, 1));
  }
  if (scroll_cmd->parsed()) return check(client->call("desktop.scroll", {{"dy", dy}, {"dx", dx}}));
  if (key_cmd->parsed()) {
    uint64_t flags = modifier_flags(modifiers);
    auto code = static_cast<uint16_t>(keycode);
    // "press" sends both down and up, "down" only the down, "up" only the up.
    if (direction != "up")
      if (auto r = inject(key(true, code, flags, characters)); !r) return check(r);
    if (direction != "down") return check(inject(key(false, code, flags, characters)));
    return 0;
  }
  if (type_cmd->parsed()) {
    // One key press per UTF-8 character, carrying the character (keycode 0: no layout here).
    for (size_t i = 0; i < text.size();) {
      size_t len = 1;
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      std::string ch = text.substr(i, len);
      if (auto r = inject(key(true, 0, 0, ch)); !r) return check(r);
      if (auto r = inject(key(false, 0, 0, ch)); !r) return check(r);
      i += len;
    }
    return 0;
  }
  if (windows_cmd->parsed()) {
    uint32_t options = all_windows ? window_list_option::kAll : window_list_option::kOnScreenOnly;
    auto r =
        client->call("cg_window_list_copy_window_info", {{"options", options}, {"relative_to", 0}});
    if (!r) return check(r);
    print(*r);
    return 0;
  }
  if (events_cmd->parsed()) {
    // The server's "next" is the cursor for the following request, so --follow prints each entry
    // once while polling every 100 ms; without it the log is printed once.
    size_t since = 0;
    for (;;) {
      auto r = client->call("desktop.posted_events", {{"since", since}});
      if (!r) return check(r);
      for (const auto& e : (*r)["events"])
        std::cout << e.dump() << "\n";
      std::cout.flush();
      since = (*r)["next"].get<size_t>();
      if (!follow) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // polling a log for a person
    }
  }
  if (set_cmd->parsed()) {
    std::string action;
    std::vector<std::string> kv;
    // If both raise and close are given, the last one wins; every other word goes to
    // window_changes.
    for (const auto& p : pairs) {
      if (p == "raise" || p == "close")
        action = p;
      else
        kv.push_back(p);
    }
    auto changes = window_changes(kv);
    if (!changes) return fail(changes.error_message());
    auto r = client->call("desktop.set_window",
                          {{"window", window}, {"changes", *changes}, {"action", action}});
    if (!r) return check(r);
    // A false result means the desktop has no window with that id.
    if (!r->get<bool>()) return fail("no window " + std::to_string(window));
    return 0;
  }
  if (shot_cmd->parsed()) {
    auto r = client->call("desktop.screenshot");
    if (!r) return check(r);
    // The screenshot result arrives as base64 text of the PNG.
    auto png = wire::base64_decode(r->get<std::string>());
    if (!png) return fail(png.error_message());
    return write_png(*png, out);
  }
  if (pasteboard_cmd->parsed()) {
    if (set_text->count()) {
      // As an application copying: new contents first, then the text.
      if (auto r = client->call("ns_pasteboard_clear_contents"); !r) return check(r);
      auto r = client->call("ns_pasteboard_set_string",
                            {{"text", pasteboard_text}, {"type", kNSPasteboardTypeString}});
      if (!r) return check(r);
      // A false result means the pasteboard did not accept the string.
      if (!r->get<bool>()) return fail("the pasteboard refused the text");
      return 0;
    }
    // As an application pasting: a provider of another process is asked for the text.
    auto r = client->call("ns_pasteboard_data_for_type", {{"type", kNSPasteboardTypeString}});
    if (!r) return check(r);
    // A null result means the pasteboard gave no data of the string type.
    if (r->is_null()) return fail("the pasteboard holds no text");
    auto bytes = wire::base64_decode(r->get<std::string>());
    if (!bytes) return fail(bytes.error_message());
    // The decoded bytes are printed as they are, followed by a newline.
    std::cout << std::string(bytes->begin(), bytes->end()) << "\n";
    return 0;
  }
  if (disable_cmd->parsed())
    return check(client->call("desktop.disable_tap", {{"tap", tap}, {"by_timeout", by_timeout}}));
  // Every other subcommand returned above, so reaching here means "taps" was given.
  auto r = client->call("desktop.taps");
  if (!r) return check(r);
  print(*r);
  return 0;
}
