/*
 * Implements the platform facades as a client of a server reached over a Unix socket: each facade
 * call becomes one JSON request line, and the caller blocks until the matching answer comes back
 * and is converted into the facade's types. Connection owns the socket. It numbers requests, parks
 * callers on a condition variable, and runs a reader thread that fills in answers and routes
 * pushed messages: tap events and accessibility notifications go to weakly held objects, and
 * pasteboard provider requests go to the main thread. ClientPlatform::connect opens the socket and
 * starts the reader; the constructor then sends "hello" to learn this client's connection id, and
 * only then builds the facades, which all share the one Connection.
 */
#include "platform/client/client_platform.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/client/wire.h"
#include "platform/clock.h"
#include "platform/run_loop.h"
#include "trellune-shared/fatal.h"
#include "trellune-shared/thread.h"

namespace platform::client {

using json = wire::json;

// One socket to the server: synchronous requests from any thread, pushed tap events and
// accessibility notifications handed to their objects' run-loop sources by a reader thread, and
// the server's requests to this process's pasteboard providers answered on the main thread.
struct ClientPlatform::Connection : std::enable_shared_from_this<Connection> {
  // The connected socket, or -1 until connect fills it in. Reads happen only on the reader thread;
  // writes happen under write_mutex.
  int fd = -1;
  // Used only to name the server in fatal messages.
  std::string path;
  // Keeps each request line whole on the socket when several threads send at once. It is separate
  // from mutex, so a thread blocked in a write never stops the reader from storing answers.
  std::mutex write_mutex;
  std::mutex mutex;  // guards the fields below
  // Signalled when an answer is stored, when the stream ends, and when a provider task is queued
  // that a main-thread caller in call() may run.
  std::condition_variable answered;
  // Pre-incremented, so the first request gets id 1. notify negates the same counter, so its ids
  // never collide with the positive ids that callers wait on.
  int64_t next_id = 0;
  // call creates the empty slot before sending, and read_loop stores only answers whose id is
  // found here. Answers to notify's negative ids are therefore dropped.
  std::map<int64_t, std::optional<json>> pending;  // id -> answer once it came
  // Set once by the reader when the stream ends. After that, call ends the process and notify
  // sends nothing.
  bool closed = false;
  // Held weakly so that this registry never keeps a tap alive. The tap's release callback removes
  // its entry, and a push for a missing or expired id is ignored.
  std::map<uint64_t, std::weak_ptr<EventTapObject>> taps;
  // Same scheme as taps: weak entries, removed by each observer's release callback.
  std::map<uint64_t, std::weak_ptr<AxObserverObject>> observers;
  // The providers of items this process wrote, by the id the server knows them by, until the
  // server lets them go.
  std::map<uint64_t, std::shared_ptr<PasteboardDataProvider>> providers;
  // Pre-incremented, so provider ids start at 1.
  uint64_t next_provider = 0;
  // Provider requests also queued on the main run loop: a pasteboard read waiting on the main
  // thread serves them, as AppKit asks a provider of the reading process directly.
  struct ProviderTask {
    // A task is both posted to the main queue and queued for call(). exchange(true) lets whichever
    // copy runs first execute the body; the other sees true and does nothing, so the provider is
    // asked at most once per request.
    std::atomic<bool> taken{false};
    std::function<void()> body;
    void run() {
      if (!taken.exchange(true)) body();
    }
  };
  // Tasks a main-thread call() with serve_providers may run while it waits. Tasks already run
  // elsewhere are pruned lazily in provide.
  std::deque<std::shared_ptr<ProviderTask>> main_provider_tasks;
  std::thread reader;

  // shutdown comes first so that a reader blocked in a read sees end of stream and leaves
  // read_loop; only then can join return. close waits until after the join, so the descriptor
  // cannot be reused while the reader still uses it.
  ~Connection() {
    ::shutdown(fd, SHUT_RDWR);
    if (reader.joinable()) {
      // The last reference can drop on the reader thread itself (a tap released there).
      if (reader.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself, so when the last reference drops inside a callback on the
        // reader thread, the thread is detached instead.
        reader.detach();
      } else {
        reader.join();
      }
    }
    ::close(fd);
  }

  // The answer's result. A lost server or an error answer ends the process: the desktop is
  // gone (or this backend asked for something the server does not know), as when a process
  // loses its window server.
  json call(const std::string& method, json params = json::object(), bool serve_providers = false) {
    // Only the main thread may serve provider tasks, because their bodies are also posted to the
    // main run loop. A call from any other thread just waits.
    serve_providers = serve_providers && is_main_thread();
    int64_t id;
    {
      std::lock_guard lock(mutex);
      if (closed) trellune_shared::fatal("desktop-sim server at " + path + " is gone");
      // The id is taken and its slot created under the same lock, before the line goes out. An
      // answer that arrives before this thread starts waiting therefore still finds its slot and
      // is kept.
      id = ++next_id;
      pending[id];
    }
    json request = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    // Compact dump keeps the request on one line, because newlines inside strings are escaped.
    // Invalid UTF-8 in a string is replaced instead of throwing.
    std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace);
    bool sent;
    {
      std::lock_guard lock(write_mutex);
      // sent is false when the write fails. The wait below then ends at once with no answer, and
      // the process ends as if the server were gone.
      sent = wire::write_line(fd, line);
    }
    std::unique_lock lock(mutex);
    for (;;) {
      // pending[id] always exists here, because only this caller erases it.
      answered.wait(lock, [&] {
        return pending[id].has_value() || closed || !sent ||
               (serve_providers && !main_provider_tasks.empty());
      });
      // An answer or a closed stream wins over serving further tasks, so a waiting read returns as
      // soon as it can.
      if (pending[id].has_value() || closed || !sent) break;
      // Takes one task at a time and loops back, so that an answer arriving meanwhile ends the
      // wait before the next task runs.
      auto task = std::move(main_provider_tasks.front());
      main_provider_tasks.pop_front();
      // The lock is released while the provider runs, so the reader can keep storing answers and
      // the task's answer_provider, which locks mutex inside notify, cannot deadlock.
      lock.unlock();
      task->run();
      lock.lock();
    }
    // The slot is erased in every case, so later answers carrying this id are dropped by
    // read_loop.
    std::optional<json> answer = std::move(pending[id]);
    pending.erase(id);
    lock.unlock();
    // No answer means the stream closed or the send failed.
    if (!answer) trellune_shared::fatal("desktop-sim server at " + path + " is gone");
    if (answer->contains("error"))
      trellune_shared::fatal("desktop-sim " + method + ": " +
                             (*answer)["error"].get<std::string>());
    // The server's error answers ended the process above, so this is the success payload. If the
    // answer has no "result", it yields a null json.
    return std::move((*answer)["result"]);
  }

  // A request whose answer nobody waits for (releasing a tap from its destructor).
  void notify(const std::string& method, json params) {
    int64_t id;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      id = -(++next_id);  // negative ids: answers are dropped
    }
    json request = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    std::lock_guard lock(write_mutex);
    wire::write_line(fd, request.dump());
  }

  // Runs on the reader thread for the connection's whole life. Lines are capped at 256 MiB, and
  // any reader status other than a complete line ends the loop. Lines that fail to parse or are
  // not objects are skipped.
  void read_loop() {
    wire::LineReader reader_(fd, 256 * 1024 * 1024);
    std::string line;
    while (reader_.next(line) == wire::LineReader::Status::Line) {
      // Parsing with exceptions disabled yields a discarded value instead of throwing.
      json message = json::parse(line, nullptr, false);
      if (message.is_discarded() || !message.is_object()) continue;
      // Pushes carry a "push" key and no id; they are handled here on the reader thread.
      if (message.contains("push")) {
        push(message);
        continue;
      }
      if (!message.contains("id") || !message["id"].is_number_integer()) continue;
      int64_t id = message["id"].get<int64_t>();
      // The lock is held across the lookup and the store, so call() cannot erase the slot in
      // between.
      std::lock_guard lock(mutex);
      if (auto it = pending.find(id); it != pending.end()) {
        it->second = std::move(message);
        answered.notify_all();
      }
    }
    // Marking the connection closed and waking every waiter makes their calls end the process
    // instead of hanging.
    std::lock_guard lock(mutex);
    closed = true;
    answered.notify_all();
  }

  // Each branch uses at() and typed gets, which throw on a missing key or wrong type; the catch
  // below turns that into dropping the push.
  void push(const json& message) {
    try {
      std::string kind = message.at("push").get<std::string>();
      if (kind == "tap") {
        EventTap tap;
        {
          std::lock_guard lock(mutex);
          // The weak entry is upgraded while the lock is held, but the tap is used only after the
          // lock is released. The tap's release callback takes mutex, so it must not run while the
          // lock is held.
          if (auto it = taps.find(message.at("tap").get<uint64_t>()); it != taps.end())
            tap = it->second.lock();
        }
        if (!tap) return;
        auto type = message.at("type").get<EventType>();
        // These two types report that the server turned the tap off. The local flag is cleared to
        // match, and the event is still delivered so the callback sees it.
        if (type == event_type::kTapDisabledByTimeout ||
            type == event_type::kTapDisabledByUserInput)
          tap->set_enabled(false);  // the window server turned the tap off
        tap->deliver(type, wire::event_from(message.at("event")));
      } else if (kind == "ax_notification") {
        AxObserver observer;
        {
          std::lock_guard lock(mutex);
          if (auto it = observers.find(message.at("observer").get<uint64_t>());
              it != observers.end())
            observer = it->second.lock();
        }
        if (!observer) return;
        // An element travels as [pid, node], the same shape element_json sends.
        const json& e = message.at("element");
        observer->deliver(AxElement{e.at(0).get<Pid>(), e.at(1).get<uint64_t>()},
                          message.at("name").get<std::string>());
      } else if (kind == "pasteboard_provide") {
        provide(message.at("request").get<uint64_t>(), message.at("provider").get<uint64_t>(),
                message.at("type").get<std::string>());
      } else if (kind == "pasteboard_finished") {
        // The copied shared_ptr keeps the provider alive until finished() runs on the main thread,
        // even if a release push erases it first.
        if (auto provider = provider_of(message.at("provider").get<uint64_t>()))
          dispatch_async_main([provider] { provider->finished(); });
      } else if (kind == "pasteboard_provider_release") {
        // Erasing here drops only the registry's reference; a task that already captured the
        // provider keeps it until the task ends.
        std::lock_guard lock(mutex);
        providers.erase(message.at("provider").get<uint64_t>());
      }
    } catch (const std::exception&) {
      // A push this client does not understand is dropped.
    }
  }

  // Returns a copy taken under the lock, or null for an id already released.
  std::shared_ptr<PasteboardDataProvider> provider_of(uint64_t id) {
    std::lock_guard lock(mutex);
    auto it = providers.find(id);
    return it == providers.end() ? nullptr : it->second;
  }

  // Runs on the reader thread, which must never wait for an answer: the provider is asked on
  // the main thread, and the answer goes out without waiting for its acknowledgement.
  void provide(uint64_t request, uint64_t provider_id, std::string type) {
    // An unknown id, such as one already released, is answered at once with no data, so the server
    // is not left waiting.
    auto provider = provider_of(provider_id);
    if (!provider) {
      answer_provider(request, std::nullopt);
      return;
    }
    // The same task is posted to the main queue and queued for a waiting call(). taken ensures the
    // provider is asked only once, by whichever path runs first.
    auto task = std::make_shared<ProviderTask>();
    // The task may run after the connection is gone. The provider is still asked, but no answer is
    // sent.
    std::weak_ptr<Connection> weak = weak_from_this();
    task->body = [weak, request, provider, type = std::move(type)] {
      std::optional<Bytes> data = provider->provide_data(type);
      if (auto c = weak.lock()) c->answer_provider(request, data);
    };
    dispatch_async_main([task] { task->run(); });
    std::lock_guard lock(mutex);
    // Tasks already run through the main queue are pruned here, so the deque does not keep growing
    // between waits.
    std::erase_if(main_provider_tasks, [](const auto& t) { return t->taken.load(); });
    main_provider_tasks.push_back(std::move(task));
    // Wakes a main-thread call() that may be waiting on the very read this provider must answer.
    answered.notify_all();
  }

  // The data goes out base64-encoded, or as null when the provider had none. notify is used
  // because both callers, the reader thread and a main-thread waiter, must not block on an
  // acknowledgement.
  void answer_provider(uint64_t request, const std::optional<Bytes>& data) {
    notify(
        "pasteboard_provider_answer",
        {{"request", request},
         {"data", data ? json(wire::base64_encode(data->data(), data->size())) : json(nullptr)}});
  }

  // The id the server will know `provider` by; a fresh one for every write, so that a release
  // of an earlier write never takes a provider that a later write still needs.
  uint64_t keep_provider(std::shared_ptr<PasteboardDataProvider> provider) {
    std::lock_guard lock(mutex);
    uint64_t id = ++next_provider;
    providers[id] = std::move(provider);
    return id;
  }
  // Used when a write fails: the server never learned these ids, so it will never send their
  // release.
  void drop_provider(uint64_t id) {
    std::lock_guard lock(mutex);
    providers.erase(id);
  }
};

namespace {

// Encodes an element as [pid, node], the inverse of the decoding in push.
json element_json(const AxElement& e) {
  return json::array({e.pid, e.node});
}
// A null source is sent as JSON null; otherwise its id, state_id and user_data are sent.
json source_json(const EventSource* s) {
  if (!s) return nullptr;
  return {{"id", s->id}, {"state_id", s->state_id}, {"user_data", s->user_data}};
}
// JSON null maps to no event; anything else is decoded through wire::event_from.
std::optional<Event> event_opt(const json& j) {
  if (j.is_null()) return std::nullopt;
  return wire::event_from(j);
}
template <class T>
std::optional<T> opt(const json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<T>();
}
// A null answer maps to no list; otherwise each element is converted with wire::dictionary_from.
std::optional<std::vector<Dictionary>> dicts(const json& j) {
  if (j.is_null()) return std::nullopt;
  std::vector<Dictionary> out;
  for (const auto& d : j)
    out.push_back(wire::dictionary_from(d));
  return out;
}
// {"ok": value} or {"code": n}.
template <class T, class Code, class F>
Outcome<T, Code> outcome(const json& j, F convert) {
  if (j.contains("ok")) return Outcome<T, Code>(convert(j.at("ok")));
  return Outcome<T, Code>(static_cast<Code>(j.at("code").get<int32_t>()));
}
template <class T, class Code>
Outcome<T, Code> outcome(const json& j) {
  return outcome<T, Code>(j, [](const json& v) { return v.get<T>(); });
}
// Base64 that fails to decode yields empty bytes, which cannot be told apart from an empty
// payload.
Bytes bytes_from(const json& j) {
  auto b = wire::base64_decode(j.get<std::string>());
  return b ? std::move(*b) : Bytes{};
}

using Conn = ClientPlatform::Connection;

// Each method sends one request named after itself, with its arguments as same-named params, and
// converts the result. The three connection-id getters are answered locally from the id learned in
// hello.
class ClientWindowServer final : public WindowServer {
 public:
  ClientWindowServer(Conn& c, ConnectionId cid) : c_(c), cid_(cid) {}
  std::optional<std::vector<Dictionary>> cg_window_list_copy_window_info(
      uint32_t options, WindowId relative_to) override {
    return dicts(c_.call("cg_window_list_copy_window_info",
                         {{"options", options}, {"relative_to", relative_to}}));
  }
  std::optional<std::vector<WindowId>> cg_window_list_create(uint32_t options,
                                                             WindowId relative_to) override {
    return opt<std::vector<WindowId>>(
        c_.call("cg_window_list_create", {{"options", options}, {"relative_to", relative_to}}));
  }
  std::optional<std::vector<Dictionary>> cg_window_list_create_description_from_array(
      const std::vector<WindowId>& windows) override {
    return dicts(c_.call("cg_window_list_create_description_from_array", {{"windows", windows}}));
  }
  DisplayId cg_main_display_id() override { return c_.call("cg_main_display_id").get<DisplayId>(); }
  Rect cg_display_bounds(DisplayId display) override {
    return wire::rect_from(c_.call("cg_display_bounds", {{"display", display}}));
  }
  CgResult<std::vector<DisplayId>> cg_get_displays_with_point(Point point, uint32_t max) override {
    return outcome<std::vector<DisplayId>, CgError>(
        c_.call("cg_get_displays_with_point", {{"point", wire::to_json(point)}, {"max", max}}));
  }
  CgResult<std::vector<DisplayId>> cg_get_online_display_list(uint32_t max) override {
    return outcome<std::vector<DisplayId>, CgError>(
        c_.call("cg_get_online_display_list", {{"max", max}}));
  }
  CgResult<std::vector<DisplayId>> cg_get_active_display_list(uint32_t max) override {
    return outcome<std::vector<DisplayId>, CgError>(
        c_.call("cg_get_active_display_list", {{"max", max}}));
  }
  std::optional<std::string> cg_display_create_uuid_from_display_id(DisplayId display) override {
    return opt<std::string>(
        c_.call("cg_display_create_uuid_from_display_id", {{"display", display}}));
  }
  bool cg_display_stream_create(DisplayId display, uint32_t width, uint32_t height,
                                uint32_t pixel_format) override {
    return c_
        .call("cg_display_stream_create", {{"display", display},
                                           {"width", width},
                                           {"height", height},
                                           {"pixel_format", pixel_format}})
        .get<bool>();
  }
  // All three return the same id without a round trip.
  ConnectionId cgs_main_connection_id() override { return cid_; }
  ConnectionId cgs_default_connection() override { return cid_; }
  ConnectionId sls_main_connection_id() override { return cid_; }
  CgResult<Rect> cgs_get_window_bounds(ConnectionId cid, WindowId window) override {
    return outcome<Rect, CgError>(
        c_.call("cgs_get_window_bounds", {{"cid", cid}, {"window", window}}),
        [](const json& j) { return wire::rect_from(j); });
  }
  CgResult<WindowLevel> cgs_get_window_level(ConnectionId cid, WindowId window) override {
    return outcome<WindowLevel, CgError>(
        c_.call("cgs_get_window_level", {{"cid", cid}, {"window", window}}));
  }
  CgResult<Value> cgs_copy_window_property(ConnectionId cid, WindowId window,
                                           std::string_view name) override {
    return outcome<Value, CgError>(
        c_.call("cgs_copy_window_property", {{"cid", cid}, {"window", window}, {"name", name}}),
        [](const json& j) { return wire::value_from(j); });
  }
  CgResult<ConnectionId> cgs_get_window_owner(ConnectionId cid, WindowId window) override {
    return outcome<ConnectionId, CgError>(
        c_.call("cgs_get_window_owner", {{"cid", cid}, {"window", window}}));
  }
  CgResult<Pid> cgs_connection_get_pid(ConnectionId owner) override {
    return outcome<Pid, CgError>(c_.call("cgs_connection_get_pid", {{"owner", owner}}));
  }
  std::optional<std::vector<SpaceId>> cgs_copy_spaces_for_windows(
      ConnectionId cid, uint32_t mask, const std::vector<WindowId>& windows) override {
    return opt<std::vector<SpaceId>>(c_.call("cgs_copy_spaces_for_windows",
                                             {{"cid", cid}, {"mask", mask}, {"windows", windows}}));
  }
  int32_t cgs_space_get_type(ConnectionId cid, SpaceId space) override {
    return c_.call("cgs_space_get_type", {{"cid", cid}, {"space", space}}).get<int32_t>();
  }
  SpaceId cgs_managed_display_get_current_space(ConnectionId cid, std::string_view uuid) override {
    return c_.call("cgs_managed_display_get_current_space", {{"cid", cid}, {"uuid", uuid}})
        .get<SpaceId>();
  }
  void cgs_add_windows_to_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                 const std::vector<SpaceId>& spaces) override {
    c_.call("cgs_add_windows_to_spaces", {{"cid", cid}, {"windows", windows}, {"spaces", spaces}});
  }
  void cgs_remove_windows_from_spaces(ConnectionId cid, const std::vector<WindowId>& windows,
                                      const std::vector<SpaceId>& spaces) override {
    c_.call("cgs_remove_windows_from_spaces",
            {{"cid", cid}, {"windows", windows}, {"spaces", spaces}});
  }
  // A null answer means the query failed. Otherwise each record is a four-element array read by
  // position into SlsWindowRecord.
  std::optional<SlsWindowQuery> sls_window_query_windows(ConnectionId cid,
                                                         const std::vector<WindowId>& windows,
                                                         uint32_t options) override {
    json j = c_.call("sls_window_query_windows",
                     {{"cid", cid}, {"windows", windows}, {"options", options}});
    if (j.is_null()) return std::nullopt;
    SlsWindowQuery q;
    for (const auto& w : j)
      q.windows.push_back(SlsWindowRecord{w.at(0).get<WindowId>(), w.at(1).get<WindowId>(),
                                          w.at(2).get<WindowLevel>(), w.at(3).get<Pid>()});
    return q;
  }

 private:
  Conn& c_;
  ConnectionId cid_;
};

// Forwards the accessibility calls. Results in the {"ok"}/{"code"} shape become AxResult, while
// setters and actions return a bare error code.
class ClientAccessibility final : public Accessibility {
 public:
  explicit ClientAccessibility(Conn& c) : c_(c) {}
  bool ax_is_process_trusted() override { return c_.call("ax_is_process_trusted").get<bool>(); }
  bool ax_is_process_trusted_with_options(bool prompt) override {
    return c_.call("ax_is_process_trusted_with_options", {{"prompt", prompt}}).get<bool>();
  }
  AxResult<Value> ax_ui_element_copy_attribute_value(const AxElement& e,
                                                     std::string_view attribute) override {
    return outcome<Value, AxError>(
        c_.call("ax_ui_element_copy_attribute_value",
                {{"element", element_json(e)}, {"attribute", attribute}}),
        [](const json& j) { return wire::value_from(j); });
  }
  // An "ok" payload that does not decode to an array becomes an empty Array, not an error.
  AxResult<Array> ax_ui_element_copy_attribute_values(const AxElement& e,
                                                      std::string_view attribute, int64_t index,
                                                      int64_t max_values) override {
    return outcome<Array, AxError>(
        c_.call("ax_ui_element_copy_attribute_values", {{"element", element_json(e)},
                                                        {"attribute", attribute},
                                                        {"index", index},
                                                        {"max", max_values}}),
        [](const json& j) {
          Value v = wire::value_from(j);
          return v.as_array() ? *v.as_array() : Array{};
        });
  }
  AxResult<int64_t> ax_ui_element_get_attribute_value_count(const AxElement& e,
                                                            std::string_view attribute) override {
    return outcome<int64_t, AxError>(
        c_.call("ax_ui_element_get_attribute_value_count",
                {{"element", element_json(e)}, {"attribute", attribute}}));
  }
  AxResult<std::vector<std::string>> ax_ui_element_copy_attribute_names(
      const AxElement& e) override {
    return outcome<std::vector<std::string>, AxError>(
        c_.call("ax_ui_element_copy_attribute_names", {{"element", element_json(e)}}));
  }
  AxResult<bool> ax_ui_element_is_attribute_settable(const AxElement& e,
                                                     std::string_view attribute) override {
    return outcome<bool, AxError>(
        c_.call("ax_ui_element_is_attribute_settable",
                {{"element", element_json(e)}, {"attribute", attribute}}));
  }
  // The server answers with a bare integer code, which is cast straight to AxError.
  AxError ax_ui_element_set_attribute_value(const AxElement& e, std::string_view attribute,
                                            const Value& value) override {
    return static_cast<AxError>(
        c_.call("ax_ui_element_set_attribute_value", {{"element", element_json(e)},
                                                      {"attribute", attribute},
                                                      {"value", wire::to_json(value)}})
            .get<int32_t>());
  }
  AxResult<std::vector<std::string>> ax_ui_element_copy_action_names(const AxElement& e) override {
    return outcome<std::vector<std::string>, AxError>(
        c_.call("ax_ui_element_copy_action_names", {{"element", element_json(e)}}));
  }
  AxError ax_ui_element_perform_action(const AxElement& e, std::string_view action) override {
    return static_cast<AxError>(
        c_.call("ax_ui_element_perform_action", {{"element", element_json(e)}, {"action", action}})
            .get<int32_t>());
  }
  AxResult<Pid> ax_ui_element_get_pid(const AxElement& e) override {
    return outcome<Pid, AxError>(c_.call("ax_ui_element_get_pid", {{"element", element_json(e)}}));
  }
  AxResult<WindowId> ax_ui_element_get_window(const AxElement& e) override {
    return outcome<WindowId, AxError>(
        c_.call("ax_ui_element_get_window", {{"element", element_json(e)}}));
  }
  // On success, the server's id becomes the observer's id and its registry key. The release
  // callback holds the connection weakly, does nothing once the connection is gone, and tells the
  // server through notify because it may run on the reader thread. A notification that arrives
  // before the registration below finds no entry and is dropped.
  AxResult<AxObserver> ax_observer_create(Pid pid, AxObserverCallback callback) override {
    json j = c_.call("ax_observer_create", {{"pid", pid}});
    if (!j.contains("ok")) return static_cast<AxError>(j.at("code").get<int32_t>());
    uint64_t id = j.at("ok").get<uint64_t>();
    // shared_from_this works because connect creates the Connection through make_shared.
    std::weak_ptr<Conn> weak = c_.shared_from_this();
    auto observer =
        std::make_shared<AxObserverObject>(id, pid, std::move(callback), [weak](uint64_t id) {
          if (auto c = weak.lock()) {
            {
              std::lock_guard lock(c->mutex);
              c->observers.erase(id);
            }
            c->notify("ax_observer_release", {{"observer", id}});
          }
        });
    std::lock_guard lock(c_.mutex);
    c_.observers[id] = observer;
    return observer;
  }
  AxError ax_observer_add_notification(const AxObserver& observer, const AxElement& e,
                                       std::string_view notification) override {
    return observer_call("ax_observer_add_notification", observer, e, notification);
  }
  AxError ax_observer_remove_notification(const AxObserver& observer, const AxElement& e,
                                          std::string_view notification) override {
    return observer_call("ax_observer_remove_notification", observer, e, notification);
  }

 private:
  // A null observer is rejected locally with InvalidUIElementObserver, and nothing is sent.
  AxError observer_call(const char* method, const AxObserver& observer, const AxElement& e,
                        std::string_view notification) {
    if (!observer) return AxError::InvalidUIElementObserver;
    return static_cast<AxError>(c_.call(method, {{"observer", observer->id()},
                                                 {"element", element_json(e)},
                                                 {"notification", notification}})
                                    .get<int32_t>());
  }
  Conn& c_;
};

// Forwards event creation, posting and taps. Creators answer null when the server made no event,
// and that becomes an empty optional.
class ClientEvents final : public Events {
 public:
  explicit ClientEvents(Conn& c) : c_(c) {}
  std::optional<EventSource> cg_event_source_create(EventSourceStateId state) override {
    // A null answer means no source was created.
    json j = c_.call("cg_event_source_create", {{"state", state}});
    if (j.is_null()) return std::nullopt;
    return EventSource{j.at("id").get<uint64_t>(), j.at("state_id").get<EventSourceStateId>(),
                       j.at("user_data").get<int64_t>()};
  }
  bool cg_event_source_button_state(EventSourceStateId state, uint32_t button) override {
    return c_.call("cg_event_source_button_state", {{"state", state}, {"button", button}})
        .get<bool>();
  }
  std::optional<Event> cg_event_create(const EventSource* source) override {
    return event_opt(c_.call("cg_event_create", {{"source", source_json(source)}}));
  }
  std::optional<Event> cg_event_create_mouse_event(const EventSource* source, EventType type,
                                                   Point location, uint32_t button) override {
    return event_opt(c_.call("cg_event_create_mouse_event", {{"source", source_json(source)},
                                                             {"type", type},
                                                             {"location", wire::to_json(location)},
                                                             {"button", button}}));
  }
  std::optional<Event> cg_event_create_keyboard_event(const EventSource* source, uint16_t keycode,
                                                      bool key_down) override {
    return event_opt(
        c_.call("cg_event_create_keyboard_event",
                {{"source", source_json(source)}, {"keycode", keycode}, {"key_down", key_down}}));
  }
  std::optional<Event> cg_event_create_scroll_wheel_event2(const EventSource* source,
                                                           ScrollUnit units, uint32_t wheel_count,
                                                           int32_t wheel1, int32_t wheel2,
                                                           int32_t wheel3) override {
    return event_opt(
        c_.call("cg_event_create_scroll_wheel_event2", {{"source", source_json(source)},
                                                        {"units", static_cast<uint32_t>(units)},
                                                        {"wheel_count", wheel_count},
                                                        {"wheel1", wheel1},
                                                        {"wheel2", wheel2},
                                                        {"wheel3", wheel3}}));
  }
  std::optional<Event> ns_event_mouse_event_with_type(EventType type, Point location,
                                                      uint64_t flags, double timestamp,
                                                      int64_t window_number, int64_t event_number,
                                                      int64_t click_count,
                                                      float pressure) override {
    return event_opt(
        c_.call("ns_event_mouse_event_with_type", {{"type", type},
                                                   {"location", wire::to_json(location)},
                                                   {"flags", flags},
                                                   {"timestamp", timestamp},
                                                   {"window_number", window_number},
                                                   {"event_number", event_number},
                                                   {"click_count", click_count},
                                                   {"pressure", pressure}}));
  }
  std::optional<Event> ns_event_key_event_with_type(EventType type, Point location, uint64_t flags,
                                                    double timestamp, int64_t window_number,
                                                    std::string characters,
                                                    std::string characters_ignoring_modifiers,
                                                    bool is_a_repeat, uint16_t keycode) override {
    return event_opt(c_.call("ns_event_key_event_with_type",
                             {{"type", type},
                              {"location", wire::to_json(location)},
                              {"flags", flags},
                              {"timestamp", timestamp},
                              {"window_number", window_number},
                              {"characters", characters},
                              {"characters_ignoring_modifiers", characters_ignoring_modifiers},
                              {"is_a_repeat", is_a_repeat},
                              {"keycode", keycode}}));
  }
  std::optional<Event> ns_event_other_event_with_type(EventType type, Point location,
                                                      uint64_t flags, double timestamp,
                                                      int64_t window_number, int16_t subtype,
                                                      int64_t data1, int64_t data2) override {
    return event_opt(
        c_.call("ns_event_other_event_with_type", {{"type", type},
                                                   {"location", wire::to_json(location)},
                                                   {"flags", flags},
                                                   {"timestamp", timestamp},
                                                   {"window_number", window_number},
                                                   {"subtype", subtype},
                                                   {"data1", data1},
                                                   {"data2", data2}}));
  }
  Point ns_event_mouse_location() override {
    return wire::point_from(c_.call("ns_event_mouse_location"));
  }
  // The answer carries nothing, but the call still waits for it, so posts from one thread reach
  // the server in order.
  void cg_event_post(TapLocation tap, const Event& event) override {
    c_.call("cg_event_post",
            {{"tap", static_cast<uint32_t>(tap)}, {"event", wire::to_json(event)}});
  }
  void cg_event_post_to_pid(Pid pid, const Event& event) override {
    c_.call("cg_event_post_to_pid", {{"pid", pid}, {"event", wire::to_json(event)}});
  }
  CgError cg_warp_mouse_cursor_position(Point location) override {
    return static_cast<CgError>(
        c_.call("cg_warp_mouse_cursor_position", {{"location", wire::to_json(location)}})
            .get<int32_t>());
  }
  // A tap without a callback is refused locally, and nothing is sent. Otherwise registration and
  // release follow the same scheme as ax_observer_create: a weak connection in the release
  // callback, erase under mutex, then a notify to the server.
  std::optional<EventTap> cg_event_tap_create(TapLocation location, TapPlacement placement,
                                              TapOptions options, uint64_t mask,
                                              EventTapCallback callback) override {
    if (!callback) return std::nullopt;
    json j = c_.call("cg_event_tap_create", {{"location", static_cast<uint32_t>(location)},
                                             {"placement", static_cast<uint32_t>(placement)},
                                             {"options", static_cast<uint32_t>(options)},
                                             {"mask", mask}});
    if (j.is_null()) return std::nullopt;
    uint64_t id = j.get<uint64_t>();
    std::weak_ptr<Conn> weak = c_.shared_from_this();
    auto tap = std::make_shared<EventTapObject>(
        id, location, placement, options, mask, std::move(callback), [weak](uint64_t id) {
          if (auto c = weak.lock()) {
            {
              std::lock_guard lock(c->mutex);
              c->taps.erase(id);
            }
            c->notify("cg_event_tap_release", {{"tap", id}});
          }
        });
    std::lock_guard lock(c_.mutex);
    c_.taps[id] = tap;
    return tap;
  }

 private:
  Conn& c_;
};

// Forwards AppKit calls. Window setters go through flag, which adds the window number and reads a
// boolean. Window contents are sent only when they differ from the last contents the server
// accepted.
class ClientAppKit final : public AppKit {
 public:
  explicit ClientAppKit(Conn& c) : c_(c) {}
  std::vector<NsScreen> ns_screen_screens() override {
    std::vector<NsScreen> out;
    for (const auto& s : c_.call("ns_screen_screens"))
      out.push_back(wire::screen_from(s));
    return out;
  }
  std::optional<NsScreen> ns_screen_main_screen() override {
    json j = c_.call("ns_screen_main_screen");
    if (j.is_null()) return std::nullopt;
    return wire::screen_from(j);
  }
  bool ns_application_set_activation_policy(int32_t policy) override {
    return c_.call("ns_application_set_activation_policy", {{"policy", policy}}).get<bool>();
  }
  int32_t ns_application_activation_policy() override {
    return c_.call("ns_application_activation_policy").get<int32_t>();
  }
  void ns_application_finish_launching() override { c_.call("ns_application_finish_launching"); }
  std::optional<Event> ns_application_next_event_matching_mask(uint64_t mask,
                                                               bool dequeue) override {
    return event_opt(
        c_.call("ns_application_next_event_matching_mask", {{"mask", mask}, {"dequeue", dequeue}}));
  }
  void ns_application_send_event(const Event& event) override {
    c_.call("ns_application_send_event", {{"event", wire::to_json(event)}});
  }
  // Answered from the full window list, with one round trip and a linear scan, instead of a server
  // method of its own.
  bool ns_application_window_with_window_number(WindowId window) override {
    for (WindowId w : ns_application_windows())
      if (w == window) return true;
    return false;
  }
  std::vector<WindowId> ns_application_windows() override {
    return c_.call("ns_application_windows").get<std::vector<WindowId>>();
  }
  std::optional<WindowId> ns_window_create(Rect rect, uint64_t style_mask, int32_t backing,
                                           bool defer) override {
    return opt<WindowId>(c_.call("ns_window_create", {{"rect", wire::to_json(rect)},
                                                      {"style_mask", style_mask},
                                                      {"backing", backing},
                                                      {"defer", defer}}));
  }
  bool ns_window_set_title(WindowId window, const std::string& title) override {
    return flag("ns_window_set_title", window, {{"title", title}});
  }
  std::optional<std::string> ns_window_title(WindowId window) override {
    return opt<std::string>(c_.call("ns_window_title", {{"window", window}}));
  }
  bool ns_window_set_frame(WindowId window, Rect frame, bool display) override {
    return flag("ns_window_set_frame", window,
                {{"frame", wire::to_json(frame)}, {"display", display}});
  }
  bool ns_window_set_frame_top_left_point(WindowId window, Point top_left) override {
    return flag("ns_window_set_frame_top_left_point", window, {{"point", wire::to_json(top_left)}});
  }
  std::optional<Rect> ns_window_frame(WindowId window) override {
    json j = c_.call("ns_window_frame", {{"window", window}});
    if (j.is_null()) return std::nullopt;
    return wire::rect_from(j);
  }
  bool ns_window_set_level(WindowId window, WindowLevel level) override {
    return flag("ns_window_set_level", window, {{"level", level}});
  }
  bool ns_window_set_opaque(WindowId window, bool v) override {
    return flag("ns_window_set_opaque", window, {{"value", v}});
  }
  bool ns_window_set_background_color(WindowId window, Color color) override {
    return flag("ns_window_set_background_color", window,
                {{"color", {color.red, color.green, color.blue, color.alpha}}});
  }
  bool ns_window_set_alpha_value(WindowId window, double v) override {
    return flag("ns_window_set_alpha_value", window, {{"value", v}});
  }
  bool ns_window_set_has_shadow(WindowId window, bool v) override {
    return flag("ns_window_set_has_shadow", window, {{"value", v}});
  }
  bool ns_window_set_ignores_mouse_events(WindowId window, bool v) override {
    return flag("ns_window_set_ignores_mouse_events", window, {{"value", v}});
  }
  bool ns_window_set_collection_behavior(WindowId window, uint64_t v) override {
    return flag("ns_window_set_collection_behavior", window, {{"value", v}});
  }
  std::optional<uint64_t> ns_window_collection_behavior(WindowId window) override {
    return opt<uint64_t>(c_.call("ns_window_collection_behavior", {{"window", window}}));
  }
  bool ns_window_set_excluded_from_windows_menu(WindowId window, bool v) override {
    return flag("ns_window_set_excluded_from_windows_menu", window, {{"value", v}});
  }
  bool ns_window_make_key_and_order_front(WindowId window) override {
    return flag("ns_window_make_key_and_order_front", window, {});
  }
  bool ns_window_order_front(WindowId window) override {
    return flag("ns_window_order_front", window, {});
  }
  bool ns_window_order_out(WindowId window) override {
    return flag("ns_window_order_out", window, {});
  }
  bool ns_window_order_window(WindowId window, WindowOrdering ordering,
                              WindowId relative_to) override {
    return flag("ns_window_order_window", window,
                {{"ordering", static_cast<int32_t>(ordering)}, {"relative_to", relative_to}});
  }
  // Forgetting the digest makes the next set_contents for this number always send, so stale cache
  // state cannot suppress it.
  bool ns_window_close(WindowId window) override {
    {
      std::lock_guard lock(mutex_);
      sent_contents_.erase(window);
    }
    return flag("ns_window_close", window, {});
  }
  bool ns_window_is_visible(WindowId window) override {
    return flag("ns_window_is_visible", window, {});
  }
  bool ns_window_set_contents(WindowId window, PixelBuffer pixels) override {
    // The buffer must hold exactly width × height pixels; for example, a 3×2 buffer needs 6
    // entries. Any other size is refused before anything is sent.
    if (pixels.argb.size() != static_cast<size_t>(pixels.width) * pixels.height) return false;
    // Pixels travel only when they changed since the last time they were sent.
    size_t digest = std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(pixels.argb.data()), pixels.argb.size() * 4));
    // The dimensions are folded into the digest, so the same six pixels as 3×2 and as 2×3 give
    // different digests and both get sent.
    digest ^= std::hash<uint64_t>{}((uint64_t{pixels.width} << 32) | pixels.height);
    {
      std::lock_guard lock(mutex_);
      auto it = sent_contents_.find(window);
      // Same digest as the last accepted send: reports success without a round trip.
      if (it != sent_contents_.end() && it->second == digest) return true;
    }
    json j = wire::to_json(pixels);
    // The encoded pixels plus 256 bytes of room for the rest of the request must fit in one wire
    // line. Larger contents are refused here instead of being sent.
    if (j["argb"].get_ref<const std::string&>().size() + 256 > wire::kMaxLineBytes) return false;
    bool ok = flag("ns_window_set_contents", window, {{"pixels", std::move(j)}});
    std::lock_guard lock(mutex_);
    // The digest is recorded only when the server accepted the contents, so a refused send is
    // retried next time.
    if (ok) sent_contents_[window] = digest;
    return ok;
  }
  bool ns_window_set_input_region(WindowId window, const std::vector<Rect>& region) override {
    json r = json::array();
    for (const auto& rect : region)
      r.push_back(wire::to_json(rect));
    return flag("ns_window_set_input_region", window, {{"region", r}});
  }
  bool ns_window_set_accessibility_title(WindowId window, const std::string& title) override {
    return flag("ns_window_set_accessibility_title", window, {{"title", title}});
  }
  bool ns_window_set_appearance(WindowId window, const std::string& name) override {
    return flag("ns_window_set_appearance", window, {{"name", name}});
  }
  bool ns_window_set_corner_mask(WindowId window, double radius) override {
    if (!std::isfinite(radius)) return false;  // JSON has no such number
    return flag("ns_window_set_corner_mask", window, {{"radius", radius}});
  }
  bool ns_window_perform_window_drag_with_event(WindowId window, const Event& event) override {
    return flag("ns_window_perform_window_drag_with_event", window,
                {{"event", wire::to_json(event)}});
  }
  void ns_cursor_set(const std::string& name) override {
    c_.call("ns_cursor_set", {{"name", name}});
  }

 private:
  // Adds the window number to the params and returns the server's boolean.
  bool flag(const char* method, WindowId window, json params) {
    params["window"] = window;
    return c_.call(method, std::move(params)).get<bool>();
  }
  Conn& c_;
  // Guards sent_contents_, which may be touched from more than one thread.
  std::mutex mutex_;
  // Window number to the digest of the contents the server last accepted for it.
  std::map<WindowId, size_t> sent_contents_;
};

// Forwards workspace and process calls; null answers for single applications become empty
// optionals.
class ClientWorkspace final : public Workspace {
 public:
  explicit ClientWorkspace(Conn& c) : c_(c) {}
  std::vector<RunningApplication> ns_workspace_running_applications() override {
    std::vector<RunningApplication> out;
    for (const auto& a : c_.call("ns_workspace_running_applications"))
      out.push_back(wire::application_from(a));
    return out;
  }
  std::optional<RunningApplication> ns_workspace_frontmost_application() override {
    return app(c_.call("ns_workspace_frontmost_application"));
  }
  std::optional<RunningApplication> ns_running_application_with_pid(Pid pid) override {
    return app(c_.call("ns_running_application_with_pid", {{"pid", pid}}));
  }
  bool ns_workspace_open_url(const std::string& url) override {
    return c_.call("ns_workspace_open_url", {{"url", url}}).get<bool>();
  }
  // A serial number travels as [high, low], the same order set_front_process_with_options sends.
  OsResult<ProcessSerialNumber> get_process_for_pid(Pid pid) override {
    return outcome<ProcessSerialNumber, OsStatus>(
        c_.call("get_process_for_pid", {{"pid", pid}}), [](const json& j) {
          return ProcessSerialNumber{j.at(0).get<uint32_t>(), j.at(1).get<uint32_t>()};
        });
  }
  OsStatus set_front_process_with_options(const ProcessSerialNumber& psn,
                                          uint32_t options) override {
    return c_
        .call("set_front_process_with_options",
              {{"psn", {psn.high, psn.low}}, {"options", options}})
        .get<OsStatus>();
  }

 private:
  static std::optional<RunningApplication> app(const json& j) {
    if (j.is_null()) return std::nullopt;
    return wire::application_from(j);
  }
  Conn& c_;
};

// Forwards pasteboard calls. Writes register this process's providers with the connection, and
// reads made on the main thread may serve provider requests while they wait.
class ClientPasteboard final : public Pasteboard {
 public:
  explicit ClientPasteboard(Conn& c) : c_(c) {}
  int64_t ns_pasteboard_change_count() override {
    return c_.call("ns_pasteboard_change_count").get<int64_t>();
  }
  int64_t ns_pasteboard_clear_contents() override {
    return c_.call("ns_pasteboard_clear_contents").get<int64_t>();
  }
  int64_t ns_pasteboard_prepare_for_new_contents_with_options(uint64_t options) override {
    return c_.call("ns_pasteboard_prepare_for_new_contents_with_options", {{"options", options}})
        .get<int64_t>();
  }
  // Items travel with their data and the types their provider promises; the provider stays
  // here, and the server asks it when another process reads one of those types.
  bool ns_pasteboard_write_objects(std::vector<PasteboardItem> items) override {
    json list = json::array();
    // One server id per distinct provider object within this write. For example, three items with
    // providers A, A, B register two ids.
    std::map<const PasteboardDataProvider*, uint64_t> ids;
    for (const auto& item : items) {
      json data = json::object();
      for (const auto& [type, bytes] : item.data)
        data[type] = wire::base64_encode(bytes.data(), bytes.size());
      json entry = {{"data", data}, {"provided_types", item.provided_types}};
      if (item.provider) {
        auto [it, fresh] = ids.try_emplace(item.provider.get(), 0);
        // keep_provider runs only the first time a provider is seen in this write; later items
        // reuse its id.
        if (fresh) it->second = c_.keep_provider(item.provider);
        entry["provider"] = it->second;
      }
      list.push_back(std::move(entry));
    }
    bool ok = c_.call("ns_pasteboard_write_objects", {{"items", list}}).get<bool>();
    // The server refused the write, so every provider registered for it is dropped, because no
    // release will ever come for those ids.
    if (!ok)
      for (const auto& [provider, id] : ids)
        c_.drop_provider(id);
    return ok;
  }
  // Reads wait on the server, which may ask a provider of this very process: a read made on
  // the main thread answers those requests while it waits.
  std::vector<PasteboardItemCopy> ns_pasteboard_pasteboard_items() override {
    std::vector<PasteboardItemCopy> out;
    // true: a main-thread read serves provider requests while it waits.
    for (const auto& i : c_.call("ns_pasteboard_pasteboard_items", json::object(), true)) {
      PasteboardItemCopy copy;
      copy.types = i.at("types").get<std::vector<std::string>>();
      for (const auto& [type, data] : i.at("data").items())
        copy.data[type] = bytes_from(data);
      out.push_back(std::move(copy));
    }
    return out;
  }
  std::optional<Bytes> ns_pasteboard_data_for_type(const std::string& type) override {
    json j = c_.call("ns_pasteboard_data_for_type", {{"type", type}}, true);
    if (j.is_null()) return std::nullopt;
    return bytes_from(j);
  }
  std::optional<std::string> ns_pasteboard_string_for_type(const std::string& type) override {
    auto bytes = ns_pasteboard_data_for_type(type);
    if (!bytes) return std::nullopt;
    // The bytes are copied as-is, with no decoding or validation of the text.
    return std::string(bytes->begin(), bytes->end());
  }
  bool ns_pasteboard_set_string(const std::string& text, const std::string& type) override {
    return c_.call("ns_pasteboard_set_string", {{"text", text}, {"type", type}}).get<bool>();
  }

 private:
  Conn& c_;
};

// Forwards power, permission and version queries. Uptime is read locally instead of through the
// server.
class ClientSystem final : public System {
 public:
  explicit ClientSystem(Conn& c) : c_(c) {}
  OsResult<Dictionary> iopm_copy_cpu_power_status() override {
    return outcome<Dictionary, OsStatus>(c_.call("iopm_copy_cpu_power_status"),
                                         [](const json& j) { return wire::dictionary_from(j); });
  }
  std::optional<Dictionary> io_copy_system_load_advisory_detailed() override {
    json j = c_.call("io_copy_system_load_advisory_detailed");
    if (j.is_null()) return std::nullopt;
    return wire::dictionary_from(j);
  }
  OsResult<uint32_t> iopm_get_thermal_warning_level() override {
    return outcome<uint32_t, OsStatus>(c_.call("iopm_get_thermal_warning_level"));
  }
  bool cg_preflight_screen_capture_access() override {
    return c_.call("cg_preflight_screen_capture_access").get<bool>();
  }
  bool cg_request_screen_capture_access() override {
    return c_.call("cg_request_screen_capture_access").get<bool>();
  }
  bool iohid_check_access_listen_event() override {
    return c_.call("iohid_check_access_listen_event").get<bool>();
  }
  void av_capture_device_request_access_for_media_type(
      const std::string& media_type, std::function<void(bool)> completion) override {
    // The request blocks until the server answers, but the completion is always deferred to the
    // main queue, never called inline.
    bool granted =
        c_.call("av_capture_device_request_access_for_media_type", {{"media_type", media_type}})
            .get<bool>();
    // The answer comes later, on the main queue, as the real completion handler does.
    if (completion) dispatch_async_main([completion, granted] { completion(granted); });
  }
  // Read from the local Clock, with no round trip.
  double ns_process_info_system_uptime() override { return Clock::uptime(); }
  OperatingSystemVersion ns_process_info_operating_system_version() override {
    // The version travels as a three-element array read by position.
    json j = c_.call("ns_process_info_operating_system_version");
    return OperatingSystemVersion{j.at(0).get<int64_t>(), j.at(1).get<int64_t>(),
                                  j.at(2).get<int64_t>()};
  }

 private:
  Conn& c_;
};

}  // namespace

// Groups one instance of each facade. All of them hold a reference to the same Connection, and
// they are built only after hello has supplied the connection id.
struct ClientPlatform::Facades {
  Facades(Conn& c, ConnectionId cid)
      : window_server(c, cid),
        accessibility(c),
        events(c),
        appkit(c),
        workspace(c),
        pasteboard(c),
        system(c) {}
  ClientWindowServer window_server;
  ClientAccessibility accessibility;
  ClientEvents events;
  ClientAppKit appkit;
  ClientWorkspace workspace;
  ClientPasteboard pasteboard;
  ClientSystem system;
};

trellune_shared::Result<std::shared_ptr<ClientPlatform>> ClientPlatform::connect(
    const std::string& socket_path) {
  // The path must leave room for the terminating NUL in sun_path, hence >= in the check below. The
  // zeroed address supplies that NUL.
  sockaddr_un addr{};
  if (socket_path.size() >= sizeof addr.sun_path)
    return trellune_shared::make_error("socket path too long: " + socket_path);
  // SOCK_CLOEXEC keeps the socket from leaking into child processes started by exec.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return trellune_shared::make_error(std::string("socket: ") + std::strerror(errno));
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return trellune_shared::make_error("cannot connect to desktop-sim at " + socket_path + ": " +
                                       why);
  }
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  connection->path = socket_path;
  // The reader must run before the constructor's hello call, because that call can only return
  // once the reader stores its answer.
  connection->reader = std::thread([c = connection.get()] { c->read_loop(); });
  return std::shared_ptr<ClientPlatform>(new ClientPlatform(std::move(connection)));
}

ClientPlatform::ClientPlatform(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
  // The answer must carry "connection"; at() throws otherwise. The facades that use this id are
  // created only after it is known.
  json hello = connection_->call("hello");
  facades_ = std::make_unique<Facades>(*connection_, hello.at("connection").get<ConnectionId>());
}

ClientPlatform::~ClientPlatform() {
  // The facades go first. shutdown then makes the reader see end of stream and mark the connection
  // closed, before connection_ is released as a member.
  facades_.reset();
  // The reader thread holds no reference; shutting the socket down ends it.
  ::shutdown(connection_->fd, SHUT_RDWR);
}

// Each getter returns a reference into facades_, valid until this platform is destroyed.
WindowServer& ClientPlatform::window_server() {
  return facades_->window_server;
}
Accessibility& ClientPlatform::accessibility() {
  return facades_->accessibility;
}
Events& ClientPlatform::events() {
  return facades_->events;
}
AppKit& ClientPlatform::appkit() {
  return facades_->appkit;
}
Workspace& ClientPlatform::workspace() {
  return facades_->workspace;
}
Pasteboard& ClientPlatform::pasteboard() {
  return facades_->pasteboard;
}
System& ClientPlatform::system() {
  return facades_->system;
}

}  // namespace platform::client
