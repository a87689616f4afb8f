// A process on the shared desktop for the tests: it selects its platform from the environment
// (TRELLUNE_DESKTOP) like every module does, and follows commands on stdin, one per line,
// answering each on stdout:
//   window X Y W H TITLE     create a window (top-left points), order it front; "window ID"
//   region ID X Y W H        set its input region to one rectangle (window points)
//   tap MASK                 a listen-only HID tap on its own run-loop thread; "tap ID"; events
//                            then arrive as "event TAP TYPE X Y USERDATA"
//   post X Y USERDATA        post a left click at the HID tap from a source with that user data
//   poll                     the next application event: "app TYPE WINDOW LX LY" or "none"
//   list                     the on-screen window ids with owner pids: "list ID:PID ..."
//   offer TEXT TYPE...       new pasteboard contents: one item whose provider gives TEXT for
//                            each TYPE; "offered". The provider prints "provided TYPE" when
//                            asked and "finished TEXT" when the pasteboard is done with it,
//                            adding " off-main" when called off the main thread
//   pump                     runs the main run loop until a provider prints "finished …"
//                            ("no finished" after 30 s)
//   read TYPE                this process reads the pasteboard: "read TEXT" or "read none"
//   exit
#include <chrono>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/run_loop.h"

using namespace platform;

namespace {
std::mutex out_mutex;
void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line << std::endl;
}
bool provider_finished = false;  // main thread only

class TextProvider : public PasteboardDataProvider {
 public:
  explicit TextProvider(std::string text) : text_(std::move(text)) {}
  std::optional<Bytes> provide_data(const std::string& type) override {
    say("provided " + type + where());
    return Bytes(text_.begin(), text_.end());
  }
  void finished() override {
    say("finished " + text_ + where());
    provider_finished = true;
  }

 private:
  static std::string where() { return is_main_thread() ? "" : " off-main"; }
  std::string text_;
};
}  // namespace

int main() {
  std::vector<EventTap> taps;
  std::vector<std::thread> tap_threads;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "window") {
      double x, y, w, h;
      std::string title;
      in >> x >> y >> w >> h >> title;
      double height =
          window_server().cg_display_bounds(window_server().cg_main_display_id()).height();
      auto id = appkit().ns_window_create(Rect::make(x, height - y - h, w, h), 0, 2, false);
      appkit().ns_window_set_title(*id, title);
      appkit().ns_window_order_front(*id);
      say("window " + std::to_string(*id));
    } else if (cmd == "region") {
      WindowId id;
      double x, y, w, h;
      in >> id >> x >> y >> w >> h;
      bool ok = appkit().ns_window_set_input_region(id, {Rect::make(x, y, w, h)});
      say(ok ? "region" : "region failed");
    } else if (cmd == "tap") {
      uint64_t mask;
      in >> mask;
      std::mutex m;
      std::condition_variable cv;
      uint64_t id = 0;
      bool made = false;
      tap_threads.emplace_back([&, mask] {
        auto tap = events().cg_event_tap_create(
            TapLocation::HID, TapPlacement::HeadInsert, TapOptions::ListenOnly, mask,
            [](EventType type, const Event& e) {
              std::ostringstream o;
              o << "event " << type << " " << e.location.x << " " << e.location.y << " "
                << e.integer_field(EventField::kCGEventSourceUserData);
              say(o.str());
            });
        {
          std::lock_guard lock(m);
          if (tap) {
            events().cg_event_tap_enable(*tap, true);
            run_loops().cf_run_loop_add_source(run_loops().cf_run_loop_get_current(),
                                               events().cf_mach_port_create_run_loop_source(*tap),
                                               kCFRunLoopDefaultMode);
            id = (*tap)->id();
            taps.push_back(*tap);
          }
          made = true;
          cv.notify_all();  // under the lock: the waiter's m and cv end with its scope
        }
        if (tap) run_loops().cf_run_loop_run();
      });
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return made; });
      say("tap " + std::to_string(id));
    } else if (cmd == "post") {
      double x, y;
      int64_t data;
      in >> x >> y >> data;
      auto source = events().cg_event_source_create(event_source_state::kHIDSystem);
      events().cg_event_source_set_user_data(*source, data);
      for (EventType t : {event_type::kLeftMouseDown, event_type::kLeftMouseUp}) {
        auto e = events().cg_event_create_mouse_event(&*source, t, Point{x, y}, 0);
        events().cg_event_post(TapLocation::HID, *e);
      }
      say("posted");
    } else if (cmd == "poll") {
      auto e = appkit().ns_application_next_event_matching_mask(~uint64_t{0}, true);
      if (!e) {
        say("none");
      } else {
        Point local = e->location_in_window.value_or(Point{-1, -1});
        std::ostringstream o;
        o << "app " << e->type << " " << e->window_number << " " << local.x << " " << local.y;
        say(o.str());
      }
    } else if (cmd == "list") {
      auto list =
          window_server().cg_window_list_copy_window_info(window_list_option::kOnScreenOnly, 0);
      std::ostringstream o;
      o << "list";
      for (const auto& d : list.value_or(std::vector<Dictionary>{}))
        o << " " << get_i64(d, "kCGWindowNumber").value_or(0) << ":"
          << get_i64(d, "kCGWindowOwnerPID").value_or(0);
      say(o.str());
    } else if (cmd == "offer") {
      std::string text, type;
      in >> text;
      PasteboardItem item;
      while (in >> type)
        item.provided_types.push_back(type);
      item.provider = std::make_shared<TextProvider>(text);
      pasteboard().ns_pasteboard_clear_contents();
      say(pasteboard().ns_pasteboard_write_objects({item}) ? "offered" : "offer refused");
    } else if (cmd == "pump") {
      // Bounded so that a provider that never hears "finished" fails the test, not hangs it.
      provider_finished = false;
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!provider_finished && std::chrono::steady_clock::now() < give_up)
        run_loops().cf_run_loop_run_in_mode(kCFRunLoopDefaultMode, 0.05, true);
      if (!provider_finished) say("no finished");
    } else if (cmd == "read") {
      std::string type;
      in >> type;
      auto text = pasteboard().ns_pasteboard_string_for_type(type);
      say(text ? "read " + *text : "read none");
    } else if (cmd == "exit") {
      break;
    } else {
      say("unknown " + cmd);
    }
  }
  std::cout.flush();
  // Tap threads run their loops until the process ends.
  _exit(0);
}
