/*
 * Runs the table-driven exports. register_exports makes one Node-API function per row, all sharing
 * dispatch, which finds its row through the function's data pointer. dispatch calls
 * check_arguments, which checks the count, then reads each argument by kind into an ArgValue, and
 * hands the Args to the row's body. A failed check throws a TypeError, or nothing for a zero
 * window id, and returns early; a C++ exception from the body becomes an Error prefixed with the
 * export's name.
 */
#include "arguments.h"

#include <exception>
#include <string_view>

namespace trellune_native {

namespace {

// Node-API's conversions: a value that is not a number fails the call.
struct NapiHost {
  using Value = Napi::Value;
  using Object = Napi::Object;
  static Napi::Value get(const Napi::Object& object, const char* name) { return object.Get(name); }
  static Napi::Object as_object(const Napi::Value& value) { return value.As<Napi::Object>(); }
  static int32_t int32(const Napi::Value& value) { return value.As<Napi::Number>().Int32Value(); }
  static uint32_t uint32(const Napi::Value& value) {
    return value.As<Napi::Number>().Uint32Value();
  }
  static double f64(const Napi::Value& value) { return value.As<Napi::Number>().DoubleValue(); }
};

std::string invalid(const char* name) {
  return std::string("Invalid ") + name + " parameter";
}

bool count_fits(const CountRule& rule, size_t length) {
  // Exactly needs the same length, AtLeast allows extras: at_least(2) accepts three arguments,
  // exactly(2) does not.
  return rule.mode == CountRule::Mode::Exactly ? length == rule.count : length >= rule.count;
}

// Thrown by the readers below; the caller turns it into a TypeError.
struct KindMismatch {
  const char* name;
};

// Carries nothing, because a zero window id throws no JavaScript error.
struct WidIsZero {};

// Checks the kind, then converts; the first mismatch throws, so later arguments are not read.
ArgValue read(const Napi::Value& value, const ArgSpec& spec) {
  switch (spec.kind) {
    case ArgKind::String:
      if (!value.IsString()) throw KindMismatch{spec.name};
      return value.As<Napi::String>().Utf8Value();
    case ArgKind::Int32:
      if (!value.IsNumber()) throw KindMismatch{spec.name};
      return value.As<Napi::Number>().Int32Value();
    case ArgKind::Uint32:
      if (!value.IsNumber()) throw KindMismatch{spec.name};
      return value.As<Napi::Number>().Uint32Value();
    case ArgKind::Double:
      if (!value.IsNumber()) throw KindMismatch{spec.name};
      return value.As<Napi::Number>().DoubleValue();
    case ArgKind::Boolean:
      if (!value.IsBoolean()) throw KindMismatch{spec.name};
      return value.As<Napi::Boolean>().Value();
    case ArgKind::Wid: {
      if (!value.IsNumber()) throw KindMismatch{spec.name};
      uint32_t wid = value.As<Napi::Number>().Uint32Value();
      // Zero is tested after conversion, so any number that converts to 0, such as 0.5, also ends
      // the call.
      if (wid == 0) throw WidIsZero{};
      return wid;
    }
    case ArgKind::Display:
      if (!value.IsObject()) throw KindMismatch{spec.name};
      return convertJSObjectToTrelluneDisplayBounds(value.As<Napi::Object>());
    case ArgKind::StringList: {
      if (!value.IsArray()) throw KindMismatch{spec.name};
      auto array = value.As<Napi::Array>();
      std::vector<std::string> strings;
      strings.reserve(array.Length());
      for (uint32_t i = 0; i < array.Length(); ++i)
        strings.push_back(array.Get(i).ToString().Utf8Value());
      return strings;
    }
    case ArgKind::Value:
      // Kept as a handle for the body; an argument not passed arrives as undefined.
      return value;
    case ArgKind::Unread:
      return std::monostate{};
    case ArgKind::ToDouble:
      // No IsNumber check: a non-number fails Node-API's conversion, which check_arguments catches
      // as a Napi::Error.
      return value.As<Napi::Number>().DoubleValue();
    case ArgKind::ToInt32:
      return value.As<Napi::Number>().Int32Value();
  }
  return std::monostate{};
}

// Runs one export: the checks, then its body. Nothing but a pending host exception leaves here.
Napi::Value dispatch(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // Registration stored the row's address as the function's data, recovering the row of whichever
  // export was called.
  const auto& def = *static_cast<const ExportDef*>(info.Data());
  try {
    Checked checked = check_arguments(info, def);
    if (!checked.args) return checked.early;
    return def.body(env, *checked.args);
  } catch (const Napi::Error&) {
    // Rethrown unchanged so node-addon-api makes it the pending JavaScript exception, without the
    // name prefix below.
    throw;  // node-addon-api hands it to the host
  } catch (const std::exception& error) {
    // Gives an Error such as "name: message"; undefined is returned with it pending.
    Napi::Error::New(env, std::string(def.name) + ": " + error.what()).ThrowAsJavaScriptException();
  } catch (...) {
    Napi::Error::New(env, std::string(def.name) + ": unknown failure").ThrowAsJavaScriptException();
  }
  return env.Undefined();
}

}  // namespace

TrelluneDisplayBounds convertJSObjectToTrelluneDisplayBounds(const Napi::Object& object) {
  return read_display_bounds<NapiHost>(object);
}

Checked check_arguments(const Napi::CallbackInfo& info, const ExportDef& def) {
  Napi::Env env = info.Env();
  // Share-box exports check only their minimum, with their own message, and answer null instead of
  // undefined.
  if (def.count.mode == CountRule::Mode::CountedByExport) {
    if (info.Length() < def.count.count) {
      Napi::TypeError::New(env, "Wrong number of arguments").ThrowAsJavaScriptException();
      return {std::nullopt, env.Null()};
    }
  } else if (!count_fits(def.count, info.Length())) {
    Napi::TypeError::New(env, "Not enough parameters").ThrowAsJavaScriptException();
    return {std::nullopt, env.Undefined()};
  }
  std::vector<ArgValue> values;
  values.reserve(def.args.size());
  try {
    size_t index = 0;
    // In table order; past the last passed argument info[index] is undefined, which every kind
    // check except Value, Unread and the unchecked conversions rejects.
    for (const ArgSpec& spec : def.args)
      values.push_back(read(info[index++], spec));
  } catch (const KindMismatch& mismatch) {
    Napi::TypeError::New(env, invalid(mismatch.name)).ThrowAsJavaScriptException();
    return {std::nullopt, env.Undefined()};
  } catch (const WidIsZero&) {
    // A zero window id returns undefined with no exception pending.
    return {std::nullopt, env.Undefined()};
  } catch (const Napi::Error& error) {
    // A conversion that Node-API refused: a plain Error with its message, whatever class
    // node-addon-api chose for it.
    Napi::Error::New(env, error.Message()).ThrowAsJavaScriptException();
    return {std::nullopt, env.Undefined()};
  }
  return {Args(std::move(values)), env.Undefined()};
}

void register_exports(Napi::Env env, Napi::Object exports, std::span<const ExportDef> table) {
  for (const ExportDef& def : table) {
    // The row outlives the module: the table is a constant of the program.
    exports.Set(def.name,
                Napi::Function::New(env, dispatch, def.name, const_cast<ExportDef*>(&def)));
  }
}

}  // namespace trellune_native
