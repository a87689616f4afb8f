// The calling convention shared by every export of the plugin.
//
// An operation is a plain function `Napi::Value op(CallContext& cx)`. It reads its arguments by
// position through `cx`, borrows its plugin object through `cx.this_ref<T>()` or
// `cx.this_mut<T>()`, and fails by throwing:
//   - ArgumentError (from the readers): a host TypeError with the reader's text;
//   - HostError (`fail(text)` or `value_or_fail(result)`): a host Error with exactly that text;
//   - Panic (`panic(text)`) or any other C++ exception: reported as a panic, then a host Error
//     "trellune_native_plugin panicked: <text>";
//   - Napi::Error (a host call threw): that host exception, unchanged.
// Nothing unwinds into the host. An export is declared as one row of the export table:
//   export_fn<&my_operation>("myExport", "trellune_native_plugin::module::my_operation")
#pragma once

#include <napi.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plugin/panic.h"
#include "trellune-shared/result.h"

namespace trellune_native_plugin {

inline constexpr std::string_view panic_prefix = "trellune_native_plugin panicked: ";

struct ArgumentError {
  std::string message;
};

struct HostError {
  std::string message;
};

[[noreturn]] inline void fail(std::string message) {
  throw HostError{std::move(message)};
}

template <class T>
T value_or_fail(trellune_shared::Result<T> result) {
  if (!result) fail(result.error_message());
  return std::move(result).value();
}

inline void value_or_fail(const trellune_shared::Result<void>& result) {
  if (!result) fail(result.error_message());
}

// Selects the process's platform now, on the JS thread, for an export whose work needs it (on
// this thread or on a thread it starts). A platform that cannot be selected becomes a thrown
// host Error of that export, naming the cause, instead of a failure on a background thread.
void select_platform();

// The kinds named in "failed to downcast any to <kind>".
enum class JsKind { Number, String, Boolean, Function, Object, Array };
std::string_view kind_name(JsKind kind);

// Downcasts for values read inside objects and arrays; they throw the same ArgumentError as
// the positional readers.
double as_number(const Napi::Value& value);
std::string as_string(const Napi::Value& value);
bool as_boolean(const Napi::Value& value);
Napi::Function as_function(const Napi::Value& value);
Napi::Object as_object(const Napi::Value& value);
Napi::Array as_array(const Napi::Value& value);

// ---- Plugin objects ----------------------------------------------------------------------
//
// A plugin type T declares `static constexpr std::string_view type_name = "TypeName";`. It is
// handed to the host boxed in an opaque object that owns it; the host's garbage collector
// finalizes the box, which destroys T. Methods borrow it shared (this_ref) or exclusively
// (this_mut); a borrow that conflicts with one in progress (re-entrant use through a host
// callback) is a panic.

namespace detail {

napi_type_tag type_tag_for(std::string_view type_name);

struct BoxBase {
  int borrows = 0;  // > 0: shared borrows; -1: borrowed exclusively
  virtual ~BoxBase() = default;
};

template <class T>
struct Box : BoxBase {
  explicit Box(std::unique_ptr<T> value) : value(std::move(value)) {}
  std::unique_ptr<T> value;
};

Napi::Object wrap_box(Napi::Env env, BoxBase* box, std::string_view type_name);
BoxBase* unwrap_box(const Napi::Value& self, std::string_view type_name);
void borrow_shared(BoxBase& box);
void borrow_exclusive(BoxBase& box);

}  // namespace detail

template <class T>
class Ref {
 public:
  explicit Ref(detail::Box<T>& box) : box_(&box) { detail::borrow_shared(box); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { --box_->borrows; }
  const T& operator*() const { return *box_->value; }
  const T* operator->() const { return box_->value.get(); }

 private:
  detail::Box<T>* box_;
};

template <class T>
class RefMut {
 public:
  explicit RefMut(detail::Box<T>& box) : box_(&box) { detail::borrow_exclusive(box); }
  RefMut(const RefMut&) = delete;
  RefMut& operator=(const RefMut&) = delete;
  ~RefMut() { box_->borrows = 0; }
  T& operator*() const { return *box_->value; }
  T* operator->() const { return box_->value.get(); }

 private:
  detail::Box<T>* box_;
};

template <class T>
Napi::Object box_object(Napi::Env env, std::unique_ptr<T> value) {
  return detail::wrap_box(env, new detail::Box<T>(std::move(value)), T::type_name);
}

// ---- Calls ---------------------------------------------------------------------------------

class CallContext {
 public:
  explicit CallContext(const Napi::CallbackInfo& info) : info_(info) {}

  Napi::Env env() const { return info_.Env(); }
  Napi::Value undefined() const { return env().Undefined(); }
  size_t length() const { return info_.Length(); }

  // Required arguments: "not enough arguments" when absent, "failed to downcast any to <kind>"
  // when of another kind.
  Napi::Value arg(size_t index) const;
  double number(size_t index) const { return as_number(arg(index)); }
  std::string string(size_t index) const { return as_string(arg(index)); }
  bool boolean(size_t index) const { return as_boolean(arg(index)); }
  Napi::Function function(size_t index) const { return as_function(arg(index)); }
  Napi::Object object(size_t index) const { return as_object(arg(index)); }
  Napi::Array array(size_t index) const { return as_array(arg(index)); }
  // An argument that may be left out.
  std::optional<Napi::Value> optional(size_t index) const;

  // `this` as plugin object T; a TypeError naming T otherwise.
  template <class T>
  Ref<T> this_ref() const {
    return Ref<T>(this_box<T>());
  }
  template <class T>
  RefMut<T> this_mut() const {
    return RefMut<T>(this_box<T>());
  }

 private:
  template <class T>
  detail::Box<T>& this_box() const {
    return static_cast<detail::Box<T>&>(*detail::unwrap_box(info_.This(), T::type_name));
  }

  const Napi::CallbackInfo& info_;
};

using Operation = Napi::Value (*)(CallContext&);

// Runs `op` under the calling convention above.
napi_value call_guarded(napi_env env, napi_callback_info info, Operation op) noexcept;

// Host-facing message of a panic.
std::string panic_message(const PanicInfo& info);

struct ExportSpec {
  const char* key;             // the export key the host uses
  const char* qualified_name;  // the function's name: the operation that implements it
  napi_callback callback;
};

template <Operation op>
napi_value guarded(napi_env env, napi_callback_info info) {
  return call_guarded(env, info, op);
}

template <Operation op>
constexpr ExportSpec export_fn(const char* key, const char* qualified_name) {
  return ExportSpec{key, qualified_name, &guarded<op>};
}

// Creates each function and sets it on `exports`, in order. Stops at the first failure and
// returns false, leaving the host's exception pending.
bool register_exports(napi_env env, napi_value exports, std::span<const ExportSpec> table);

// ---- Posting to the host thread ------------------------------------------------------------
//
// Background threads never call into the host; they post tasks that the host runs on its JS
// thread in posting order. A task runs under the panic guard: a panic is reported and thrown
// as a host Error. A task still queued when the host shuts down is called with a null env
// (`!env`) instead, so it can drop or divert what it carries.

class HostChannel {
 public:
  using Task = std::function<void(Napi::Env env)>;

  // The JS thread's shared channel for this module instance; created on first use. It does
  // not keep the host's event loop alive.
  static std::shared_ptr<HostChannel> shared(Napi::Env env);

  // A channel of its own (JS thread only), for a plugin object's threads. With
  // `keep_host_alive`, the host's event loop stays alive until the channel is destroyed (from
  // any thread), as it would for an open connection. Tasks posted before that still run.
  static std::shared_ptr<HostChannel> create(Napi::Env env, bool keep_host_alive);

  // Never blocks. False when the host has shut down (the task is dropped, not run).
  bool post(Task task);

  struct State;
  explicit HostChannel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~HostChannel();
  HostChannel(const HostChannel&) = delete;
  HostChannel& operator=(const HostChannel&) = delete;

 private:
  std::shared_ptr<State> state_;
};

// A host function kept alive for as long as any copy exists, so it can travel with work through
// background threads. Copies may be dropped on any thread: the last one hands the release back
// to the JS thread. Call it only on the JS thread (inside a posted task or an export).
class RootedFunction {
 public:
  RootedFunction(Napi::Env env, const Napi::Function& function);

  Napi::Function value(Napi::Env env) const;
  // Calls it with `this` undefined.
  Napi::Value call(Napi::Env env, std::initializer_list<napi_value> args) const;
  // The same, but answers nothing when the host can no longer run JavaScript (it is shutting
  // down) instead of throwing an error that no script raised. What the function throws is
  // still thrown as a Napi::Error.
  std::optional<Napi::Value> try_call(Napi::Env env, std::initializer_list<napi_value> args) const;

  struct Root;

 private:
  std::shared_ptr<Root> root_;
};

}  // namespace trellune_native_plugin
