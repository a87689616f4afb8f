#include "server.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "handlers.h"
#include "platform/client/wire.h"
#include "platform/run_loop.h"
#include "platform/sim/sim_platform.h"
#include "trellune-shared/log.h"

namespace desktop_sim {

namespace {
constexpr std::string_view log_target = "desktop_sim::server";

// A process's name as the window server reports an application's: its executable's file name.
// The kernel's name (/proc/<pid>/comm) is cut to 15 bytes, so it serves only when the executable
// cannot be read.
std::string process_name(platform::Pid pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  auto exe = std::filesystem::read_symlink(proc + "/exe", error);
  if (!error && !exe.filename().empty()) {
    std::string name = exe.filename().string();
    // An executable replaced on disk while it runs (a rebuild) still names its process.
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
  }
  FILE* f = std::fopen((proc + "/comm").c_str(), "r");
  if (!f) return "pid " + std::to_string(pid);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string name(buf, n);
  while (!name.empty() && name.back() == '\n')
    name.pop_back();
  return name;
}

// The request lines of one connection, in order, for the thread that answers them; a line
// that was too long to read is kept as nothing, to be answered with an error in its turn.
class RequestQueue {
 public:
  void push(std::optional<std::string> line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    ready_.notify_one();
  }
  // False once closed and drained.
  bool pop(std::optional<std::string>& line) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || closed_; });
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::optional<std::string>> lines_;
  bool closed_ = false;
};

// A provider's answer settles a read that may be waiting on this very connection's request
// thread (a process reading data that it promised itself), so it is taken as it arrives.
bool is_provider_answer(const std::string& line) {
  if (line.find("\"pasteboard_provider_answer\"") == std::string::npos) return false;
  auto j = nlohmann::json::parse(line, nullptr, false);
  return j.is_object() && j.value("method", nlohmann::json()) == "pasteboard_provider_answer";
}
}  // namespace

trellune_shared::Result<std::unique_ptr<Server>> Server::start(
    std::shared_ptr<platform::sim::Desktop> desktop, const std::string& socket_path) {
  sockaddr_un addr{};
  if (socket_path.empty() || socket_path.size() >= sizeof addr.sun_path)
    return trellune_shared::make_error("socket path is empty or too long: " + socket_path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return trellune_shared::make_error(std::string("socket: ") + std::strerror(errno));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  ::unlink(socket_path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return trellune_shared::make_error("cannot listen on " + socket_path + ": " + why);
  }
  auto server = std::unique_ptr<Server>(new Server(std::move(desktop), fd, socket_path));
  server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
  return server;
}

Server::Server(std::shared_ptr<platform::sim::Desktop> desktop, int listen_fd, std::string path)
    : desktop_(std::move(desktop)), listen_fd_(listen_fd), path_(std::move(path)) {}

Server::~Server() {
  stop();
  if (acceptor_.joinable()) acceptor_.join();
  decltype(threads_) threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& entry : threads)
    entry.second.join();
  ::unlink(path_.c_str());
}

void Server::run() {
  // A timer far away keeps the loop waiting while no tap or observer is attached.
  auto keep_alive = platform::RunLoopTimer::create(1e12, 0, [](platform::RunLoopTimer&) {});
  platform::RunLoop::main()->add_timer(keep_alive, platform::kCFRunLoopDefaultMode);
  while (!stopping_.load())
    platform::RunLoop::main()->run();
  keep_alive->invalidate();
}

void Server::stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_)
      ::shutdown(c->fd, SHUT_RDWR);
  }
  platform::RunLoop::main()->stop();
}

size_t Server::connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void Server::accept_loop() {
  while (!stopping_.load()) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      ::close(fd);
      continue;
    }
    // A peer that stops reading must not hold up the server: a send that cannot finish in
    // time ends that connection instead.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->pid = cred.pid;
    connection->platform =
        std::make_shared<platform::sim::SimPlatform>(desktop_, cred.pid, process_name(cred.pid));
    std::lock_guard lock(mutex_);
    if (stopping_.load()) {
      ::close(fd);
      break;
    }
    connections_.push_back(connection);
    std::erase_if(threads_, [](auto& entry) {
      if (!entry.first->load()) return false;
      entry.second.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.emplace_back(done, std::thread([this, connection, done] {
                            serve(connection);
                            done->store(true);
                          }));
  }
  ::close(listen_fd_);
}

void Server::serve(std::shared_ptr<Connection> connection) {
  TLOG_INFO("client connected").field("pid", connection->pid);
  RequestQueue queue;
  // Requests are answered in order on their own thread; this one reads.
  std::thread answering([&] {
    std::optional<std::string> line;
    while (queue.pop(line)) {
      nlohmann::json answer;
      if (!line) {
        answer = {{"id", nullptr},
                  {"error",
                   "line longer than " + std::to_string(platform::wire::kMaxLineBytes) + " bytes"}};
      } else {
        answer = handle_line(*this, *connection, *line);
      }
      connection->send(answer);  // a failed send shuts the socket: the reading below ends
    }
  });
  platform::wire::LineReader reader(connection->fd);
  std::string line;
  for (;;) {
    auto status = reader.next(line);
    if (status == platform::wire::LineReader::Status::Closed) break;
    if (status == platform::wire::LineReader::Status::TooLong) {
      queue.push(std::nullopt);
    } else if (is_provider_answer(line)) {
      connection->send(handle_line(*this, *connection, line));
    } else {
      queue.push(std::move(line));
    }
  }
  TLOG_INFO("client gone").field("pid", connection->pid);
  // A read waiting for this process's own provider ends now, not after the wait.
  connection->provider_requests.close();
  queue.close();
  answering.join();
  connection->release();
  bool last_of_process = true;
  {
    std::lock_guard lock(mutex_);
    std::erase(connections_, connection);
    for (const auto& c : connections_)
      if (c->pid == connection->pid) last_of_process = false;
  }
  // A process may hold several connections (a test and the modules it loads); its windows go
  // with the last one.
  if (last_of_process) desktop_->disconnect(connection->pid);
  ::close(connection->fd);
}

std::vector<std::shared_ptr<Server::Connection>> Server::connection_list() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace desktop_sim
