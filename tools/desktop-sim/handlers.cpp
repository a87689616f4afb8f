/*
 * Serves a line protocol for processes of the simulated desktop. handle_line parses one JSON
 * request {id, method, params}, finds the handler named by method in a table built once, and wraps
 * the answer as {id, result} or the failure as {id, error}. Most handlers decode their params,
 * make the matching call on the connection's platform facets, and encode the result through the
 * wire helpers; desktop.* methods drive and inspect the simulated desktop itself. Taps, AX
 * observers and pasteboard providers that a process creates are kept in its Connection under
 * objects_mutex or providers_mutex. Their callbacks push lines back through weak references and
 * send, and release takes them all down.
 */
#include "handlers.h"

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <unordered_map>

#include "platform/client/wire.h"
#include "platform/run_loop.h"
#include "platform/sim/scene.h"

namespace desktop_sim {

using nlohmann::json;
using namespace platform;
namespace wire = platform::wire;

// Each message becomes one compact line, and invalid UTF-8 in strings is replaced instead of
// throwing. The text is built before the lock, so only the write itself is serialized, and lines
// written through send cannot interleave.
bool Server::Connection::send(const json& message) {
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  std::lock_guard lock(write_mutex);
  // After release has set closed, replies and pushes from callbacks still running are dropped and
  // reported as failed.
  if (closed) return false;
  if (wire::write_line(fd, text)) return true;
  ::shutdown(fd, SHUT_RDWR);  // gone or not reading: the reading side ends and cleans up
  return false;
}

// Tears down what the process created, in an order that keeps later callbacks harmless. closed is
// set first, so no further line is written, and provider requests are closed next.
void Server::Connection::release() {
  std::map<uint64_t, EventTap> t;
  std::map<uint64_t, AxObserver> o;
  std::vector<std::shared_ptr<RemoteProvider>> p;
  {
    std::lock_guard lock(write_mutex);
    closed = true;
  }
  provider_requests.close();
  {
    std::lock_guard lock(objects_mutex);
    // Taps and observers are swapped into locals, so they are destroyed when the function returns,
    // after objects_mutex has been released.
    t.swap(taps);
    o.swap(observers);
  }
  {
    std::lock_guard lock(providers_mutex);
    // providers holds weak references, so only providers still alive are dropped from the
    // pasteboard, and the drop happens outside providers_mutex.
    for (const auto& [id, weak] : providers)
      if (auto provider = weak.lock()) p.push_back(std::move(provider));
    providers.clear();
  }
  for (const auto& provider : p)
    platform->desktop()->pasteboard_drop_provider(provider);
}

namespace {

// Binds one request: the server, the calling connection and the request's params object, which
// must outlive the handler call. The accessors reach that connection's platform facets.
struct Ctx {
  Server& server;
  Server::Connection& conn;
  const json& p;
  WindowServer& ws() { return conn.platform->window_server(); }
  Accessibility& ax() { return conn.platform->accessibility(); }
  Events& ev() { return conn.platform->events(); }
  AppKit& ak() { return conn.platform->appkit(); }
  Workspace& wk() { return conn.platform->workspace(); }
  Pasteboard& pb() { return conn.platform->pasteboard(); }
  System& sys() { return conn.platform->system(); }
  sim::Desktop& desktop() { return *conn.platform->desktop(); }
  template <class T>
  T get(const char* key) const {
    // at() throws when the key is missing, and get<T>() throws when the value has the wrong type;
    // handle_line reports both as a malformed request.
    return p.at(key).get<T>();
  }
  WindowId window() const { return get<WindowId>("window"); }
  ConnectionId cid() const { return get<ConnectionId>("cid"); }
};

using Handler = std::function<json(Ctx&)>;

template <class T>
json opt(const std::optional<T>& v) {
  // An empty optional becomes JSON null.
  return v ? json(*v) : json(nullptr);
}
// Keeps "no result" (null) apart from an empty array.
json dicts(const std::optional<std::vector<Dictionary>>& v) {
  if (!v) return nullptr;
  json a = json::array();
  for (const auto& d : *v)
    a.push_back(wire::to_json(d));
  return a;
}
// Outcomes: {"ok": value} or {"code": n}.
template <class T, class C, class F>
json outcome(const Outcome<T, C>& o, F convert) {
  // A successful outcome becomes {"ok": value} after convert; a failed one carries only its error
  // code as a number.
  if (o) return {{"ok", convert(*o)}};
  return {{"code", o.code_number()}};
}
template <class T, class C>
json outcome(const Outcome<T, C>& o) {
  // Values that JSON can hold directly need no converter.
  return outcome(o, [](const T& v) { return json(v); });
}
AxElement element(const json& j) {
  // An element travels as the array [pid, node]; element_json writes the same form.
  return AxElement{j.at(0).get<Pid>(), j.at(1).get<uint64_t>()};
}
json element_json(const AxElement& e) {
  return json::array({e.pid, e.node});
}
std::optional<EventSource> source(const json& p) {
  // A missing or null "source" means no event source. Otherwise id, state_id and user_data must
  // all be present.
  if (!p.contains("source") || p.at("source").is_null()) return std::nullopt;
  const json& s = p.at("source");
  return EventSource{s.at("id").get<uint64_t>(), s.at("state_id").get<EventSourceStateId>(),
                     s.at("user_data").get<int64_t>()};
}
json event_opt(const std::optional<Event>& e) {
  return e ? wire::to_json(*e) : json(nullptr);
}
json bytes_json(const Bytes& b) {
  return wire::base64_encode(b.data(), b.size());
}
Bytes bytes_from(const json& j) {
  // Bad base64 throws invalid_argument, which handle_line turns into an error reply.
  auto b = wire::base64_decode(j.get<std::string>());
  if (!b) throw std::invalid_argument(b.error_message());
  return std::move(*b);
}

// Optional names are written only when set. The pixel contents are reduced to the flag
// has_contents, which is true when the ARGB buffer is not empty.
json window_spec_json(const sim::WindowSpec& w) {
  json j = {{"id", w.id},
            {"pid", w.pid},
            {"level", w.level},
            {"bounds", wire::to_json(w.bounds)},
            {"alpha", w.alpha},
            {"ordered_in", w.ordered_in},
            {"spaces", w.spaces},
            {"all_spaces", w.all_spaces},
            {"ignores_mouse", w.ignores_mouse},
            {"created_by_system", w.created_by_system},
            {"collection_behavior", w.collection_behavior},
            {"has_shadow", w.has_shadow},
            {"closed", w.closed},
            {"appearance", w.appearance},
            {"corner_mask", w.corner_mask}};
  if (w.name) j["name"] = *w.name;
  if (w.accessibility_title) j["accessibility_title"] = *w.accessibility_title;
  if (w.owner_name) j["owner_name"] = *w.owner_name;
  json region = json::array();
  for (const auto& r : w.input_region)
    region.push_back(wire::to_json(r));
  j["input_region"] = region;
  j["has_contents"] = !w.contents.argb.empty();
  return j;
}

// set_window: one key=value change at a time, as the command line gives them.
void change_window(sim::WindowSpec& w, const std::string& key, const json& v) {
  // Keys are matched exactly, and an unknown key throws, so a caller can reject the whole change.
  // x, y, width and height each change one part of bounds, while "bounds" replaces the whole
  // rectangle.
  if (key == "x") {
    w.bounds.origin.x = v.get<double>();
  } else if (key == "y") {
    w.bounds.origin.y = v.get<double>();
  } else if (key == "width") {
    w.bounds.size.width = v.get<double>();
  } else if (key == "height") {
    w.bounds.size.height = v.get<double>();
  } else if (key == "bounds") {
    w.bounds = wire::rect_from(v);
  } else if (key == "title") {
    w.name = v.get<std::string>();
    w.properties.erase(std::string(window_key::kCGSWindowTitle));
  } else if (key == "level") {
    w.level = v.get<WindowLevel>();
  } else if (key == "alpha") {
    w.alpha = v.get<double>();
  } else if (key == "ordered_in") {
    w.ordered_in = v.get<bool>();
  } else if (key == "spaces") {
    w.spaces = v.get<std::vector<SpaceId>>();
  } else if (key == "all_spaces") {
    w.all_spaces = v.get<bool>();
  } else if (key == "ignores_mouse") {
    w.ignores_mouse = v.get<bool>();
  } else if (key == "input_region") {
    // input_region replaces the whole list with the given rectangles, in order.
    w.input_region.clear();
    for (const auto& r : v)
      w.input_region.push_back(wire::rect_from(r));
  } else {
    throw std::invalid_argument("unknown window key " + key);
  }
}

// Finds the shared_ptr that owns this connection by scanning the server's list. If the connection
// is not listed, the result is null, the weak references built from it never lock, and callbacks
// send nothing.
std::shared_ptr<Server::Connection> shared_of(Ctx& c) {
  for (const auto& conn : c.server.connection_list())
    if (conn.get() == &c.conn) return conn;
  return nullptr;
}

int32_t observer_call(Ctx& c, bool add) {
  // The observer is copied out under objects_mutex and used only after the lock is released.
  AxObserver observer;
  {
    std::lock_guard lock(c.conn.objects_mutex);
    auto it = c.conn.observers.find(c.get<uint64_t>("observer"));
    if (it != c.conn.observers.end()) observer = it->second;
  }
  // An unknown observer id answers InvalidUIElementObserver without calling accessibility.
  if (!observer) return code_number(AxError::InvalidUIElementObserver);
  AxElement e = element(c.p.at("element"));
  std::string name = c.get<std::string>("notification");
  // Returns the bare error code number, not an outcome object.
  return code_number(add ? c.ax().ax_observer_add_notification(observer, e, name)
                         : c.ax().ax_observer_remove_notification(observer, e, name));
}

// The server keeps a proxy tap for the process: enabled, delivering on the server's run loop,
// pushing each event to the process, whose own tap object applies its enabled state and mask.
json tap_create(Ctx& c) {
  // The callback holds only a weak reference, so a tap never keeps a closed connection alive, and
  // pushes stop once the connection is gone.
  std::weak_ptr<Server::Connection> weak = shared_of(c);
  // The callback is built before the tap exists, so the tap's id is not known yet. The id is
  // shared through this atomic and stored right after creation; an event delivered before the
  // store would carry tap 0.
  auto shared_id = std::make_shared<std::atomic<uint64_t>>(0);
  auto tap = c.ev().cg_event_tap_create(static_cast<TapLocation>(c.get<uint32_t>("location")),
                                        static_cast<TapPlacement>(c.get<uint32_t>("placement")),
                                        static_cast<TapOptions>(c.get<uint32_t>("options")),
                                        c.get<uint64_t>("mask"),
                                        [weak, shared_id](EventType type, const Event& e) {
                                          if (auto conn = weak.lock())
                                            conn->send({{"push", "tap"},
                                                        {"tap", shared_id->load()},
                                                        {"type", type},
                                                        {"event", wire::to_json(e)}});
                                        });
  // A failed creation answers null rather than an error code.
  if (!tap) return nullptr;
  EventTap t = *tap;
  shared_id->store(t->id());
  t->set_enabled(true);
  // Added to the main run loop in the default mode, so its callbacks run there.
  RunLoop::main()->add_source(t->source(), kCFRunLoopDefaultMode);
  std::lock_guard lock(c.conn.objects_mutex);
  // Kept alive in the connection's map, under the same id returned to the process, until
  // cg_event_tap_release or release removes it.
  c.conn.taps[t->id()] = t;
  return t->id();
}

// Items with data and types promised by a provider of the process; each provider id stands for
// one provider object of the process within this write.
json write_objects(Ctx& c) {
  std::weak_ptr<Server::Connection> weak = shared_of(c);
  std::map<uint64_t, std::shared_ptr<RemoteProvider>> proxies;
  std::vector<PasteboardItem> items;
  for (const auto& i : c.p.at("items")) {
    PasteboardItem item;
    for (const auto& [type, data] : i.at("data").items())
      item.data[type] = bytes_from(data);
    if (i.contains("provided_types"))
      item.provided_types = i.at("provided_types").get<std::vector<std::string>>();
    if (i.contains("provider")) {
      auto id = i.at("provider").get<uint64_t>();
      // proxies is keyed by the process's provider id, so items naming the same id share one
      // RemoteProvider. For example, two items with provider 7 get the same proxy, while a third
      // with provider 9 gets its own.
      auto& proxy = proxies[id];
      // Each proxy reaches the process through the weak connection and waits for answers up to the
      // server's provider timeout.
      if (!proxy) proxy = std::make_shared<RemoteProvider>(weak, id, c.server.provider_timeout());
      item.provider = proxy;
    }
    items.push_back(std::move(item));
  }
  {
    std::lock_guard lock(c.conn.providers_mutex);
    // Registered on the connection so release can drop them from the pasteboard. A later write
    // that uses the same id replaces the entry.
    for (const auto& [id, proxy] : proxies)
      c.conn.providers[id] = proxy;
  }
  return json(c.pb().ns_pasteboard_write_objects(std::move(items)));
}

const std::unordered_map<std::string, Handler>& handlers() {
  // Built once, on first use, and never destroyed; the method name of each request selects the
  // handler. Handlers that only act answer null.
  static const auto* table = new std::unordered_map<std::string, Handler>{
      // ---- window server ----
      {"cg_window_list_copy_window_info",
       [](Ctx& c) {
         // The window list answers null when the platform returns nothing, and otherwise an array
         // of dictionaries converted by wire::to_json.
         return dicts(c.ws().cg_window_list_copy_window_info(c.get<uint32_t>("options"),
                                                             c.get<WindowId>("relative_to")));
       }},
      {"cg_window_list_create",
       [](Ctx& c) {
         return opt(c.ws().cg_window_list_create(c.get<uint32_t>("options"),
                                                 c.get<WindowId>("relative_to")));
       }},
      {"cg_window_list_create_description_from_array",
       [](Ctx& c) {
         return dicts(c.ws().cg_window_list_create_description_from_array(
             c.get<std::vector<WindowId>>("windows")));
       }},
      {"cg_main_display_id", [](Ctx& c) { return json(c.ws().cg_main_display_id()); }},
      {"cg_display_bounds",
       [](Ctx& c) { return wire::to_json(c.ws().cg_display_bounds(c.get<DisplayId>("display"))); }},
      {"cg_get_displays_with_point",
       [](Ctx& c) {
         // Answers the displays that contain the point, at most max of them, as an outcome.
         return outcome(c.ws().cg_get_displays_with_point(wire::point_from(c.p.at("point")),
                                                          c.get<uint32_t>("max")));
       }},
      {"cg_get_online_display_list",
       [](Ctx& c) { return outcome(c.ws().cg_get_online_display_list(c.get<uint32_t>("max"))); }},
      {"cg_get_active_display_list",
       [](Ctx& c) { return outcome(c.ws().cg_get_active_display_list(c.get<uint32_t>("max"))); }},
      {"cg_display_create_uuid_from_display_id",
       [](Ctx& c) {
         return opt(c.ws().cg_display_create_uuid_from_display_id(c.get<DisplayId>("display")));
       }},
      {"cg_display_stream_create",
       [](Ctx& c) {
         return json(c.ws().cg_display_stream_create(
             c.get<DisplayId>("display"), c.get<uint32_t>("width"), c.get<uint32_t>("height"),
             c.get<uint32_t>("pixel_format")));
       }},
      {"cgs_main_connection_id", [](Ctx& c) { return json(c.ws().cgs_main_connection_id()); }},
      {"cgs_get_window_bounds",
       [](Ctx& c) {
         // A successful lookup gives the bounds as a rectangle object; a failure carries the code.
         return outcome(c.ws().cgs_get_window_bounds(c.cid(), c.window()),
                        [](const Rect& r) { return wire::to_json(r); });
       }},
      {"cgs_get_window_level",
       [](Ctx& c) { return outcome(c.ws().cgs_get_window_level(c.cid(), c.window())); }},
      {"cgs_copy_window_property",
       [](Ctx& c) {
         return outcome(
             c.ws().cgs_copy_window_property(c.cid(), c.window(), c.get<std::string>("name")),
             [](const Value& v) { return wire::to_json(v); });
       }},
      {"cgs_get_window_owner",
       [](Ctx& c) { return outcome(c.ws().cgs_get_window_owner(c.cid(), c.window())); }},
      {"cgs_connection_get_pid",
       [](Ctx& c) {
         return outcome(c.ws().cgs_connection_get_pid(c.get<ConnectionId>("owner")));
       }},
      {"cgs_copy_spaces_for_windows",
       [](Ctx& c) {
         // Answers the spaces of the listed windows, or null when the call yields nothing.
         return opt(c.ws().cgs_copy_spaces_for_windows(c.cid(), c.get<uint32_t>("mask"),
                                                       c.get<std::vector<WindowId>>("windows")));
       }},
      {"cgs_space_get_type",
       [](Ctx& c) { return json(c.ws().cgs_space_get_type(c.cid(), c.get<SpaceId>("space"))); }},
      {"cgs_managed_display_get_current_space",
       [](Ctx& c) {
         return json(
             c.ws().cgs_managed_display_get_current_space(c.cid(), c.get<std::string>("uuid")));
       }},
      {"cgs_add_windows_to_spaces",
       [](Ctx& c) {
         // Calls that have no result answer null once they return.
         c.ws().cgs_add_windows_to_spaces(c.cid(), c.get<std::vector<WindowId>>("windows"),
                                          c.get<std::vector<SpaceId>>("spaces"));
         return json(nullptr);
       }},
      {"cgs_remove_windows_from_spaces",
       [](Ctx& c) {
         c.ws().cgs_remove_windows_from_spaces(c.cid(), c.get<std::vector<WindowId>>("windows"),
                                               c.get<std::vector<SpaceId>>("spaces"));
         return json(nullptr);
       }},
      {"sls_window_query_windows",
       [](Ctx& c) {
         auto q = c.ws().sls_window_query_windows(c.cid(), c.get<std::vector<WindowId>>("windows"),
                                                  c.get<uint32_t>("options"));
         if (!q) return json(nullptr);
         json a = json::array();
         // Each window comes back as the array [id, parent_id, level, pid]; a failed query answers
         // null.
         for (const auto& w : q->windows) a.push_back({w.id, w.parent_id, w.level, w.pid});
         return a;
       }},
      // ---- accessibility ----
      {"ax_is_process_trusted", [](Ctx& c) { return json(c.ax().ax_is_process_trusted()); }},
      {"ax_is_process_trusted_with_options",
       [](Ctx& c) { return json(c.ax().ax_is_process_trusted_with_options(c.get<bool>("prompt"))); }},
      {"ax_ui_element_copy_attribute_value",
       [](Ctx& c) {
         // Attribute values are converted through wire::to_json; a failure answers its AX error
         // code.
         return outcome(c.ax().ax_ui_element_copy_attribute_value(element(c.p.at("element")),
                                                                  c.get<std::string>("attribute")),
                        [](const Value& v) { return wire::to_json(v); });
       }},
      {"ax_ui_element_copy_attribute_values",
       [](Ctx& c) {
         // index and max select a slice of the attribute's values. The Array result is wrapped in
         // Value, so the same converter serves it.
         return outcome(c.ax().ax_ui_element_copy_attribute_values(
                            element(c.p.at("element")), c.get<std::string>("attribute"),
                            c.get<int64_t>("index"), c.get<int64_t>("max")),
                        [](const Array& v) { return wire::to_json(Value(v)); });
       }},
      {"ax_ui_element_get_attribute_value_count",
       [](Ctx& c) {
         return outcome(c.ax().ax_ui_element_get_attribute_value_count(
             element(c.p.at("element")), c.get<std::string>("attribute")));
       }},
      {"ax_ui_element_copy_attribute_names",
       [](Ctx& c) {
         return outcome(c.ax().ax_ui_element_copy_attribute_names(element(c.p.at("element"))));
       }},
      {"ax_ui_element_is_attribute_settable",
       [](Ctx& c) {
         return outcome(c.ax().ax_ui_element_is_attribute_settable(
             element(c.p.at("element")), c.get<std::string>("attribute")));
       }},
      {"ax_ui_element_set_attribute_value",
       [](Ctx& c) {
         // Setters and actions answer the bare error code number.
         return json(code_number(c.ax().ax_ui_element_set_attribute_value(
             element(c.p.at("element")), c.get<std::string>("attribute"),
             wire::value_from(c.p.at("value")))));
       }},
      {"ax_ui_element_copy_action_names",
       [](Ctx& c) {
         return outcome(c.ax().ax_ui_element_copy_action_names(element(c.p.at("element"))));
       }},
      {"ax_ui_element_perform_action",
       [](Ctx& c) {
         return json(code_number(c.ax().ax_ui_element_perform_action(
             element(c.p.at("element")), c.get<std::string>("action"))));
       }},
      {"ax_ui_element_get_pid",
       [](Ctx& c) { return outcome(c.ax().ax_ui_element_get_pid(element(c.p.at("element")))); }},
      {"ax_ui_element_get_window",
       [](Ctx& c) {
         return outcome(c.ax().ax_ui_element_get_window(element(c.p.at("element"))));
       }},
      {"ax_observer_create",
       [](Ctx& c) {
         std::weak_ptr<Server::Connection> weak = shared_of(c);
         // Like tap_create, the callback holds a weak connection. It pushes each notification with
         // the observer's id, the element as [pid, node] and the notification name.
         auto observer = c.ax().ax_observer_create(
             c.get<Pid>("pid"),
             [weak](uint64_t id, const AxElement& e, const std::string& name) {
               if (auto conn = weak.lock())
                 conn->send({{"push", "ax_notification"},
                             {"observer", id},
                             {"element", element_json(e)},
                             {"name", name}});
             });
         // Answers in the same {"ok"}/{"code"} form as outcome, built by hand because the observer
         // also has to be registered below.
         if (!observer) return json{{"code", observer.code_number()}};
         AxObserver o = *observer;
         // Registered on the main run loop and kept in the connection's map until it is released.
         RunLoop::main()->add_source(o->source(), kCFRunLoopDefaultMode);
         std::lock_guard lock(c.conn.objects_mutex);
         c.conn.observers[o->id()] = o;
         return json{{"ok", o->id()}};
       }},
      {"ax_observer_add_notification",
       [](Ctx& c) { return json(observer_call(c, true)); }},
      {"ax_observer_remove_notification",
       [](Ctx& c) { return json(observer_call(c, false)); }},
      {"ax_observer_release",
       [](Ctx& c) {
         AxObserver dropped;
         std::lock_guard lock(c.conn.objects_mutex);
         // Erasing an unknown id does nothing; the answer is null either way.
         c.conn.observers.erase(c.get<uint64_t>("observer"));
         return json(nullptr);
       }},
      // ---- events ----
      {"cg_event_source_create",
       [](Ctx& c) {
         auto s = c.ev().cg_event_source_create(c.get<EventSourceStateId>("state"));
         if (!s) return json(nullptr);
         // A source travels as {id, state_id, user_data}, the form that source() reads back.
         return json{{"id", s->id}, {"state_id", s->state_id}, {"user_data", s->user_data}};
       }},
      {"cg_event_source_button_state",
       [](Ctx& c) {
         return json(c.ev().cg_event_source_button_state(c.get<EventSourceStateId>("state"),
                                                         c.get<uint32_t>("button")));
       }},
      {"cg_event_create",
       [](Ctx& c) {
         auto s = source(c.p);
         // The pointer refers to the local optional, and it is null when the request names no
         // source.
         return event_opt(c.ev().cg_event_create(s ? &*s : nullptr));
       }},
      {"cg_event_create_mouse_event",
       [](Ctx& c) {
         auto s = source(c.p);
         return event_opt(c.ev().cg_event_create_mouse_event(
             s ? &*s : nullptr, c.get<EventType>("type"), wire::point_from(c.p.at("location")),
             c.get<uint32_t>("button")));
       }},
      {"cg_event_create_keyboard_event",
       [](Ctx& c) {
         auto s = source(c.p);
         return event_opt(c.ev().cg_event_create_keyboard_event(
             s ? &*s : nullptr, c.get<uint16_t>("keycode"), c.get<bool>("key_down")));
       }},
      {"cg_event_create_scroll_wheel_event2",
       [](Ctx& c) {
         auto s = source(c.p);
         return event_opt(c.ev().cg_event_create_scroll_wheel_event2(
             s ? &*s : nullptr, static_cast<ScrollUnit>(c.get<uint32_t>("units")),
             c.get<uint32_t>("wheel_count"), c.get<int32_t>("wheel1"), c.get<int32_t>("wheel2"),
             c.get<int32_t>("wheel3")));
       }},
      {"ns_event_mouse_event_with_type",
       [](Ctx& c) {
         return event_opt(c.ev().ns_event_mouse_event_with_type(
             c.get<EventType>("type"), wire::point_from(c.p.at("location")),
             c.get<uint64_t>("flags"), c.get<double>("timestamp"), c.get<int64_t>("window_number"),
             c.get<int64_t>("event_number"), c.get<int64_t>("click_count"),
             c.get<float>("pressure")));
       }},
      {"ns_event_key_event_with_type",
       [](Ctx& c) {
         return event_opt(c.ev().ns_event_key_event_with_type(
             c.get<EventType>("type"), wire::point_from(c.p.at("location")),
             c.get<uint64_t>("flags"), c.get<double>("timestamp"), c.get<int64_t>("window_number"),
             c.get<std::string>("characters"), c.get<std::string>("characters_ignoring_modifiers"),
             c.get<bool>("is_a_repeat"), c.get<uint16_t>("keycode")));
       }},
      {"ns_event_other_event_with_type",
       [](Ctx& c) {
         return event_opt(c.ev().ns_event_other_event_with_type(
             c.get<EventType>("type"), wire::point_from(c.p.at("location")),
             c.get<uint64_t>("flags"), c.get<double>("timestamp"), c.get<int64_t>("window_number"),
             c.get<int16_t>("subtype"), c.get<int64_t>("data1"), c.get<int64_t>("data2")));
       }},
      {"ns_event_mouse_location",
       [](Ctx& c) { return wire::to_json(c.ev().ns_event_mouse_location()); }},
      {"cg_event_post",
       [](Ctx& c) {
         c.ev().cg_event_post(static_cast<TapLocation>(c.get<uint32_t>("tap")),
                              wire::event_from(c.p.at("event")));
         return json(nullptr);
       }},
      {"cg_event_post_to_pid",
       [](Ctx& c) {
         c.ev().cg_event_post_to_pid(c.get<Pid>("pid"), wire::event_from(c.p.at("event")));
         return json(nullptr);
       }},
      {"cg_warp_mouse_cursor_position",
       [](Ctx& c) {
         return json(
             code_number(c.ev().cg_warp_mouse_cursor_position(wire::point_from(c.p.at("location")))));
       }},
      {"cg_event_tap_create", [](Ctx& c) { return tap_create(c); }},
      {"cg_event_tap_release",
       [](Ctx& c) {
         EventTap dropped;
         std::lock_guard lock(c.conn.objects_mutex);
         // Removes the tap from the connection's map; unknown ids are ignored.
         c.conn.taps.erase(c.get<uint64_t>("tap"));
         return json(nullptr);
       }},
      // ---- AppKit ----
      {"ns_screen_screens",
       [](Ctx& c) {
         json a = json::array();
         for (const auto& s : c.ak().ns_screen_screens()) a.push_back(wire::to_json(s));
         return a;
       }},
      {"ns_screen_main_screen",
       [](Ctx& c) {
         auto s = c.ak().ns_screen_main_screen();
         return s ? wire::to_json(*s) : json(nullptr);
       }},
      {"ns_application_set_activation_policy",
       [](Ctx& c) {
         return json(c.ak().ns_application_set_activation_policy(c.get<int32_t>("policy")));
       }},
      {"ns_application_activation_policy",
       [](Ctx& c) { return json(c.ak().ns_application_activation_policy()); }},
      {"ns_application_finish_launching",
       [](Ctx& c) {
         c.ak().ns_application_finish_launching();
         return json(nullptr);
       }},
      {"ns_application_next_event_matching_mask",
       [](Ctx& c) {
         // mask and dequeue are passed through unchanged; when no event matches, the answer is
         // null.
         return event_opt(c.ak().ns_application_next_event_matching_mask(c.get<uint64_t>("mask"),
                                                                         c.get<bool>("dequeue")));
       }},
      {"ns_application_send_event",
       [](Ctx& c) {
         c.ak().ns_application_send_event(wire::event_from(c.p.at("event")));
         return json(nullptr);
       }},
      {"ns_application_windows", [](Ctx& c) { return json(c.ak().ns_application_windows()); }},
      {"ns_window_create",
       [](Ctx& c) {
         // opt turns a missing result into null.
         return opt(c.ak().ns_window_create(wire::rect_from(c.p.at("rect")),
                                            c.get<uint64_t>("style_mask"),
                                            c.get<int32_t>("backing"), c.get<bool>("defer")));
       }},
      {"ns_window_set_title",
       [](Ctx& c) { return json(c.ak().ns_window_set_title(c.window(), c.get<std::string>("title"))); }},
      {"ns_window_title", [](Ctx& c) { return opt(c.ak().ns_window_title(c.window())); }},
      {"ns_window_set_frame",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_frame(c.window(), wire::rect_from(c.p.at("frame")),
                                                c.get<bool>("display")));
       }},
      {"ns_window_set_frame_top_left_point",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_frame_top_left_point(c.window(),
                                                               wire::point_from(c.p.at("point"))));
       }},
      {"ns_window_frame",
       [](Ctx& c) {
         auto f = c.ak().ns_window_frame(c.window());
         return f ? wire::to_json(*f) : json(nullptr);
       }},
      {"ns_window_set_level",
       [](Ctx& c) { return json(c.ak().ns_window_set_level(c.window(), c.get<WindowLevel>("level"))); }},
      {"ns_window_set_opaque",
       [](Ctx& c) { return json(c.ak().ns_window_set_opaque(c.window(), c.get<bool>("value"))); }},
      {"ns_window_set_background_color",
       [](Ctx& c) {
         auto v = c.get<std::vector<double>>("color");
         // Exactly four components are required, and they go to Color in the given order.
         if (v.size() != 4) throw std::invalid_argument("color needs 4 components");
         return json(c.ak().ns_window_set_background_color(c.window(), Color{v[0], v[1], v[2], v[3]}));
       }},
      {"ns_window_set_alpha_value",
       [](Ctx& c) { return json(c.ak().ns_window_set_alpha_value(c.window(), c.get<double>("value"))); }},
      {"ns_window_set_has_shadow",
       [](Ctx& c) { return json(c.ak().ns_window_set_has_shadow(c.window(), c.get<bool>("value"))); }},
      {"ns_window_set_ignores_mouse_events",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_ignores_mouse_events(c.window(), c.get<bool>("value")));
       }},
      {"ns_window_set_collection_behavior",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_collection_behavior(c.window(), c.get<uint64_t>("value")));
       }},
      {"ns_window_collection_behavior",
       [](Ctx& c) { return opt(c.ak().ns_window_collection_behavior(c.window())); }},
      {"ns_window_set_excluded_from_windows_menu",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_excluded_from_windows_menu(c.window(), c.get<bool>("value")));
       }},
      {"ns_window_make_key_and_order_front",
       [](Ctx& c) { return json(c.ak().ns_window_make_key_and_order_front(c.window())); }},
      {"ns_window_order_front", [](Ctx& c) { return json(c.ak().ns_window_order_front(c.window())); }},
      {"ns_window_order_out", [](Ctx& c) { return json(c.ak().ns_window_order_out(c.window())); }},
      {"ns_window_order_window",
       [](Ctx& c) {
         return json(c.ak().ns_window_order_window(
             c.window(), static_cast<WindowOrdering>(c.get<int32_t>("ordering")),
             c.get<WindowId>("relative_to")));
       }},
      {"ns_window_close", [](Ctx& c) { return json(c.ak().ns_window_close(c.window())); }},
      {"ns_window_is_visible", [](Ctx& c) { return json(c.ak().ns_window_is_visible(c.window())); }},
      {"ns_window_set_contents",
       [](Ctx& c) {
         // The pixels are decoded by wire::pixels_from before the call.
         return json(c.ak().ns_window_set_contents(c.window(), wire::pixels_from(c.p.at("pixels"))));
       }},
      {"ns_window_set_input_region",
       [](Ctx& c) {
         std::vector<Rect> region;
         // The region is an array of rectangles, each decoded in turn.
         for (const auto& r : c.p.at("region")) region.push_back(wire::rect_from(r));
         return json(c.ak().ns_window_set_input_region(c.window(), region));
       }},
      {"ns_window_set_accessibility_title",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_accessibility_title(c.window(), c.get<std::string>("title")));
       }},
      {"ns_window_set_appearance",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_appearance(c.window(), c.get<std::string>("name")));
       }},
      {"ns_window_set_corner_mask",
       [](Ctx& c) {
         return json(c.ak().ns_window_set_corner_mask(c.window(), c.get<double>("radius")));
       }},
      {"ns_window_perform_window_drag_with_event",
       [](Ctx& c) {
         return json(c.ak().ns_window_perform_window_drag_with_event(
             c.window(), wire::event_from(c.p.at("event"))));
       }},
      {"ns_cursor_set",
       [](Ctx& c) {
         c.ak().ns_cursor_set(c.get<std::string>("name"));
         return json(nullptr);
       }},
      // ---- workspace ----
      {"ns_workspace_running_applications",
       [](Ctx& c) {
         json a = json::array();
         for (const auto& app : c.wk().ns_workspace_running_applications())
           a.push_back(wire::to_json(app));
         return a;
       }},
      {"ns_workspace_frontmost_application",
       [](Ctx& c) {
         auto a = c.wk().ns_workspace_frontmost_application();
         return a ? wire::to_json(*a) : json(nullptr);
       }},
      {"ns_running_application_with_pid",
       [](Ctx& c) {
         auto a = c.wk().ns_running_application_with_pid(c.get<Pid>("pid"));
         return a ? wire::to_json(*a) : json(nullptr);
       }},
      {"ns_workspace_open_url",
       [](Ctx& c) { return json(c.wk().ns_workspace_open_url(c.get<std::string>("url"))); }},
      {"get_process_for_pid",
       [](Ctx& c) {
         return outcome(c.wk().get_process_for_pid(c.get<Pid>("pid")),
                        [](const ProcessSerialNumber& n) { return json::array({n.high, n.low}); });
       }},
      {"set_front_process_with_options",
       [](Ctx& c) {
         // A process serial number travels as [high, low], the same form get_process_for_pid
         // answers with.
         auto psn = c.p.at("psn");
         return json(c.wk().set_front_process_with_options(
             ProcessSerialNumber{psn.at(0).get<uint32_t>(), psn.at(1).get<uint32_t>()},
             c.get<uint32_t>("options")));
       }},
      // ---- pasteboard ----
      {"ns_pasteboard_change_count", [](Ctx& c) { return json(c.pb().ns_pasteboard_change_count()); }},
      {"ns_pasteboard_clear_contents",
       [](Ctx& c) { return json(c.pb().ns_pasteboard_clear_contents()); }},
      {"ns_pasteboard_prepare_for_new_contents_with_options",
       [](Ctx& c) {
         return json(
             c.pb().ns_pasteboard_prepare_for_new_contents_with_options(c.get<uint64_t>("options")));
       }},
      {"ns_pasteboard_write_objects", write_objects},
      {"pasteboard_provider_answer",
       [](Ctx& c) {
         const json& data = c.p.at("data");
         // Answers one pending request to a provider of this process. Null data means the provider
         // has nothing for that request.
         return json(c.conn.provider_requests.answer(
             c.get<uint64_t>("request"),
             data.is_null() ? std::nullopt : std::optional<Bytes>(bytes_from(data))));
       }},
      {"ns_pasteboard_pasteboard_items",
       [](Ctx& c) {
         json a = json::array();
         for (const auto& item : c.pb().ns_pasteboard_pasteboard_items()) {
           json data = json::object();
           // Item data goes out as base64 strings in an object keyed by type.
           for (const auto& [type, bytes] : item.data) data[type] = bytes_json(bytes);
           a.push_back({{"types", item.types}, {"data", data}});
         }
         return a;
       }},
      {"ns_pasteboard_data_for_type",
       [](Ctx& c) {
         auto b = c.pb().ns_pasteboard_data_for_type(c.get<std::string>("type"));
         return b ? bytes_json(*b) : json(nullptr);
       }},
      {"ns_pasteboard_set_string",
       [](Ctx& c) {
         return json(
             c.pb().ns_pasteboard_set_string(c.get<std::string>("text"), c.get<std::string>("type")));
       }},
      // ---- system ----
      {"iopm_copy_cpu_power_status",
       [](Ctx& c) {
         return outcome(c.sys().iopm_copy_cpu_power_status(),
                        [](const Dictionary& d) { return wire::to_json(d); });
       }},
      {"io_copy_system_load_advisory_detailed",
       [](Ctx& c) {
         auto d = c.sys().io_copy_system_load_advisory_detailed();
         return d ? wire::to_json(*d) : json(nullptr);
       }},
      {"iopm_get_thermal_warning_level",
       [](Ctx& c) { return outcome(c.sys().iopm_get_thermal_warning_level()); }},
      {"cg_preflight_screen_capture_access",
       [](Ctx& c) { return json(c.sys().cg_preflight_screen_capture_access()); }},
      {"cg_request_screen_capture_access",
       [](Ctx& c) { return json(c.sys().cg_request_screen_capture_access()); }},
      {"iohid_check_access_listen_event",
       [](Ctx& c) { return json(c.sys().iohid_check_access_listen_event()); }},
      {"av_capture_device_request_access_for_media_type",
       [](Ctx& c) {
         // Recorded here; the simulated desktop grants every request.
         c.desktop().record_capture_request(c.conn.platform->caller(),
                                            c.get<std::string>("media_type"));
         return json(true);
       }},
      {"ns_process_info_operating_system_version",
       [](Ctx& c) {
         auto v = c.sys().ns_process_info_operating_system_version();
         // The version goes out as [major, minor, patch].
         return json::array({v.major, v.minor, v.patch});
       }},
      // ---- driving the desktop ----
      {"hello",
       [](Ctx& c) {
         const auto& caller = c.conn.platform->caller();
         // Identifies the caller as the platform knows it: its pid, name and connection.
         return json{{"pid", caller.pid}, {"name", caller.name}, {"connection", caller.connection}};
       }},
      {"desktop.inject",
       [](Ctx& c) {
         // The event must decode through wire::event_from; a decoding error throws and comes back
         // as an error reply.
         c.desktop().inject_hardware_event(wire::event_from(c.p.at("event")));
         return json(nullptr);
       }},
      // A person's input, as the hardware would send it (drags while a button is held, button
      // numbers, click counts, deltas, timestamps).
      {"desktop.move",
       [](Ctx& c) {
         c.desktop().hardware_move(wire::point_from(c.p.at("to")));
         return json(nullptr);
       }},
      {"desktop.button",
       [](Ctx& c) {
         uint32_t button = c.get<uint32_t>("button");
         // Button numbers 0 through 31 are accepted, and clicks defaults to 1.
         if (button > 31) throw std::invalid_argument("button number out of range");
         c.desktop().hardware_button(wire::point_from(c.p.at("at")), button, c.get<bool>("down"),
                                     c.p.value("clicks", int64_t{1}));
         return json(nullptr);
       }},
      {"desktop.scroll",
       [](Ctx& c) {
         // dy is required, and dx defaults to 0.
         c.desktop().hardware_scroll(c.get<int32_t>("dy"), c.p.value("dx", int32_t{0}));
         return json(nullptr);
       }},
      {"desktop.pointer", [](Ctx& c) { return wire::to_json(c.desktop().pointer()); }},
      {"desktop.posted_events",
       [](Ctx& c) {
         auto all = c.desktop().posted_events();
         // since acts as a cursor. With 5 events posted and since 3, events 3 and 4 come back with
         // next 5, which the caller passes as since the next time. A since past the end gives an
         // empty list, with next still the total count.
         size_t from = c.p.value("since", size_t{0});
         json a = json::array();
         for (size_t i = from; i < all.size(); ++i)
           a.push_back(json::parse(sim::posted_event_to_json_text(all[i])));
         return json{{"events", a}, {"next", all.size()}};
       }},
      {"desktop.windows",
       [](Ctx& c) {
         json a = json::array();
         // Windows come in stacking order, and ids that have no window are skipped. typed_text
         // appears only for windows that have text typed into them.
         for (WindowId id : c.desktop().stacking_order())
           if (auto w = c.desktop().window(id)) {
             json j = window_spec_json(*w);
             if (auto typed = c.desktop().typed_text(id); !typed.empty()) j["typed_text"] = typed;
             a.push_back(std::move(j));
           }
         return a;
       }},
      {"desktop.set_window",
       [](Ctx& c) {
         WindowId id = c.get<WindowId>("window");
         // changes is read first, so it must be present even for close and raise.
         const json& changes = c.p.at("changes");
         std::string action = c.p.value("action", std::string());
         bool ok = true;
         // close removes the window and answers at once, ignoring changes.
         if (action == "close") return json(c.desktop().remove_window(id));
         // raise happens before the changes are applied. If it fails, ok stays false and the
         // changes are skipped.
         if (action == "raise") ok = c.desktop().raise_window(id);
         if (!changes.is_object()) throw std::invalid_argument("changes must be an object");
         // All or nothing: a bad key leaves the window as it was.
         std::string error;
         ok = ok && c.desktop().change_window(id, [&](sim::WindowSpec& w) {
           // The changes go to a copy, which replaces the window only when every key has applied.
           // The first failure's message is saved and thrown after change_window returns.
           sim::WindowSpec changed = w;
           try {
             for (const auto& [key, value] : changes.items()) change_window(changed, key, value);
           } catch (const std::exception& e) {
             error = e.what();
             return;
           }
           w = std::move(changed);
         });
         if (!error.empty()) throw std::invalid_argument(error);
         return json(ok);
       }},
      {"desktop.disable_tap",
       [](Ctx& c) {
         uint64_t id = c.get<uint64_t>("tap");
         c.desktop().disable_tap(id, c.get<bool>("by_timeout"));
         // The proxy tap here stays on; the owning process's tap takes the notice and turns off.
         for (const auto& conn : c.server.connection_list()) {
           // Every connection is searched, because the tap id alone does not say which process
           // owns the tap.
           std::lock_guard lock(conn->objects_mutex);
           if (auto it = conn->taps.find(id); it != conn->taps.end()) it->second->set_enabled(true);
         }
         return json(nullptr);
       }},
      {"desktop.taps",
       [](Ctx& c) {
         json a = json::array();
         // Lists every connection's taps with the owning process's pid and event mask, reading
         // each connection's map under its own lock.
         for (const auto& conn : c.server.connection_list()) {
           std::lock_guard lock(conn->objects_mutex);
           for (const auto& [id, tap] : conn->taps)
             a.push_back({{"tap", id}, {"pid", conn->pid}, {"mask", tap->mask()}});
         }
         return a;
       }},
      // Permissions and power answers change while the desktop runs, as in System Settings.
      {"desktop.set_trust",
       [](Ctx& c) {
         // Starts from the current trust, so keys left out keep their values.
         sim::TrustSpec trust = c.desktop().trust();
         trust.accessibility = c.p.value("accessibility", trust.accessibility);
         trust.screen_recording = c.p.value("screen_recording", trust.screen_recording);
         trust.input_monitoring = c.p.value("input_monitoring", trust.input_monitoring);
         c.desktop().set_trust(trust);
         return json(nullptr);
       }},
      // Keys left out keep the default answers; null makes a call answer "not found" / nothing.
      {"desktop.set_power",
       [](Ctx& c) {
         // Built from the defaults rather than the current spec, so a key set by an earlier call
         // and left out now goes back to its default.
         sim::PowerSpec power = sim::default_power_spec();
         auto dictionary = [&](const char* key, std::optional<Dictionary>& out) {
           if (!c.p.contains(key)) return;
           const json& v = c.p.at(key);
           if (v.is_null()) {
             out.reset();
           } else {
             // A non-null value must be an object; anything else throws.
             if (!v.is_object()) throw std::invalid_argument(std::string(key) + " must be an object");
             out = wire::dictionary_from(v);
           }
         };
         dictionary("cpu_power_status", power.cpu_power_status);
         dictionary("load_advisory", power.load_advisory);
         if (c.p.contains("thermal_warning_level")) {
           const json& v = c.p.at("thermal_warning_level");
           power.thermal_warning_level =
               v.is_null() ? std::nullopt : std::optional<uint32_t>(v.get<uint32_t>());
         }
         c.desktop().set_power(std::move(power));
         return json(nullptr);
       }},
      // What processes did to the desktop besides posting events.
      {"desktop.records",
       [](Ctx& c) {
         sim::Desktop& d = c.desktop();
         json ax = json::array();
         // kind is "set" for SetAttribute records and "action" for every other kind.
         for (const auto& r : d.ax_records())
           ax.push_back({{"kind", r.kind == sim::AxRecord::Kind::SetAttribute ? "set" : "action"},
                         {"caller", r.caller_pid},
                         {"element", wire::to_json(Value(r.element))},
                         {"name", r.name},
                         {"value", wire::to_json(r.value)},
                         {"result", code_number(r.result)}});
         json front = json::array();
         for (const auto& r : d.front_process_requests())
           front.push_back({{"caller", r.caller_pid}, {"pid", r.pid}, {"options", r.options}});
         json warps = json::array();
         for (Point p : d.warps()) warps.push_back(wire::to_json(p));
         json sent = json::array();
         for (const auto& r : d.sent_events())
           sent.push_back({{"pid", r.pid}, {"event", wire::to_json(r.event)}});
         // The cursor and the finish_launching count belong to the calling process; the other
         // records cover every process.
         const auto cursor = d.cursor(c.conn.pid);
         return json{{"opened_urls", d.opened_urls()},
                     {"capture_requests", d.capture_requests()},
                     {"ax_trust_prompts", d.ax_trust_prompts()},
                     {"ax_records", ax},
                     {"front_process_requests", front},
                     {"warps", warps},
                     {"finish_launching", d.finish_launching_calls(c.conn.pid)},
                     {"cursor", cursor ? json(*cursor) : json(nullptr)},
                     {"sent_events", sent}};
       }},
      {"desktop.screenshot",
       [](Ctx& c) {
         // The rendered desktop goes back as a base64 PNG, and a rendering failure becomes an
         // error reply.
         auto png = render_png(c.desktop());
         if (!png) throw std::runtime_error(png.error_message());
         return json(wire::base64_encode(png->data(), png->size()));
       }},
  };
  return *table;
}

}  // namespace

json handle_line(Server& server, Server::Connection& connection, const std::string& line) {
  // id stays null until the request supplies one, so a line that does not parse is answered with
  // id null.
  json id = nullptr;
  try {
    json request = json::parse(line);
    // Anything but an object, such as an array or a number, is rejected before an id is read.
    if (!request.is_object()) return {{"id", nullptr}, {"error", "a request is a JSON object"}};
    if (request.contains("id")) id = request.at("id");
    // A missing id is null here and gets the same reply as an id that is neither an integer nor a
    // string.
    if (!id.is_number_integer() && !id.is_string())
      return {{"id", nullptr}, {"error", "a request needs an integer or string id"}};
    // A missing or non-string method throws, and the request is answered as malformed under its
    // id.
    std::string method = request.at("method").get<std::string>();
    auto it = handlers().find(method);
    if (it == handlers().end()) return {{"id", id}, {"error", "unknown method " + method}};
    // params are optional. A request without them gets this shared empty object, so a handler that
    // reads a key fails with a missing-key error.
    static const json empty = json::object();
    const json& params = request.contains("params") ? request.at("params") : empty;
    if (!params.is_object()) return {{"id", id}, {"error", "params must be an object"}};
    Ctx ctx{server, connection, params};
    // Any exception a handler throws, from a missing key to a rejected value, reaches the catch
    // below and is answered with the request's id.
    return {{"id", id}, {"result", it->second(ctx)}};
  } catch (const std::exception& e) {
    return {{"id", id}, {"error", std::string("malformed request: ") + e.what()}};
  }
}

}  // namespace desktop_sim
