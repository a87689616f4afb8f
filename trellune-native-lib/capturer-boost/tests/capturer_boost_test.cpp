/*
 * Tests the capturer booster against real ZeroMQ PULL sockets bound at the endpoints the library
 * computes. Recorder turns every log event into one "LEVEL target message" string, so tests can
 * compare the log exactly. The fixture gives each test a fresh HOME and ends with a forced
 * cleanup, which removes the ipc directory and empties the process-wide connection map. Because
 * that map is shared by the whole process, each test counts on starting with it empty.
 */
#include <gtest/gtest.h>
#include <zmq.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "capturer-boost/capturer_boost.h"
#include "trellune-shared/log.h"

namespace capturer_boost {
namespace {

namespace fs = std::filesystem;
namespace log = trellune_shared::log;

// Enabled for every level and target, so every event is kept. The target comes before the message,
// which itself begins with "capturer_boost:", giving lines such as "ERROR capturer_boost
// capturer_boost: IPC client connect failure".
class Recorder : public log::Subscriber {
 public:
  bool enabled(log::Level, std::string_view) const override { return true; }
  void on_event(const log::Event& event) override {
    lines.push_back(std::string(log::level_name(event.metadata.level)) + " " +
                    std::string(event.metadata.target) + " " + std::string(event.message()));
  }
  std::vector<std::string> lines;
};

// A capturer: a PULL socket bound to the endpoint of one id.
class Capturer {
 public:
  // Uses its own context, separate from the library's. With linger 0, the destructor's close and
  // term do not wait on undelivered messages.
  explicit Capturer(const std::string& endpoint) : context_(zmq_ctx_new()) {
    socket_ = zmq_socket(context_, ZMQ_PULL);
    int timeout_ms = 10000;  // a failing test ends instead of hanging
    zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeout_ms, sizeof timeout_ms);
    int linger = 0;
    zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
    // Binding fails when the endpoint's directory does not exist, so tests create it first or let
    // a boost create it.
    bound_ = zmq_bind(socket_, endpoint.c_str()) == 0;
  }
  ~Capturer() {
    zmq_close(socket_);
    zmq_ctx_term(context_);
  }
  bool bound() const { return bound_; }

  // The next message's frames; empty on time-out.
  std::vector<std::string> receive() {
    std::vector<std::string> frames;
    int more = 1;
    // Reads one multipart message, frame by frame, until zmq_msg_more reports no further frame.
    while (more) {
      zmq_msg_t message;
      zmq_msg_init(&message);
      // A receive timeout, after 10 s, returns the frames read so far; on the first frame that is
      // an empty vector.
      if (zmq_msg_recv(&message, socket_, 0) < 0) {
        zmq_msg_close(&message);
        return frames;
      }
      frames.emplace_back(static_cast<char*>(zmq_msg_data(&message)), zmq_msg_size(&message));
      more = zmq_msg_more(&message);
      zmq_msg_close(&message);
    }
    return frames;
  }

 private:
  void* context_;
  void* socket_;
  bool bound_ = false;
};

// Each test runs in its own process (ctest), with HOME in a fresh directory.
class CapturerBoostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "boost-home-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so pattern then holds the path of the created
    // directory.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    // Forced, so the cached sockets are dropped and the ipc directory is removed before HOME
    // itself is deleted.
    cleanup_capturer_booster_map(true);
    fs::remove_all(home_);
  }

  std::string directory() const { return home_ + "/Library/Application Support/Trellune/ipc"; }
  std::string endpoint(int64_t id) const { return endpoint_for(directory(), id); }

  std::string home_;
  Recorder recorder_;
  // Declared after recorder_, so it is built after the recorder and destroyed before it, and the
  // logger never outlives its subscriber.
  log::ScopedDefault scope_{recorder_};
};

// Not a fixture test: it sets HOME itself, and it checks that HOME is read again on every call.
TEST(Endpoint, FollowsHomeOrFallsBackToTmp) {
  setenv("HOME", "/Users/ann", 1);
  EXPECT_EQ(endpoint_directory(), "/Users/ann/Library/Application Support/Trellune/ipc");
  EXPECT_EQ(endpoint_for(endpoint_directory(), 42),
            "ipc:///Users/ann/Library/Application Support/Trellune/ipc/42.ipc");
  EXPECT_EQ(endpoint_for("/d", -7), "ipc:///d/-7.ipc");
  EXPECT_EQ(endpoint_for("/d", INT64_MIN), "ipc:///d/-9223372036854775808.ipc");
  setenv("HOME", "/home/\xff\xfe", 1);
  EXPECT_EQ(endpoint_directory(), "/tmp/ipc");
  setenv("HOME", "/home/\xed\xa0\x80", 1);  // an encoded surrogate is not UTF-8
  EXPECT_EQ(endpoint_directory(), "/tmp/ipc");
  setenv("HOME", "/home/r\xc3\xa9my", 1);
  EXPECT_EQ(endpoint_directory(), "/home/r\xc3\xa9my/Library/Application Support/Trellune/ipc");
  unsetenv("HOME");
  EXPECT_EQ(endpoint_directory(), "/tmp/ipc");
}

TEST_F(CapturerBoostTest, ListeningCapturerReceivesExactlyOneBoostFrame) {
  fs::create_directories(directory());
  Capturer capturer(endpoint(42));
  ASSERT_TRUE(capturer.bound());
  capturer_booster(42);
  EXPECT_EQ(capturer.receive(), std::vector<std::string>{"cap:boost"});
  // An empty log shows that connecting and sending both succeeded.
  EXPECT_TRUE(recorder_.lines.empty());
}

TEST_F(CapturerBoostTest, BoostWithoutListenerIsQueuedUntilTheCapturerBinds) {
  // The boost creates the directory itself and stores the entry. Its frame waits in the socket's
  // queue and is delivered once the capturer binds.
  capturer_booster(42);
  EXPECT_TRUE(fs::is_directory(directory()));
  EXPECT_EQ(win_cap_map_ids(), std::vector<int64_t>{42});
  Capturer capturer(endpoint(42));
  ASSERT_TRUE(capturer.bound());
  EXPECT_EQ(capturer.receive(), std::vector<std::string>{"cap:boost"});
  EXPECT_TRUE(recorder_.lines.empty());
}

TEST_F(CapturerBoostTest, BoostsOfOneIdReuseOneSocket) {
  fs::create_directories(directory());
  Capturer capturer(endpoint(7));
  capturer_booster(7);
  // Read between the two boosts; an equal identity after the second boost shows that the cached
  // Socket was reused rather than reconnected.
  auto first = win_cap_socket(7);
  capturer_booster(7);
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(*first, nullptr);
  EXPECT_EQ(win_cap_socket(7), first);
  EXPECT_EQ(win_cap_map_ids(), std::vector<int64_t>{7});
  EXPECT_EQ(capturer.receive(), std::vector<std::string>{"cap:boost"});
  EXPECT_EQ(capturer.receive(), std::vector<std::string>{"cap:boost"});
}

TEST_F(CapturerBoostTest, SixtyFifthIdSendsThenEmptiesTheMap) {
  for (int64_t id = 1; id <= 64; ++id)
    capturer_booster(id);
  EXPECT_EQ(win_cap_map_ids().size(), 64u);  // exactly 64 is allowed
  EXPECT_TRUE(recorder_.lines.empty());

  // The 65th entry is stored and its frame sent; only then does the size check, 65 > 64, clear
  // every entry, including this one.
  capturer_booster(65);
  EXPECT_TRUE(win_cap_map_ids().empty());
  EXPECT_EQ(recorder_.lines,
            std::vector<std::string>{"WARN capturer_boost capturer_boost: cleanup win_cap_map"});

  // The next boost starts over with a fresh connection.
  capturer_booster(1);
  // After the clear, id 1 is not found in the map, so it connects again and is stored as the only
  // entry.
  EXPECT_EQ(win_cap_map_ids(), std::vector<int64_t>{1});
}

TEST_F(CapturerBoostTest, CleanupRemovesTheDirectoryAndDropsEntriesOnlyWhenForced) {
  for (int64_t id = 0; id < 10; ++id)
    capturer_booster(id);
  fs::create_directories(directory() + "/stale");

  // Ten entries are within the limit, so an unforced cleanup removes only the directory, stale
  // subdirectory included.
  cleanup_capturer_booster_map(false);
  EXPECT_FALSE(fs::exists(directory()));
  EXPECT_EQ(win_cap_map_ids().size(), 10u);

  cleanup_capturer_booster_map(true);
  EXPECT_FALSE(fs::exists(directory()));
  EXPECT_TRUE(win_cap_map_ids().empty());

  fs::create_directories(directory());
  // A forced cleanup of an already empty map logs nothing.
  cleanup_capturer_booster_map(true);  // empty map: only the directory goes
  EXPECT_FALSE(fs::exists(directory()));
  EXPECT_TRUE(recorder_.lines.empty());
}

TEST_F(CapturerBoostTest, FailedConnectStoresNothingAndSendsNothing) {
  // Longer than a Unix socket path may be.
  std::string long_home = home_ + "/" + std::string(120, 'h');
  setenv("HOME", long_home.c_str(), 1);
  // The connect fails, one error is logged, and the entry is not stored, so a later boost of this
  // id would try to connect again.
  capturer_booster(5);
  EXPECT_TRUE(win_cap_map_ids().empty());
  EXPECT_EQ(
      recorder_.lines,
      std::vector<std::string>{"ERROR capturer_boost capturer_boost: IPC client connect failure"});
}

TEST_F(CapturerBoostTest, FullQueueFailsTheSendInsteadOfWaiting) {
  // Nobody listens: frames pile up in the socket until its high-water mark, then each further
  // boost fails at once.
  const int boosts = 1100;
  // The default send high-water mark is 1000 messages, so the first boosts are queued and only the
  // later ones fail at once with EAGAIN; there are therefore fewer error lines than boosts.
  for (int i = 0; i < boosts; ++i)
    capturer_booster(9);
  ASSERT_FALSE(recorder_.lines.empty());
  EXPECT_EQ(recorder_.lines.front(),
            "ERROR capturer_boost capturer_boost: IPC client send failure: error <Resource "
            "temporarily unavailable>");
  EXPECT_LT(recorder_.lines.size(), static_cast<size_t>(boosts));
  // A failed send leaves the cached entry in place.
  EXPECT_EQ(win_cap_map_ids(), std::vector<int64_t>{9});  // the entry is kept
}

TEST_F(CapturerBoostTest, FailedSocketCreationIsRememberedAndSilencesTheIdUntilTheMapEmpties) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own checks need descriptors (they probe memory through a pipe).
  GTEST_SKIP() << "needs a process that can run out of file descriptors";
#endif
  // With no descriptor left, the context cannot start its threads and the socket fails.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  // dup returns the lowest free descriptor, so setting the limit to probe + 1 and then closing
  // probe leaves that single slot as the only descriptor that can still be opened.
  int probe = dup(0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe + 1);
  close(probe);
  setrlimit(RLIMIT_NOFILE, &tight);
  // The first boost stores an entry with a null socket and logs once. The second finds that entry,
  // sends nothing and logs nothing, which is why only one line is expected.
  capturer_booster(13);
  capturer_booster(13);
  setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(win_cap_socket(13), std::optional<const void*>(nullptr));
  EXPECT_EQ(
      recorder_.lines,
      std::vector<std::string>{
          "ERROR capturer_boost capturer_boost: initialize_zmq_channel: socket (new) failure\n"});
  // The stored null socket is reused and no new socket is attempted, so the log still holds one
  // line.
  capturer_booster(13);  // still silenced, although a socket could be made now
  EXPECT_EQ(recorder_.lines.size(), 1u);

  // The forced cleanup also removed the directory, so it is recreated before the capturer binds;
  // the next boost then connects afresh.
  cleanup_capturer_booster_map(true);
  fs::create_directories(directory());
  Capturer capturer(endpoint(13));
  capturer_booster(13);
  EXPECT_EQ(capturer.receive(), std::vector<std::string>{"cap:boost"});
}

TEST_F(CapturerBoostTest, WithoutHomeEndpointsLieUnderTmpIpc) {
  // With HOME unset, endpoints go under /tmp/ipc, which this test removes again through cleanup at
  // its end.
  unsetenv("HOME");
  capturer_booster(11);
  EXPECT_TRUE(fs::is_directory("/tmp/ipc"));
  Capturer capturer(endpoint_for("/tmp/ipc", 11));
  ASSERT_TRUE(capturer.bound());
  EXPECT_EQ(capturer.receive(), std::vector<std::string>{"cap:boost"});
  cleanup_capturer_booster_map(true);
  EXPECT_FALSE(fs::exists("/tmp/ipc"));
}

}  // namespace
}  // namespace capturer_boost
