#include "plugin/sharing_tab.h"

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "plugin/convert.h"
#include "plugin/remote_windows.h"
#include "plugin/threads.h"
#include "trellune-shared/log.h"

namespace trellune_native_plugin::sharing_tab {
namespace {

constexpr std::string_view log_target = "trellune_native_plugin::sharing_tab";
constexpr std::chrono::milliseconds exit_grace{500};
// How long the receive thread waits for a child whose channel closed to exit, and a failed
// send for the child behind it.
constexpr std::chrono::milliseconds reap_grace{2000};
constexpr std::chrono::milliseconds send_failure_grace{100};

using sharing_tabs::FromTabViewForTabOwner;
using sharing_tabs::RemoteWindowInfo;
using sharing_tabs::TabCommand;
using sharing_tabs::TabProcessRequest;
using sharing_tabs::TabProcessResponse;
namespace fs = std::filesystem;

// Under Node the current executable is node itself, so the overlay is looked for next to this
// module's own file; the launcher's usual search remains the fallback.
std::optional<fs::path> program_next_to_module() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&program_next_to_module), &info) == 0 || !info.dli_fname) {
    return std::nullopt;
  }
  std::error_code error;
  fs::path module = fs::canonical(info.dli_fname, error);
  if (error) return std::nullopt;
  fs::path candidate = module.parent_path() / sharing_tabs::sharing_tab_binary_name;
  if (!fs::exists(candidate, error)) return std::nullopt;
  return candidate;
}

std::string_view request_name(FromTabViewForTabOwner::Kind kind) {
  using Kind = FromTabViewForTabOwner::Kind;
  switch (kind) {
    case Kind::UnshareWindow:
      return "StopSharing";
    case Kind::ShareWindow:
      return "StartSharing";
    case Kind::EnableDrawingOnWindow:
      return "StartDrawing";
    case Kind::DisableDrawingOnWindow:
      return "StopDrawing";
    case Kind::EnableRemoteControl:
      return "AllowRemoteControl";
    case Kind::DisableRemoteControl:
      return "PreventRemoteControl";
    case Kind::RequestFollow:
      return "RequestFollow";
  }
  return "";
}

Napi::Object user_input_object(Napi::Env env, const FromTabViewForTabOwner& input) {
  Napi::Object object = Napi::Object::New(env);
  object.Set("sharingTabRequest", Napi::String::New(env, std::string(request_name(input.kind))));
  object.Set("wid", Napi::Number::New(env, input.wid));
  return object;
}

std::string describe_js_error(const Napi::Error& error) {
  try {
    return error.Value().ToString().Utf8Value();
  } catch (...) {
    return error.Message();
  }
}

void deliver_input(Napi::Env env, const RootedFunction& callback,
                   const FromTabViewForTabOwner& input) {
  try {
    // A host past running scripts takes no more input.
    (void)callback.try_call(env, {user_input_object(env, input)});
  } catch (const Napi::Error& error) {
    TLOG_ERROR("Error invoking callback in tab input receiver thread {}", describe_js_error(error));
  }
}

// How the child ended, reaping it now if it exits within `grace` (a child that has closed its
// channel is usually a moment from exiting); nothing while it runs.
std::optional<sharing_tabs::ExitStatus> ended(OverlayChild& child,
                                              std::chrono::milliseconds grace) {
  if (const int fd = child.process.exit_fd(); fd >= 0) {
    pollfd exited{fd, POLLIN, 0};
    ::poll(&exited, 1, static_cast<int>(grace.count()));
  }
  std::lock_guard lock(child.mutex);
  auto status = child.process.try_wait();
  return status.ok() ? *status : std::nullopt;
}

void receive_loop(sharing_tabs::ResponseReceiver responses, std::shared_ptr<HostChannel> host,
                  RootedFunction callback, std::shared_ptr<OverlayChild> child) {
  for (;;) {
    auto response = responses.recv();
    if (!response) break;
    if (std::holds_alternative<TabProcessResponse::Connected>(response->value)) {
      TLOG_WARN("Received unexpected Connected message. Ignoring.");
      continue;
    }
    if (std::holds_alternative<TabProcessResponse::Disconnected>(response->value)) break;
    auto input = std::get<FromTabViewForTabOwner>(response->value);
    TLOG_DEBUG("received input: {}", sharing_tabs::debug_string(input));
    bool posted = host->post([callback, input](Napi::Env env) {
      if (env) deliver_input(env, callback, input);  // else the host has gone: dropped
    });
    // Once the host has shut down nothing will take input any more.
    if (!posted) break;
  }
  if (auto status = ended(*child, reap_grace))
    TLOG_INFO("sharing tab process ended: {}", sharing_tabs::display_string(*status));
  TLOG_INFO("sharing tab rx thread exiting");
}

// Asks the child to exit, gives it a moment, then drops it, which kills it if it still runs.
void stop_process(SharingTabProcessState state) {
  if (!state.requests.send({TabProcessRequest::Exit{}})) return;
  std::lock_guard lock(state.child->mutex);
  if (auto waited = state.child->process.wait_timeout(exit_grace); !waited) {
    TLOG_ERROR("unable to wait for sharing tab process: {}", waited.error_message());
  }
}

void send_or_fail(SharingTabPlugin& plugin, TabCommand command) {
  value_or_fail(plugin.send({std::move(command)}));
}

std::vector<uint32_t> read_ids(const Napi::Array& array) {
  std::vector<uint32_t> ids;
  ids.reserve(array.Length());
  for (uint32_t i = 0; i < array.Length(); ++i)
    ids.push_back(convert::to_u32(as_number(array.Get(i))));
  return ids;
}

// Reads the list with `read`. An element that cannot be read still sends the command, with an
// empty list, before its TypeError reaches the host.
template <class List, class Read, class MakeCommand>
Napi::Value send_list(CallContext& cx, Read read, MakeCommand make_command) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  Napi::Array array = cx.array(0);
  List list;
  std::optional<ArgumentError> bad_element;
  try {
    list = read(array);
  } catch (const ArgumentError& error) {
    bad_element = error;
    list.clear();
  }
  auto sent = plugin->send({make_command(std::move(list))});
  if (bad_element) throw *bad_element;
  value_or_fail(sent);
  return cx.undefined();
}

template <class Command>
Napi::Value send_id_list(CallContext& cx) {
  return send_list<std::vector<uint32_t>>(
      cx, read_ids,
      [](std::vector<uint32_t> ids) -> TabCommand { return {Command{std::move(ids)}}; });
}

// The host's values for the remote-window reader.
struct NapiHost {
  using Value = Napi::Value;
  using Object = Napi::Object;
  using Array = Napi::Array;
  static Napi::Object as_object(const Napi::Value& v) {
    return trellune_native_plugin::as_object(v);
  }
  static double as_number(const Napi::Value& v) { return trellune_native_plugin::as_number(v); }
  static std::string as_string(const Napi::Value& v) {
    return trellune_native_plugin::as_string(v);
  }
  static bool is_undefined(const Napi::Value& v) { return v.IsUndefined(); }
  static bool is_string(const Napi::Value& v) { return v.IsString(); }
  static Napi::Value get(const Napi::Object& o, const char* name) { return o.Get(name); }
  static uint32_t length(const Napi::Array& a) { return a.Length(); }
  static Napi::Value at(const Napi::Array& a, uint32_t i) { return a.Get(i); }
  [[noreturn]] static void panic(std::string text) {
    trellune_native_plugin::panic(std::move(text));
  }
};

std::vector<RemoteWindowInfo> read_remote_windows(const Napi::Array& array) {
  return remote_windows::read_remote_windows<NapiHost>(array);
}

TabCommand::UserColor user_color(const std::optional<Napi::Value>& value) {
  if (value && value->IsString()) return {value->As<Napi::String>().Utf8Value(), -1};
  if (value && value->IsNumber()) {
    return {std::nullopt, convert::to_i32(value->As<Napi::Number>().DoubleValue())};
  }
  return {std::nullopt, -1};
}

}  // namespace

SharingTabPlugin::SharingTabPlugin(napi_env env, SharingTabProcessState state,
                                   std::thread receive_thread)
    : env_(env), state_(std::move(state)), receive_thread_(std::move(receive_thread)) {
  if (napi_add_env_cleanup_hook(env_, &SharingTabPlugin::on_host_exit, this) != napi_ok) {
    // The child goes with state_; its receive thread then ends on its own.
    receive_thread_.detach();
    panic("unable to register the sharing tab's exit hook");
  }
}

SharingTabPlugin::~SharingTabPlugin() {
  run_reporting_panics([this] { stop(); });
  napi_remove_env_cleanup_hook(env_, &SharingTabPlugin::on_host_exit, this);
  if (stop_thread_.joinable()) stop_thread_.detach();
  if (receive_thread_.joinable()) receive_thread_.detach();
}

trellune_shared::Result<void> SharingTabPlugin::send(TabProcessRequest request) {
  if (!state_) return trellune_shared::make_error("sharing tab process not running");
  auto sent = state_->requests.send(std::move(request));
  if (sent) return sent;
  // A closed channel most often means the child is gone: say so, and how it ended.
  if (auto status = ended(*state_->child, send_failure_grace)) {
    return trellune_shared::make_error("sharing tab process exited (" +
                                       sharing_tabs::display_string(*status) + ")");
  }
  return sent;
}

void SharingTabPlugin::stop() {
  if (!state_) return;
  auto state = std::make_shared<SharingTabProcessState>(std::move(*state_));
  state_.reset();
  try {
    stop_thread_ =
        std::thread([state] { run_reporting_panics([&] { stop_process(std::move(*state)); }); });
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
}

// The host is shutting down with the overlay still running: stop it here rather than on a
// thread the process would cut short, so no overlay outlives the host and no plugin thread
// is still at work while the process exits.
void SharingTabPlugin::on_host_exit(void* self) {
  run_reporting_panics([self] { static_cast<SharingTabPlugin*>(self)->stop_before_exit(); });
}

void SharingTabPlugin::stop_before_exit() {
  if (state_) {
    SharingTabProcessState state = std::move(*state_);
    state_.reset();
    stop_process(std::move(state));
  }
  if (stop_thread_.joinable()) stop_thread_.join();
  // Ends once the child's channel closes, which the stop above guarantees.
  if (receive_thread_.joinable()) receive_thread_.join();
}

Napi::Value start(CallContext& cx, sharing_tabs::TabProcessBuilder builder) {
  // The overlay selects the same platform from the same environment: a failure is named here
  // rather than as an overlay that exited before it connected.
  select_platform();
  if (!builder.program) builder.program = program_next_to_module();
  sharing_tabs::TabProcess process = value_or_fail(builder.build());
  // Read only now: without a callback the child just started is dropped again.
  RootedFunction callback(cx.env(), cx.function(0));
  SharingTabProcessState state{std::make_shared<OverlayChild>(std::move(process)), {}};
  state.requests = std::move(state.child->process.request_sender);
  auto responses = std::make_shared<sharing_tabs::ResponseReceiver>(
      std::move(state.child->process.response_receiver));
  std::thread receive_thread = spawn_plugin_thread(
      "sharing-tab-rx",
      [responses, host = HostChannel::shared(cx.env()), callback, child = state.child] {
        receive_loop(std::move(*responses), host, callback, child);
      });
  auto plugin =
      std::make_unique<SharingTabPlugin>(cx.env(), std::move(state), std::move(receive_thread));
  TLOG_INFO("SharingTabPlugin started");
  return box_object(cx.env(), std::move(plugin));
}

Napi::Value js_new(CallContext& cx) {
  sharing_tabs::TabProcessBuilder builder;
  builder.verbose = false;
  builder.restrict_to_shareable_windows = true;
  return start(cx, std::move(builder));
}

Napi::Value js_stop(CallContext& cx) {
  cx.this_mut<SharingTabPlugin>()->stop();
  TLOG_INFO("SharingTabPlugin stopped");
  return cx.undefined();
}

Napi::Value js_show(CallContext& cx) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  TabCommand::Show show{cx.boolean(0), cx.boolean(1), cx.boolean(2)};
  send_or_fail(*plugin, {show});
  return cx.undefined();
}

Napi::Value js_hide(CallContext& cx) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  send_or_fail(*plugin, {TabCommand::Hide{}});
  return cx.undefined();
}

// Any value is a colour: a text names it, a number is a colour number, anything else is the
// default. Even a missing argument sends the default before its TypeError.
Napi::Value js_set_color(CallContext& cx) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  std::optional<Napi::Value> value = cx.optional(0);
  auto sent = plugin->send({TabCommand{user_color(value)}});
  if (!value) throw ArgumentError{"not enough arguments"};
  value_or_fail(sent);
  return cx.undefined();
}

Napi::Value js_set_shared_wids(CallContext& cx) {
  return send_id_list<TabCommand::SetSharedWindows>(cx);
}

Napi::Value js_set_shareable_wids(CallContext& cx) {
  return send_id_list<TabCommand::SetShareableWindows>(cx);
}

Napi::Value js_set_shareable_windows_json(CallContext& cx) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  send_or_fail(*plugin, {TabCommand::SetShareableWindowsJson{cx.string(0)}});
  return cx.undefined();
}

Napi::Value js_set_remote_windows(CallContext& cx) {
  return send_list<std::vector<RemoteWindowInfo>>(
      cx, read_remote_windows, [](std::vector<RemoteWindowInfo> windows) -> TabCommand {
        return {TabCommand::SetRemoteWindows{std::move(windows)}};
      });
}

Napi::Value js_set_remote_windows_in_draw_mode(CallContext& cx) {
  return send_id_list<TabCommand::SetRemoteWindowsInDrawMode>(cx);
}

Napi::Value js_set_remote_windows_in_remote_control_mode(CallContext& cx) {
  return send_id_list<TabCommand::SetRemoteWindowsInRemoteControlMode>(cx);
}

// Unlike the other lists, a display list with a bad element sends nothing.
Napi::Value js_show_only_on_displays(CallContext& cx) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  std::vector<uint32_t> ids = read_ids(cx.array(0));
  sharing_tabs::ShowOnDisplays displays{sharing_tabs::ShowOnDisplays::DisplayIds{std::move(ids)}};
  send_or_fail(*plugin, {TabCommand::SetSharedDisplays{std::move(displays)}});
  return cx.undefined();
}

Napi::Value js_set_current_mouse_position(CallContext& cx) {
  auto plugin = cx.this_mut<SharingTabPlugin>();
  TabCommand::MousePosition position{cx.number(0), cx.number(1)};
  send_or_fail(*plugin, {position});
  return cx.undefined();
}

}  // namespace trellune_native_plugin::sharing_tab
