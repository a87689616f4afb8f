/*
 * Implements the plugin's calling convention over Node-API. call_guarded runs an operation, and
 * throw_current_exception turns whatever it throws into the host's pending exception:
 * ArgumentError becomes a TypeError, HostError and SelectionError become an Error, Napi::Error
 * passes through unchanged, and anything else is reported as a panic. Plugin objects live in
 * type-tagged host objects whose finalizer deletes the box, and borrow counts on the box catch
 * conflicting borrows. HostChannel wraps a thread-safe function that queues tasks onto the JS
 * thread, and a cleanup hook marks it closed at shutdown. RootedFunction sends the release of its
 * reference back through the shared channel.
 */
#include "plugin/binding.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/selection_error.h"

namespace trellune_native_plugin {
namespace {

// Names the expected kind, e.g. "failed to downcast any to number".
[[noreturn]] void downcast_failure(JsKind kind) {
  throw ArgumentError{fmt::format("failed to downcast any to {}", kind_name(kind))};
}

// Napi::Error::New(env) with no text wraps the host's pending exception or last error.
void throw_if_failed(napi_env env, napi_status status) {
  if (status != napi_ok) throw Napi::Error::New(env);
}

// Clears whatever the host has pending so that the guard's own error is the one thrown.
void clear_pending_exception(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

// If the message string or the error object cannot be created, it returns without throwing
// anything.
void throw_error(napi_env env, const std::string& message, bool type_error) {
  clear_pending_exception(env);
  // Built with an explicit length: failure texts may hold any byte.
  napi_value text;
  napi_value error;
  if (napi_create_string_utf8(env, message.data(), message.size(), &text) != napi_ok) return;
  auto create = type_error ? napi_create_type_error : napi_create_error;
  if (create(env, nullptr, text, &error) != napi_ok) return;
  napi_throw(env, error);
}

// The report comes first, and a failure while reporting is swallowed so that the host error is
// always attempted.
void throw_panic(napi_env env, const PanicInfo& info) {
  try {
    report_panic(info);
  } catch (...) {
    // The host still gets its error below.
  }
  throw_error(env, panic_message(info), false);
}

// Turns the exception in flight into the host's pending exception.
void throw_current_exception(napi_env env) noexcept {
  // Rethrows the active exception so it can be sorted by type; it must be called only from inside
  // a catch block.
  try {
    throw;
  } catch (const ArgumentError& e) {
    throw_error(env, e.message, true);
  } catch (const HostError& e) {
    throw_error(env, e.message, false);
  } catch (const platform::SelectionError& e) {
    throw_error(env, e.what(), false);
  } catch (const Napi::Error& e) {
    // An exception already pending would make napi_throw fail, so it is cleared first.
    clear_pending_exception(env);
    napi_throw(env, e.Value());
  } catch (...) {
    throw_panic(env, panic_info_from(std::current_exception()));
  }
}

// 64-bit FNV-1a. Each byte is XORed in and then multiplied by the FNV prime. Empty text returns
// the basis unchanged.
uint64_t fnv1a(std::string_view text, uint64_t basis) {
  uint64_t hash = basis;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Deletes through BoxBase's virtual destructor, so Box<T> destroys its T. A throwing destructor is
// reported as a panic and does not escape into the host.
void finalize_box(napi_env, void* data, void*) {
  run_reporting_panics([data] { delete static_cast<detail::BoxBase*>(data); });
}

}  // namespace

void select_platform() {
  (void)platform::current();
}

std::string_view kind_name(JsKind kind) {
  switch (kind) {
    case JsKind::Number:
      return "number";
    case JsKind::String:
      return "string";
    case JsKind::Boolean:
      return "boolean";
    case JsKind::Function:
      return "function";
    case JsKind::Object:
      return "object";
    case JsKind::Array:
      return "Array";
  }
  // Reached only for a value outside the enumerators.
  return "any";
}

double as_number(const Napi::Value& value) {
  if (!value.IsNumber()) downcast_failure(JsKind::Number);
  return value.As<Napi::Number>().DoubleValue();
}

std::string as_string(const Napi::Value& value) {
  if (!value.IsString()) downcast_failure(JsKind::String);
  return value.As<Napi::String>().Utf8Value();
}

bool as_boolean(const Napi::Value& value) {
  if (!value.IsBoolean()) downcast_failure(JsKind::Boolean);
  return value.As<Napi::Boolean>().Value();
}

Napi::Function as_function(const Napi::Value& value) {
  if (!value.IsFunction()) downcast_failure(JsKind::Function);
  return value.As<Napi::Function>();
}

Napi::Object as_object(const Napi::Value& value) {
  // An exact type check: functions are rejected, while arrays, which the host also types as
  // objects, pass.
  if (value.Type() != napi_object) downcast_failure(JsKind::Object);
  return value.As<Napi::Object>();
}

Napi::Array as_array(const Napi::Value& value) {
  if (!value.IsArray()) downcast_failure(JsKind::Array);
  return value.As<Napi::Array>();
}

namespace detail {

napi_type_tag type_tag_for(std::string_view type_name) {
  // Salted with the module name so another module's boxes never pass for ours.
  std::string key = fmt::format("trellune_native_plugin::{}", type_name);
  // Two passes with different bases fill the tag's two 64-bit halves.
  return napi_type_tag{fnv1a(key, 0xcbf29ce484222325ull), fnv1a(key, 0x84222325cbf29ce4ull)};
}

Napi::Object wrap_box(Napi::Env env, BoxBase* box, std::string_view type_name) {
  // Frees the box if tagging or wrapping throws before ownership passes to the host.
  std::unique_ptr<BoxBase> owner(box);
  Napi::Object object = Napi::Object::New(env);
  napi_type_tag tag = type_tag_for(type_name);
  throw_if_failed(env, napi_type_tag_object(env, object, &tag));
  throw_if_failed(env, napi_wrap(env, object, box, finalize_box, nullptr, nullptr));
  owner.release();  // the host's finalizer owns it now
  return object;
}

BoxBase* unwrap_box(const Napi::Value& self, std::string_view type_name) {
  napi_env env = self.Env();
  napi_type_tag tag = type_tag_for(type_name);
  bool matches = false;
  // A non-object skips the tag check, so `matches` stays false and the call fails with "failed to
  // downcast this to <type>".
  if (self.Type() == napi_object) {
    throw_if_failed(env, napi_check_object_type_tag(env, self, &tag, &matches));
  }
  if (!matches) throw ArgumentError{fmt::format("failed to downcast this to {}", type_name)};
  void* data = nullptr;
  throw_if_failed(env, napi_unwrap(env, self, &data));
  return static_cast<BoxBase*>(data);
}

void borrow_shared(BoxBase& box) {
  // Two live Refs leave borrows at 2, and a RefMut taken then panics in borrow_exclusive. Ref's
  // destructor counts down, while RefMut's destructor resets the count to 0.
  if (box.borrows < 0) panic("already mutably borrowed");
  ++box.borrows;
}

void borrow_exclusive(BoxBase& box) {
  if (box.borrows != 0) panic("already borrowed");
  box.borrows = -1;
}

}  // namespace detail

Napi::Value CallContext::arg(size_t index) const {
  // An index equal to the count is already missing: with two arguments, arg(2) throws.
  if (index >= info_.Length()) throw ArgumentError{"not enough arguments"};
  return info_[index];
}

std::optional<Napi::Value> CallContext::optional(size_t index) const {
  if (index >= info_.Length()) return std::nullopt;
  return info_[index];
}

std::string panic_message(const PanicInfo& info) {
  return fmt::format("{}{}", panic_prefix, info.message);
}

napi_value call_guarded(napi_env env, napi_callback_info info, Operation op) noexcept {
  try {
    Napi::CallbackInfo callback_info(env, info);
    CallContext cx(callback_info);
    Napi::Value result = op(cx);
    // An operation that returns a default Napi::Value answers undefined.
    if (result.IsEmpty()) return Napi::Env(env).Undefined();
    return result;
  } catch (...) {
    // Returns null with the exception left pending, so the host throws it in the caller.
    throw_current_exception(env);
    return nullptr;
  }
}

bool register_exports(napi_env env, napi_value exports, std::span<const ExportSpec> table) {
  for (const ExportSpec& spec : table) {
    napi_value function;
    // qualified_name becomes the function's name; NAPI_AUTO_LENGTH requires it to be
    // NUL-terminated.
    if (napi_create_function(env, spec.qualified_name, NAPI_AUTO_LENGTH, spec.callback, nullptr,
                             &function) != napi_ok) {
      return false;
    }
    if (napi_set_named_property(env, exports, spec.key, function) != napi_ok) return false;
  }
  return true;
}

// ---- HostChannel ---------------------------------------------------------------------------

struct HostChannel::State {
  // Posters hold it shared; the host's shutdown takes it exclusively and marks the channel
  // closed, so no post touches the thread-safe function once the host starts tearing it down.
  std::shared_mutex mutex;
  bool closed = false;
  napi_threadsafe_function function = nullptr;
};

namespace {

// One per env, stored as its instance data and deleted by the finalizer set in shared().
struct InstanceData {
  std::shared_ptr<HostChannel> channel;
};

void run_task(napi_env env, napi_value, void*, void* data) {
  std::unique_ptr<HostChannel::Task> task(static_cast<HostChannel::Task*>(data));
  // A null env means the host is draining the queue at shutdown. No JS can run, so a panic is only
  // reported.
  if (env == nullptr) {
    run_reporting_panics([&] { (*task)(Napi::Env(nullptr)); });
    return;
  }
  try {
    (*task)(Napi::Env(env));
  } catch (...) {
    throw_current_exception(env);
    // There is no caller to throw to: hand the error to the host's uncaught-exception handling
    // explicitly, which the host does not do by itself for this module's API version.
    napi_value error;
    if (napi_get_and_clear_last_exception(env, &error) == napi_ok) napi_fatal_exception(env, error);
  }
}

void close_on_shutdown(void* arg) {
  // Takes ownership of the heap copy made in create_channel. The exclusive lock waits for any post
  // in progress.
  std::unique_ptr<std::shared_ptr<HostChannel::State>> state(
      static_cast<std::shared_ptr<HostChannel::State>*>(arg));
  std::unique_lock lock((*state)->mutex);
  (*state)->closed = true;
}

std::shared_ptr<HostChannel> create_channel(napi_env env, bool keep_host_alive) {
  auto state = std::make_shared<HostChannel::State>();
  napi_value name;
  throw_if_failed(env, napi_create_string_utf8(env, "trellune_native_plugin::channel",
                                               NAPI_AUTO_LENGTH, &name));
  // Queue size 0 means unbounded, so a nonblocking post is not refused for being full. The one
  // initial thread count is the one the destructor releases.
  throw_if_failed(
      env, napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr,
                                           nullptr, run_task, &state->function));
  // Unref lets the host's event loop exit while the channel is still open.
  if (!keep_host_alive) throw_if_failed(env, napi_unref_threadsafe_function(env, state->function));
  // Added after the thread-safe function, so it runs before the host closes it.
  auto* hook_state = new std::shared_ptr<HostChannel::State>(state);
  if (napi_add_env_cleanup_hook(env, close_on_shutdown, hook_state) != napi_ok) {
    delete hook_state;
    throw Napi::Error::New(env);
  }
  return std::make_shared<HostChannel>(std::move(state));
}

}  // namespace

std::shared_ptr<HostChannel> HostChannel::shared(Napi::Env env) {
  void* data = nullptr;
  throw_if_failed(env, napi_get_instance_data(env, &data));
  // Every later call for the same env returns the channel made on the first call.
  if (data) return static_cast<InstanceData*>(data)->channel;
  // Queued tasks must not keep the host alive on their own.
  auto* instance = new InstanceData{create_channel(env, false)};
  auto finalize = [](napi_env, void* data, void*) { delete static_cast<InstanceData*>(data); };
  if (napi_set_instance_data(env, instance, finalize, nullptr) != napi_ok) {
    delete instance;
    throw Napi::Error::New(env);
  }
  return instance->channel;
}

std::shared_ptr<HostChannel> HostChannel::create(Napi::Env env, bool keep_host_alive) {
  return create_channel(env, keep_host_alive);
}

HostChannel::~HostChannel() {
  // The exclusive lock waits for posts in progress. If shutdown already closed the channel, the
  // release is skipped because the host is tearing the function down.
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return;
  state_->closed = true;
  napi_release_threadsafe_function(state_->function, napi_tsfn_release);
}

bool HostChannel::post(Task task) {
  // A shared lock lets any number of threads post at once. Each queued Task is heap-allocated and
  // freed by run_task, or here if queuing fails.
  std::shared_lock lock(state_->mutex);
  if (state_->closed) return false;
  auto* queued = new Task(std::move(task));
  if (napi_call_threadsafe_function(state_->function, queued, napi_tsfn_nonblocking) != napi_ok) {
    delete queued;
    return false;
  }
  return true;
}

// ---- RootedFunction ------------------------------------------------------------------------

struct RootedFunction::Root {
  Root(napi_env env, napi_ref ref, std::shared_ptr<HostChannel> channel)
      : env(env), ref(ref), channel(std::move(channel)), js_thread(std::this_thread::get_id()) {}
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  ~Root() {
    // js_thread is the thread that built the Root. The reference is deleted directly only there.
    if (std::this_thread::get_id() == js_thread) {
      napi_delete_reference(env, ref);
      return;
    }
    // Not on the JS thread: release it there. Once the host has shut down there is nothing
    // left to release.
    channel->post([env = env, ref = ref](Napi::Env alive) {
      if (alive) napi_delete_reference(env, ref);
    });
  }

  napi_env env;
  napi_ref ref;
  std::shared_ptr<HostChannel> channel;
  std::thread::id js_thread;
};

RootedFunction::RootedFunction(Napi::Env env, const Napi::Function& function) {
  auto channel = HostChannel::shared(env);
  napi_ref ref;
  // A reference count of 1 keeps the function from being garbage-collected until the Root deletes
  // it.
  throw_if_failed(env, napi_create_reference(env, function, 1, &ref));
  root_ = std::make_shared<Root>(env, ref, std::move(channel));
}

Napi::Function RootedFunction::value(Napi::Env env) const {
  napi_value function;
  throw_if_failed(env, napi_get_reference_value(env, root_->ref, &function));
  return Napi::Function(env, function);
}

Napi::Value RootedFunction::call(Napi::Env env, std::initializer_list<napi_value> args) const {
  return value(env).Call(env.Undefined(), args);
}

std::optional<Napi::Value> RootedFunction::try_call(Napi::Env env,
                                                    std::initializer_list<napi_value> args) const {
  napi_value function;
  // A failed lookup or a null function answers nothing.
  if (napi_get_reference_value(env, root_->ref, &function) != napi_ok || function == nullptr)
    return std::nullopt;
  napi_value result = nullptr;
  const napi_status status =
      napi_call_function(env, env.Undefined(), function, args.size(), args.begin(), &result);
  if (status == napi_ok) return Napi::Value(env, result);
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  // A failure with nothing thrown: the host refused to run the call.
  if (!pending) return std::nullopt;
  // The function threw, so the pending exception goes to the caller as a Napi::Error.
  throw Napi::Error::New(env);
}

}  // namespace trellune_native_plugin
