// The CLIPBOARD selection on a real X server (Xvfb): this process's pasteboard as owner and as
// reader, against a second backend connection in the same process, xclip, and a raw connection
// that owns the selection and never answers.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/run_loop.h"
#include "platform/x11/pasteboard.h"
#include "platform/x11/x11_platform.h"
#include "x11_session.h"

namespace platform::x11 {
namespace {

using trellune_testing::CommandResult;
using trellune_testing::X11Session;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kString = kNSPasteboardTypeString;

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// Serves the main run loop (where providers answer) until `future` is ready.
template <class T>
T serving_main(std::future<T> future) {
  while (future.wait_for(0ms) != std::future_status::ready)
    run_loops().cf_run_loop_run_in_mode(kCFRunLoopDefaultMode, 0.005, false);
  return future.get();
}

template <class F>
bool eventually(F&& check, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (check()) return true;
    if (Clock::now() > deadline) return false;
    run_loops().cf_run_loop_run_in_mode(kCFRunLoopDefaultMode, 0.01, false);
  }
}

// Answers as configured and counts what it was asked, and on which thread.
class RecordingProvider : public PasteboardDataProvider {
 public:
  explicit RecordingProvider(std::string text) : text_(std::move(text)) {}
  std::optional<Bytes> provide_data(const std::string& type) override {
    asked.push_back(type);
    asked_off_main += !is_main_thread();
    return bytes_of(text_);
  }
  void finished() override { ++finishes; }

  std::vector<std::string> asked;
  int asked_off_main = 0;
  int finishes = 0;

 private:
  std::string text_;
};

PasteboardItem provided_text(std::shared_ptr<RecordingProvider> provider) {
  PasteboardItem item;
  item.provided_types = {kString};
  item.provider = std::move(provider);
  return item;
}

class X11ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = X11Session::start({.width = 640, .height = 480, .window_manager = false}).release();
    for (auto** p : {&here_, &other_}) {
      auto connected = X11Platform::connect(x_->display());
      ASSERT_TRUE(connected) << connected.error_message();
      *p = new std::shared_ptr<X11Platform>(std::move(*connected));
    }
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("x11-clipboard-" + std::to_string(getpid())));
    std::filesystem::create_directories(*dir_);
  }
  static void TearDownTestSuite() {
    delete here_;
    delete other_;
    delete x_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  // This process's pasteboard, and a second client's (another backend connection).
  Pasteboard& here() { return (*here_)->pasteboard(); }
  Pasteboard& other() { return (*other_)->pasteboard(); }

  // xclip reading the clipboard, on a thread of its own while the main run loop is served.
  CommandResult xclip_out(const std::string& target) {
    return serving_main(std::async(std::launch::async, [this, target] {
      return x_->run({"xclip", "-o", "-selection", "clipboard", "-t", target});
    }));
  }
  // xclip taking the clipboard with `text`; it stays as owner until another client takes it.
  void xclip_in(const std::string& text) {
    const auto file = *dir_ / "in.txt";
    std::ofstream(file, std::ios::binary) << text;
    auto r = x_->run({"sh", "-c", "xclip -selection clipboard -i \"$0\" >/dev/null 2>&1", file});
    ASSERT_EQ(r.status, 0);
  }

  static X11Session* x_;
  static std::shared_ptr<X11Platform>* here_;
  static std::shared_ptr<X11Platform>* other_;
  static std::filesystem::path* dir_;
};

X11Session* X11ClipboardTest::x_ = nullptr;
std::shared_ptr<X11Platform>* X11ClipboardTest::here_ = nullptr;
std::shared_ptr<X11Platform>* X11ClipboardTest::other_ = nullptr;
std::filesystem::path* X11ClipboardTest::dir_ = nullptr;

TEST_F(X11ClipboardTest, AnotherClientReadsEachTypeInItsTargets) {
  here().ns_pasteboard_clear_contents();
  PasteboardItem item;
  item.data[kString] = bytes_of("Zürich ✓ 日本");
  item.data["public.html"] = bytes_of("<b>hi</b>");
  ASSERT_TRUE(here().ns_pasteboard_write_objects({item}));

  auto targets = xclip_out("TARGETS");
  ASSERT_EQ(targets.status, 0);
  for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT",
                        "STRING", "text/html"})
    EXPECT_NE(targets.output.find(std::string(t) + "\n"), std::string::npos) << t;

  const std::vector<std::pair<std::string, std::optional<std::string>>> reads = {
      {"UTF8_STRING", "Zürich ✓ 日本"}, {"text/plain;charset=utf-8", "Zürich ✓ 日本"},
      {"STRING", "Z\xfcrich ? ??"},     {"text/html", "<b>hi</b>"},
      {"image/png", std::nullopt},  // refused: not on the clipboard
  };
  for (const auto& [target, expected] : reads) {
    auto r = xclip_out(target);
    if (expected) {
      EXPECT_EQ(r.status, 0) << target;
      EXPECT_EQ(r.output, *expected) << target;
    } else {
      EXPECT_NE(r.status, 0) << target;
    }
  }

  // A second backend reads the same contents back as pasteboard types.
  auto items = other().ns_pasteboard_pasteboard_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].types, (std::vector<std::string>{"public.html", kString}));
  EXPECT_EQ(items[0].data[kString], item.data[kString]);
  EXPECT_EQ(items[0].data["public.html"], item.data["public.html"]);
}

TEST_F(X11ClipboardTest, OneMebibyteTravelsInPiecesBothWays) {
  std::string big;
  for (int i = 0; big.size() < (1u << 20); ++i)
    big += "line " + std::to_string(i) + " ✓ Zürich\n";
  big.resize(1u << 20);

  // This process as owner: another backend and xclip read it through INCR.
  here().ns_pasteboard_clear_contents();
  ASSERT_TRUE(here().ns_pasteboard_set_string(big, kString));
  EXPECT_EQ(other().ns_pasteboard_data_for_type(kString), bytes_of(big));
  auto r = xclip_out("UTF8_STRING");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.output == big) << r.output.size() << " bytes";

  // xclip as owner: this process reads it.
  xclip_in(big);
  EXPECT_EQ(here().ns_pasteboard_string_for_type(kString), big);
}

TEST_F(X11ClipboardTest, ProvidersAnswerOnTheMainThreadOnceAndHearFinished) {
  auto provider = std::make_shared<RecordingProvider>("from the provider");
  here().ns_pasteboard_clear_contents();
  ASSERT_TRUE(here().ns_pasteboard_write_objects({provided_text(provider)}));
  // Its types are listed without asking it.
  EXPECT_EQ(other().ns_pasteboard_item_types(), (std::vector<std::vector<std::string>>{{kString}}));
  EXPECT_TRUE(provider->asked.empty());

  auto read =
      std::async(std::launch::async, [&] { return other().ns_pasteboard_data_for_type(kString); });
  EXPECT_EQ(serving_main(std::move(read)), bytes_of("from the provider"));
  EXPECT_TRUE(eventually([&] { return provider->finishes == 1; }));
  // Later readers get what it gave, in every text form.
  EXPECT_EQ(xclip_out("STRING").output, "from the provider");
  EXPECT_EQ(provider->asked, std::vector<std::string>{kString});
  EXPECT_EQ(provider->asked_off_main, 0);

  // Contents taken by another client: an unread provider hears "finished" and the contents go.
  auto unread = std::make_shared<RecordingProvider>("never read");
  here().ns_pasteboard_clear_contents();
  ASSERT_TRUE(here().ns_pasteboard_write_objects({provided_text(unread)}));
  const int64_t before = here().ns_pasteboard_change_count();
  other().ns_pasteboard_clear_contents();
  ASSERT_TRUE(other().ns_pasteboard_set_string("theirs", kString));
  EXPECT_TRUE(eventually([&] { return unread->finishes == 1; }));
  EXPECT_TRUE(eventually([&] { return here().ns_pasteboard_change_count() == before + 1; }));
  EXPECT_EQ(here().ns_pasteboard_string_for_type(kString), "theirs");
  EXPECT_TRUE(unread->asked.empty());
  EXPECT_FALSE(here().ns_pasteboard_write_objects({provided_text(unread)}))
      << "writing needs the selection";
}

TEST_F(X11ClipboardTest, TheChangeCountFollowsEveryOwner) {
  const int64_t start = here().ns_pasteboard_change_count();
  EXPECT_EQ(here().ns_pasteboard_clear_contents(), start + 1);
  EXPECT_EQ(here().ns_pasteboard_change_count(), start + 1);
  xclip_in("from xclip");
  EXPECT_TRUE(eventually([&] { return here().ns_pasteboard_change_count() == start + 2; }));
  other().ns_pasteboard_clear_contents();
  EXPECT_TRUE(eventually([&] { return here().ns_pasteboard_change_count() == start + 3; }));
  // Nothing that happened before this process's latest taking counts again after it.
  here().ns_pasteboard_clear_contents();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(here().ns_pasteboard_change_count(), start + 4);
}

// Another client that owns CLIPBOARD and stalls: it never answers, or it starts an INCR
// transfer and never sends a piece.
class StallingOwner {
 public:
  StallingOwner(const std::string& display, bool starts_incr)
      : c_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const xcb_window_t owner = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c_, owner, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    if (starts_incr) answering_ = std::thread([this] { answer_with_incr(); });
    xcb_flush(c_);
  }
  ~StallingOwner() {
    stop_ = true;
    if (answering_.joinable()) answering_.join();
    xcb_disconnect(c_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  void answer_with_incr() {
    const xcb_atom_t incr = atom("INCR");
    while (!stop_) {
      xcb_generic_event_t* event = xcb_poll_for_event(c_);
      if (!event) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
        const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        const uint32_t size = 1u << 20;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr,
                            32, 1, &size);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = request->property;
        xcb_send_event(c_, 0, request->requestor, 0, reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
      }
      std::free(event);
    }
  }

  xcb_connection_t* c_;
  std::atomic<bool> stop_{false};
  std::thread answering_;
};

// A read of a stalling owner returns after the patience with nothing; the clipboard stays
// usable, and the owner's going counts as a change.
TEST_F(X11ClipboardTest, AReaderOfAStallingOwnerReturnsAfterThePatience) {
  for (bool starts_incr : {false, true}) {
    SCOPED_TRACE(starts_incr ? "INCR, then silent" : "silent");
    const int64_t before = here().ns_pasteboard_change_count();
    auto owner = std::make_unique<StallingOwner>(x_->display(), starts_incr);
    ASSERT_TRUE(eventually([&] { return here().ns_pasteboard_change_count() == before + 1; }));

    const auto start = Clock::now();
    EXPECT_EQ(here().ns_pasteboard_string_for_type(kString), std::nullopt);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, X11Pasteboard::kPatience - 100ms);
    EXPECT_LT(waited, 3 * X11Pasteboard::kPatience);

    owner.reset();
    EXPECT_TRUE(eventually([&] { return here().ns_pasteboard_change_count() == before + 2; }));
  }
  here().ns_pasteboard_clear_contents();
  ASSERT_TRUE(here().ns_pasteboard_set_string("after", kString));
  EXPECT_EQ(other().ns_pasteboard_string_for_type(kString), "after");
}

// This process's main thread busy: another client's read is refused after the patience (xclip
// would wait for ever), and the provider is not asked once the reader has gone. (The target is
// not UTF8_STRING, from which xclip would go on to try STRING.)
TEST_F(X11ClipboardTest, AStuckMainThreadCostsAReaderThePatience) {
  auto provider = std::make_shared<RecordingProvider>("late");
  here().ns_pasteboard_clear_contents();
  ASSERT_TRUE(here().ns_pasteboard_write_objects({provided_text(provider)}));

  const auto start = Clock::now();
  auto r = x_->run({"xclip", "-o", "-selection", "clipboard", "-t", "text/plain;charset=utf-8"});
  const auto waited = Clock::now() - start;
  EXPECT_NE(r.status, 0);
  EXPECT_GE(waited, X11Pasteboard::kPatience - 100ms);
  EXPECT_LT(waited, 3 * X11Pasteboard::kPatience);

  run_loops().cf_run_loop_run_in_mode(kCFRunLoopDefaultMode, 0.05, false);
  EXPECT_TRUE(provider->asked.empty());
  EXPECT_EQ(provider->finishes, 0);
  // Served again, the main thread answers the next reader.
  EXPECT_EQ(xclip_out("UTF8_STRING").output, "late");
  EXPECT_EQ(provider->asked.size(), 1u);
}

}  // namespace
}  // namespace platform::x11
