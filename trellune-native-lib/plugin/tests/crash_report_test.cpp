/*
 * Exercises the crash report Client against a loopback HTTP server that answers one request, and
 * against a spool directory made fresh by mkdtemp for each test and removed in TearDown. A report
 * that cannot be delivered stays in the spool as one JSON file, and the next Client start posts it
 * and deletes it. The tests also cover a server that rejects the report, endpoint validation, a
 * spool that is a symlink, a full disk simulated through an injected write function, and options
 * read from the environment. Each client is scoped in a block so that it has stopped before the
 * spool or the server's request is checked.
 */
#include "plugin/crash_report.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace trellune_native_plugin::crash_report {
namespace {

namespace fs = std::filesystem;
namespace log = trellune_shared::log;
using nlohmann::json;

// An HTTP server on 127.0.0.1 that answers one request with `status` and keeps its body.
class OneShotHttpServer {
 public:
  // The address's port is zero, so bind takes a free port, which getsockname reads back. The
  // thread starts last, after port_ is known.
  explicit OneShotHttpServer(int status) : status_(status) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The listener is shut down before the join so that an accept still waiting without a client can
  // fail and let serve return.
  ~OneShotHttpServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reports"; }
  // Valid once the client has finished (the thread has answered).
  const std::string& request() const { return request_; }
  // Skips the four bytes of the blank line that ends the headers.
  std::string body() const { return request_.substr(request_.find("\r\n\r\n") + 4); }

 private:
  void serve() {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    char buffer[4096];
    size_t expected = std::string::npos;
    // expected stays npos until both the header end and a Content-Length header have arrived.
    // Reading ends early if recv returns 0 or an error.
    while (expected == std::string::npos || request_.size() < expected) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request_.append(buffer, static_cast<size_t>(n));
      size_t header_end = request_.find("\r\n\r\n");
      size_t length_at = request_.find("Content-Length: ");
      if (header_end != std::string::npos && length_at != std::string::npos) {
        // stoul reads the digits after the 16-character "Content-Length: " prefix and stops at
        // "\r". Example: headers ending at index 100 with Content-Length 50 give expected = 100 +
        // 4 + 50 = 154.
        expected = header_end + 4 + std::stoul(request_.substr(length_at + 16));
      }
    }
    // The reply has an empty body and closes the connection, so the client reads only the status.
    std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                         " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(client, answer.data(), answer.size(), 0);
    close(client);
  }

  int status_;
  int listener_;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
std::string closed_url() {
  // Binding to port zero reserves a free port, and closing the socket frees it again. Connections
  // to that port are then refused unless something else takes it meanwhile.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/reports";
}

std::vector<fs::path> spooled(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files.push_back(entry.path());
  return files;
}

// A Debug breadcrumb whose target becomes the category and whose wid field becomes data in the
// report.
log::Event event(std::string message, int wid) {
  log::Event e;
  e.metadata.level = log::Level::Debug;
  e.metadata.target = "sharing_tabs::controller";
  e.fields.push_back({"message", std::move(message)});
  e.fields.push_back({"wid", int64_t{wid}});
  return e;
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "crash-spool-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::unique_ptr<Client> start(std::string endpoint) {
    auto client = Client::start(Options{std::move(endpoint), root_ / "spool"});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(client.ok());
    return std::move(client).value();
  }

  fs::path root_;
};

TEST_F(CrashReportTest, UnsentReportStaysSpooledAndTheNextStartSendsIt) {
  PanicInfo info = capture_panic_info("lost the overlay", "trellune-native-lib/plugin/x.cpp", 7);
  info.thread = "tab-rx";
  {
    auto client = start(closed_url());
    // 150 breadcrumbs against a limit of 100: the report keeps numbers 50 to 149.
    for (int i = 0; i < 150; ++i)
      client->add_breadcrumb(event("moved " + std::to_string(i), i));
    ASSERT_TRUE(client->capture_panic(info));
  }  // the client has tried to send before it stops
  auto files = spooled(root_ / "spool");
  ASSERT_EQ(files.size(), 1u);
  // The report file is readable and writable only by its owner, and the spool directory is
  // accessible only to its owner.
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(root_ / "spool").permissions() & fs::perms::all, fs::perms::owner_all);

  std::ifstream in(files[0]);
  json report = json::parse(in);
  EXPECT_EQ(report["message"], "lost the overlay");
  EXPECT_EQ(report["location"], "trellune-native-lib/plugin/x.cpp:7");
  EXPECT_EQ(report["thread"], "tab-rx");
  EXPECT_EQ(report["level"], "fatal");
  EXPECT_EQ(report["process"]["pid"], getpid());
  EXPECT_FALSE(report["process"]["name"].get<std::string>().empty());
  EXPECT_FALSE(report["stacktrace"].empty());
  EXPECT_NE(report["stacktrace"].dump().find("capture_panic_info"), std::string::npos);
  EXPECT_TRUE(report["timestamp"].get<std::string>().ends_with("Z"));
  // The last 100 events, oldest first.
  ASSERT_EQ(report["breadcrumbs"].size(), 100u);
  EXPECT_EQ(report["breadcrumbs"][0]["message"], "moved 50");
  EXPECT_EQ(report["breadcrumbs"][99]["message"], "moved 149");
  EXPECT_EQ(report["breadcrumbs"][99]["category"], "sharing_tabs::controller");
  EXPECT_EQ(report["breadcrumbs"][99]["level"], "DEBUG");
  EXPECT_EQ(report["breadcrumbs"][99]["data"]["wid"], 149);

  // The new client finds the spooled file at start and posts it. The body must equal the stored
  // JSON exactly, and the file is gone afterwards.
  OneShotHttpServer server(200);
  { auto client = start(server.url()); }
  EXPECT_TRUE(spooled(root_ / "spool").empty());
  EXPECT_TRUE(server.request().starts_with("POST /reports HTTP/1.1\r\n"));
  EXPECT_NE(server.request().find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(json::parse(server.body()), report);
}

TEST_F(CrashReportTest, ReportRejectedByTheServerIsKept) {
  OneShotHttpServer server(503);
  {
    auto client = start(server.url());
    // An empty file name yields a null location in the report.
    client->capture_panic(capture_panic_info("boom", "", 0));
  }
  EXPECT_EQ(json::parse(server.body())["message"], "boom");
  EXPECT_EQ(json::parse(server.body())["location"], nullptr);
  // The server received the report but answered 503, so the spooled copy stays.
  EXPECT_EQ(spooled(root_ / "spool").size(), 1u);
}

TEST_F(CrashReportTest, EndpointMustBeHttpOrEmpty) {
  for (const char* bad : {"ftp://example.invalid/", "file:///etc/passwd", "127.0.0.1:80"}) {
    auto client = Client::start(Options{bad, root_ / "spool"});
    ASSERT_FALSE(client.ok()) << bad;
    EXPECT_NE(client.error_message().find("not an http or https address"), std::string::npos);
  }
  // An empty endpoint gives a disabled client that captures nothing and never creates the spool.
  auto off = start("");
  EXPECT_FALSE(off->enabled());
  EXPECT_FALSE(off->capture_panic(capture_panic_info("ignored", "", 0)));
  EXPECT_FALSE(fs::exists(root_ / "spool"));
}

TEST_F(CrashReportTest, SpoolThatIsALinkIsNotUsedButReportsAreStillSent) {
  fs::create_directories(root_ / "elsewhere");
  // The spool path is a directory symlink. Nothing may be written through it, yet the report still
  // reaches the server.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "spool");
  OneShotHttpServer server(200);
  {
    auto client = start(server.url());
    client->capture_panic(capture_panic_info("kept nowhere", "", 0));
  }
  EXPECT_TRUE(spooled(root_ / "elsewhere").empty());
  EXPECT_EQ(json::parse(server.body())["message"], "kept nowhere");
}

// A full disk: the write fails with ENOSPC at once, or after taking part of the report.
ssize_t disk_full_at_once(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
// Even-numbered calls write at most 64 bytes and odd ones fail. The first write keeps 64 bytes and
// the second fails, leaving a partial file that the client must remove. The thread_local count
// carries over between loop passes.
ssize_t disk_full_after_a_part(int fd, const void* data, size_t size) {
  static thread_local int calls = 0;
  if (calls++ % 2 == 0) return ::write(fd, data, std::min<size_t>(size, 64));
  errno = ENOSPC;
  return -1;
}

TEST_F(CrashReportTest, FullDiskKeepsNothingAndTheReportIsStillSent) {
  for (WriteCall full_disk : {&disk_full_at_once, &disk_full_after_a_part}) {
    OneShotHttpServer server(200);
    testing::internal::CaptureStderr();
    std::optional<std::string> id;
    {
      // The fourth option replaces the write call the client uses for spool files. 100 is the
      // breadcrumb limit.
      auto client = Client::start(Options{server.url(), root_ / "spool", 100, full_disk});
      ASSERT_TRUE(client.ok());
      id = (*client)->capture_panic(capture_panic_info("disk is full", "", 0));
    }
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(id);
    EXPECT_TRUE(spooled(root_ / "spool").empty());  // no report and no partial file
    // The stderr notice names the report id that capture_panic returned.
    EXPECT_NE(said.find("crash report " + *id + " could not be kept in"), std::string::npos);
    EXPECT_NE(said.find("No space left on device; it is sent without being kept"),
              std::string::npos)
        << said;
    EXPECT_EQ(json::parse(server.body())["message"], "disk is full");
  }
}

TEST(CrashReportOptions, SettingsAndDefaults) {
  // The default spool is derived from HOME, and the two environment variables override the
  // endpoint and the spool directory.
  setenv("HOME", "/home/ann", 1);
  unsetenv("TRELLUNE_CRASH_REPORT_URL");
  unsetenv("TRELLUNE_CRASH_REPORT_DIR");
  Options defaults = options_from_environment();
  EXPECT_EQ(defaults.endpoint, default_endpoint);
  EXPECT_EQ(defaults.spool_dir, "/home/ann/Library/Application Support/Trellune/crash-reports");
  EXPECT_EQ(defaults.max_breadcrumbs, 100u);
  setenv("TRELLUNE_CRASH_REPORT_URL", "http://127.0.0.1:9/r", 1);
  setenv("TRELLUNE_CRASH_REPORT_DIR", "/var/tmp/spool", 1);
  Options set = options_from_environment();
  EXPECT_EQ(set.endpoint, "http://127.0.0.1:9/r");
  EXPECT_EQ(set.spool_dir, "/var/tmp/spool");
}

}  // namespace
}  // namespace trellune_native_plugin::crash_report
