/*
 * Opens and prepares one XCB connection. open resolves the display name and connects. set_up then
 * sends the backend window's creation, its name, the extension presence queries and every atom
 * lookup before reading any reply, so they share round trips. Version queries are sent last and
 * kept as closures that extension() runs once, on first use. EWMH atoms are interned lazily under
 * their own once flag. The per-window event table is guarded by a mutex, and the client-id helpers
 * are derived from the server's resource id mask.
 */
#include "platform/x11/connection.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::x11 {

using trellune_shared::make_error;
using trellune_shared::Result;

namespace {

// Turns xcb_connection_has_error codes into text; unknown codes fall back to the generic message.
const char* connection_error_text(int error) {
  switch (error) {
    case XCB_CONN_ERROR:
      return "the connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the display has no such screen";
    default:
      return "the connection failed";
  }
}

xcb_extension_t* extension_id(Extension e) {
  switch (e) {
    case Extension::RandR:
      return &xcb_randr_id;
    case Extension::Res:
      return &xcb_res_id;
    case Extension::XFixes:
      return &xcb_xfixes_id;
    case Extension::Shape:
      return &xcb_shape_id;
    case Extension::XInput:
      return &xcb_input_id;
    case Extension::XTest:
      return &xcb_test_id;
    case Extension::kCount:
      break;
  }
  // kCount, or any value outside the enum, gives nullptr.
  return nullptr;
}

// Sends an extension's version query when the extension is present; the answer, read later,
// records the version agreed (or the extension as absent when the server refuses).
template <class MakeCookie, class ReplyFn, class Read>
std::function<void()> agree(xcb_connection_t* c, ExtensionInfo& info, MakeCookie make,
                            ReplyFn reply, Read read) {
  // An absent extension gets a no-op, so no version request is sent for it.
  if (!info.present) return [] {};
  auto cookie = make(c);
  // info refers to the caller's entry in extensions_, so the later read updates that entry in
  // place.
  return [c, &info, cookie, reply, read] {
    // The reply type is deduced from what the reply function returns, e.g.
    // xcb_randr_query_version_reply_t. With a nullptr error argument, a refused query simply
    // yields no reply.
    Reply<std::remove_pointer_t<decltype(reply(c, cookie, nullptr))>> r(reply(c, cookie, nullptr));
    if (!r) {
      info.present = false;
      return;
    }
    // read returns a pair, so differently named fields (server_major for Res) land in the same two
    // members.
    std::tie(info.major_version, info.minor_version) = read(*r);
  };
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const std::string& display) {
  std::string name = display;
  // An empty argument falls back to $DISPLAY; an unset or empty variable is an error before any
  // connect attempt.
  if (name.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) return make_error("no X display: DISPLAY is not set");
    name = env;
  }
  std::unique_ptr<Connection> c(new Connection());
  c->display_name_ = name;
  // xcb_connect reports failure through the returned connection's error state, which is checked
  // next. The destructor still disconnects it when c is dropped.
  c->connection_ = xcb_connect(name.c_str(), &c->screen_number_);
  if (int error = xcb_connection_has_error(c->connection_))
    return make_error("cannot open X display " + name + ": " + connection_error_text(error));
  if (auto ready = c->set_up(); !ready)
    return make_error("X display " + name + ": " + ready.error_message());
  return c;
}

Connection::~Connection() {
  // ewmh_ is wiped only once its atoms were fully interned.
  if (ewmh_ready_) xcb_ewmh_connection_wipe(&ewmh_);
  if (connection_) xcb_disconnect(connection_);
}

// One pipelined round: the backend's own window, atoms and extension presence. The versions are
// asked right after and read at the first look at an extension.
Result<void> Connection::set_up() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  auto screens = xcb_setup_roots_iterator(setup);
  // Walks to the screen xcb_connect chose; a number past the last screen leaves rem at 0 and fails
  // below.
  for (int i = 0; i < screen_number_ && screens.rem; ++i)
    xcb_screen_next(&screens);
  if (!screens.rem) return make_error("no such screen");
  screen_ = screens.data;
  // The mask's bit width is the shift to the client index. For example, mask 0x001FFFFF has width
  // 21, so resource id 0x00600005 >> 21 is client 3.
  client_shift_ = static_cast<uint32_t>(std::bit_width(setup->resource_id_mask));

  // The backend's own window goes first: the replies read after it tell that it was made
  // without a round trip of its own.
  own_window_ = xcb_generate_id(connection_);
  const uint32_t mask = XCB_CW_EVENT_MASK;
  const uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  // The checked variant keeps any error for xcb_request_check at the end, instead of delivering it
  // as an event.
  xcb_void_cookie_t created = xcb_create_window_checked(
      connection_, XCB_COPY_FROM_PARENT, own_window_, root(), -1, -1, 1, 1, 0,
      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, mask, values);
  static constexpr std::string_view kName = "trellune x11 backend";
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, own_window_, XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, kName.size(), kName.data());
  // Sends the QueryExtension requests without waiting; xcb_get_extension_data below reads the
  // cached answers.
  for (size_t i = 0; i < static_cast<size_t>(Extension::kCount); ++i)
    xcb_prefetch_extension_data(connection_, extension_id(static_cast<Extension>(i)));
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(kAtomNames.size());
  for (std::string_view name : kAtomNames)
    cookies.push_back(
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data()));
  // The name depends on the screen number (screen 0 gives _NET_WM_CM_S0), so it is interned apart
  // from the fixed list.
  const std::string compositor_selection = "_NET_WM_CM_S" + std::to_string(screen_number_);
  auto compositor_cookie =
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(compositor_selection.size()),
                      compositor_selection.data());

  // Replies are read in the order they were asked, so atoms_[i] lines up with kAtomNames[i]. Any
  // failed lookup fails set_up.
  for (size_t i = 0; i < cookies.size(); ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
    if (!reply) return make_error("cannot intern atom " + std::string(kAtomNames[i]));
    atoms_[i] = reply->atom;
  }
  Reply<xcb_intern_atom_reply_t> compositor(
      xcb_intern_atom_reply(connection_, compositor_cookie, nullptr));
  if (!compositor) return make_error("cannot intern atom " + compositor_selection);
  compositor_selection_ = compositor->atom;

  for (size_t i = 0; i < static_cast<size_t>(Extension::kCount); ++i) {
    const xcb_query_extension_reply_t* data =
        xcb_get_extension_data(connection_, extension_id(static_cast<Extension>(i)));
    // An absent extension keeps its default entry, with present false.
    if (!data || !data->present) continue;
    extensions_[i] = ExtensionInfo{true, data->major_opcode, data->first_event, data->first_error};
  }
  // Each extension is told the version this backend speaks before any other request of it.
  auto info = [&](Extension e) -> ExtensionInfo& { return extensions_[static_cast<size_t>(e)]; };
  // Each agree call sends its query now. Versions asked are RandR 1.5, XFixes 5.0, Res 1.2, XInput
  // 2.2 and XTest 2.2; Shape's query takes no version.
  read_versions_ = {
      agree(
          connection_, info(Extension::RandR),
          [](xcb_connection_t* c) { return xcb_randr_query_version(c, 1, 5); },
          xcb_randr_query_version_reply,
          [](const auto& r) {
            return std::pair{r.major_version, r.minor_version};
          }),
      agree(
          connection_, info(Extension::XFixes),
          [](xcb_connection_t* c) { return xcb_xfixes_query_version(c, 5, 0); },
          xcb_xfixes_query_version_reply,
          [](const auto& r) {
            return std::pair{r.major_version, r.minor_version};
          }),
      agree(
          connection_, info(Extension::Res),
          [](xcb_connection_t* c) { return xcb_res_query_version(c, 1, 2); },
          xcb_res_query_version_reply,
          [](const auto& r) {
            return std::pair<uint32_t, uint32_t>{r.server_major, r.server_minor};
          }),
      agree(
          connection_, info(Extension::Shape),
          [](xcb_connection_t* c) { return xcb_shape_query_version(c); },
          xcb_shape_query_version_reply,
          [](const auto& r) {
            return std::pair<uint32_t, uint32_t>{r.major_version, r.minor_version};
          }),
      agree(
          connection_, info(Extension::XInput),
          [](xcb_connection_t* c) { return xcb_input_xi_query_version(c, 2, 2); },
          xcb_input_xi_query_version_reply,
          [](const auto& r) {
            return std::pair<uint32_t, uint32_t>{r.major_version, r.minor_version};
          }),
      agree(
          connection_, info(Extension::XTest),
          [](xcb_connection_t* c) { return xcb_test_get_version(c, 2, 2); },
          xcb_test_get_version_reply,
          [](const auto& r) {
            return std::pair<uint32_t, uint32_t>{r.major_version, r.minor_version};
          }),
  };
  // A failed window creation fails set_up even when every atom was interned.
  if (Reply<xcb_generic_error_t> error{xcb_request_check(connection_, created)})
    return make_error("cannot create the backend's window (X error " +
                      std::to_string(error->error_code) + ")");
  // Catches a connection that broke during setup even if every reply above arrived.
  if (has_error()) return make_error("the connection failed while setting up");
  return {};
}

const ExtensionInfo& Connection::extension(Extension e) const {
  // Concurrent first callers wait for the single read. exchange empties read_versions_, so the
  // closures are dropped after use.
  std::call_once(versions_once_, [this] {
    for (const auto& read : std::exchange(read_versions_, {}))
      read();
  });
  return extensions_[static_cast<size_t>(e)];
}

xcb_ewmh_connection_t* Connection::ewmh() {
  // Runs once: if interning fails, ewmh_ready_ stays false and every call returns nullptr without
  // retrying.
  std::call_once(ewmh_once_, [this] {
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
    ewmh_ready_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
  });
  return ewmh_ready_ ? &ewmh_ : nullptr;
}

void Connection::add_window_events(xcb_window_t window, uint32_t mask) {
  std::lock_guard lock(window_events_mutex_);
  // Masks for one window accumulate with OR; remove_window_events drops the whole entry.
  window_events_[window] |= mask;
}

void Connection::remove_window_events(xcb_window_t window) {
  std::lock_guard lock(window_events_mutex_);
  window_events_.erase(window);
}

uint32_t Connection::window_events(xcb_window_t window) const {
  std::lock_guard lock(window_events_mutex_);
  auto it = window_events_.find(window);
  // A window never added gives 0.
  return it == window_events_.end() ? 0 : it->second;
}

ConnectionId Connection::client_of(uint32_t resource_id) const {
  // Id 0 names no resource, so it maps to no client.
  if (resource_id == 0) return 0;
  return static_cast<ConnectionId>(resource_id >> client_shift_);
}

std::optional<uint32_t> Connection::resource_base_of(ConnectionId client) const {
  // Rejects ids of 0 or below, a shift of 0 or of 32 and above, and ids whose bits would fall off
  // the top. For example, with shift 21 only 11 bits fit, so client 2048 gives nothing.
  if (client <= 0 || client_shift_ == 0 || client_shift_ >= 32 ||
      (static_cast<uint32_t>(client) >> (32 - client_shift_)) != 0)
    return std::nullopt;
  // With shift 21, client 3 gives 0x00600000.
  return static_cast<uint32_t>(client) << client_shift_;
}

void Connection::send_root_message(xcb_window_t window, xcb_atom_t type,
                                   std::array<uint32_t, 5> data) const {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  // data32 holds five 32-bit words, the array's full size.
  std::memcpy(event.data.data32, data.data(), sizeof event.data.data32);
  // The event is not propagated. It reaches clients that select either substructure mask on the
  // root.
  xcb_send_event(connection_, 0, root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&event));
  // Flushed at once, so the message leaves without waiting for later requests.
  xcb_flush(connection_);
}

}  // namespace platform::x11
