// Reads arbitrary JSON through the plugin's remote-window reader, standing in for the host's
// objects (a missing key is an undefined property). A list that reads must survive the trip to
// the overlay: encoded as its command and decoded back unchanged.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "plugin/remote_windows.h"
#include "sharing-tabs/tab_process_types.h"

namespace {

using Json = nlohmann::json;

struct KindError {};
struct Panicked {};

struct JsonHost {
  using Value = const Json*;  // null: undefined
  using Object = const Json*;
  using Array = const Json*;
  static const Json* as_object(const Json* v) {
    if (!v || !v->is_object()) throw KindError{};
    return v;
  }
  static double as_number(const Json* v) {
    if (!v || !v->is_number()) throw KindError{};
    return v->get<double>();
  }
  static std::string as_string(const Json* v) {
    if (!v || !v->is_string()) throw KindError{};
    return v->get<std::string>();
  }
  static bool is_undefined(const Json* v) { return v == nullptr; }
  static bool is_string(const Json* v) { return v && v->is_string(); }
  static const Json* get(const Json* o, const char* name) {
    auto found = o->find(name);
    return found == o->end() ? nullptr : &*found;
  }
  static uint32_t length(const Json* a) { return static_cast<uint32_t>(a->size()); }
  static const Json* at(const Json* a, uint32_t i) { return &(*a)[i]; }
  [[noreturn]] static void panic(std::string) { throw Panicked{}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json parsed = Json::parse(data, data + size, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return 0;
  std::vector<sharing_tabs::RemoteWindowInfo> windows;
  try {
    windows = trellune_native_plugin::remote_windows::read_remote_windows<JsonHost>(&parsed);
  } catch (const KindError&) {
    return 0;
  } catch (const Panicked&) {
    return 0;
  }
  sharing_tabs::TabProcessRequest request{
      sharing_tabs::TabCommand{sharing_tabs::TabCommand::SetRemoteWindows{std::move(windows)}}};
  auto bytes = sharing_tabs::encode_request(request);
  auto decoded = sharing_tabs::decode_request(bytes);
  if (!decoded.ok() || *decoded != request) std::abort();
  return 0;
}
