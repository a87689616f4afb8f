#include "capturer-boost/capturer_boost.h"

#include <fmt/format.h>
#include <zmq.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "trellune-shared/log.h"

namespace capturer_boost {
namespace {

constexpr std::string_view log_target = "capturer_boost";

// One ZeroMQ context per capturer id; terminated when the last reference goes.
struct Context {
  explicit Context(void* handle) : handle(handle) {}
  ~Context() {
    if (handle) zmq_ctx_term(handle);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  std::mutex mutex;  // held while a socket is created in it
  void* handle;
};

// A PUSH socket. It keeps its context alive: terminating a context blocks until its sockets are
// closed, so the socket must always go first.
struct Socket {
  Socket(void* handle, std::shared_ptr<Context> context)
      : handle(handle), context(std::move(context)) {}
  ~Socket() { zmq_close(handle); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  std::mutex mutex;  // held while sending
  void* handle;
  std::shared_ptr<Context> context;
};

struct Entry {
  std::shared_ptr<Context> context;
  std::shared_ptr<Socket> socket;  // null: creating the socket failed; nothing is sent
};

struct WinCapMap {
  std::mutex mutex;  // taken before any context or socket mutex
  std::map<int64_t, Entry> entries;
};

// GLOBAL_WIN_CAP_MAP. Never destroyed: sockets are not closed during process exit.
WinCapMap& global_win_cap_map() {
  static auto* map = new WinCapMap;
  return *map;
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80           ? 1
                    : (byte >> 5) == 0x6  ? 2
                    : (byte >> 4) == 0xE  ? 3
                    : (byte >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Creates the context and socket for `id` and connects it. Returns the entry to use for this
// call; it is stored in the map unless connecting failed.
Entry connect_entry(WinCapMap& map, int64_t id, const std::string& endpoint) {
  auto context = std::make_shared<Context>(zmq_ctx_new());
  std::lock_guard context_lock(context->mutex);
  void* handle = context->handle ? zmq_socket(context->handle, ZMQ_PUSH) : nullptr;
  if (!handle) {
    TLOG_ERROR("capturer_boost: initialize_zmq_channel: socket (new) failure\n");
    Entry entry{context, nullptr};
    map.entries[id] = entry;
    return entry;
  }
  auto socket = std::make_shared<Socket>(handle, context);
  int linger = 0;
  if (zmq_setsockopt(handle, ZMQ_LINGER, &linger, sizeof linger) != 0) {
    TLOG_ERROR("capturer_boost: IPC set_linger failure");
  }
  if (zmq_connect(handle, endpoint.c_str()) != 0) {
    TLOG_ERROR("capturer_boost: IPC client connect failure");
    return Entry{context, nullptr};  // not stored; closed when this call ends
  }
  Entry entry{context, socket};
  map.entries[id] = entry;
  return entry;
}

// Queues the boost frame without waiting. With no peer yet the frame waits in the socket's
// queue; a full queue fails at once (EAGAIN) instead of blocking the caller.
void send_boost(Socket& socket) {
  std::lock_guard socket_lock(socket.mutex);
  zmq_msg_t message;
  zmq_msg_init_size(&message, boost_message.size());
  std::copy(boost_message.begin(), boost_message.end(), static_cast<char*>(zmq_msg_data(&message)));
  if (zmq_msg_send(&message, socket.handle, ZMQ_DONTWAIT) < 0) {
    int error = zmq_errno();
    zmq_msg_close(&message);
    TLOG_ERROR("capturer_boost: IPC client send failure: error <{}>", zmq_strerror(error));
  }
}

}  // namespace

std::string endpoint_directory() {
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return "/tmp/ipc";
  return fmt::format("{}/Library/Application Support/Trellune/ipc", home);
}

std::string endpoint_for(std::string_view directory, int64_t id) {
  return fmt::format("ipc://{}/{}.ipc", directory, id);
}

void capturer_booster(int64_t id) {
  std::string directory = endpoint_directory();
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::string endpoint = endpoint_for(directory, id);

  WinCapMap& map = global_win_cap_map();
  std::lock_guard map_lock(map.mutex);
  Entry entry;
  if (auto found = map.entries.find(id); found != map.entries.end()) {
    entry = found->second;
  } else {
    entry = connect_entry(map, id, endpoint);
  }
  if (entry.socket) send_boost(*entry.socket);
  if (map.entries.size() > win_cap_map_limit) {
    TLOG_WARN("capturer_boost: cleanup win_cap_map");
    map.entries.clear();
  }
  // `entry` goes before the map lock is released.
  entry = Entry{};
}

void cleanup_capturer_booster_map(bool force) {
  std::error_code ignored;
  std::filesystem::remove_all(endpoint_directory(), ignored);
  WinCapMap& map = global_win_cap_map();
  std::lock_guard map_lock(map.mutex);
  if (!map.entries.empty() && (map.entries.size() > win_cap_map_limit || force)) {
    map.entries.clear();
  }
}

std::vector<int64_t> win_cap_map_ids() {
  WinCapMap& map = global_win_cap_map();
  std::lock_guard map_lock(map.mutex);
  std::vector<int64_t> ids;
  for (const auto& [id, entry] : map.entries)
    ids.push_back(id);
  return ids;
}

std::optional<const void*> win_cap_socket(int64_t id) {
  WinCapMap& map = global_win_cap_map();
  std::lock_guard map_lock(map.mutex);
  auto found = map.entries.find(id);
  if (found == map.entries.end()) return std::nullopt;
  return found->second.socket ? found->second.socket->handle : nullptr;
}

}  // namespace capturer_boost
