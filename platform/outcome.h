// Outcome<T, Code>: what a platform call that reports a status code answers: the value, or the
// code that says why there is none. The codes are the platform's own numbers so that they can be
// logged and compared exactly as the system would on the real machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// Accessibility errors (AXError).
enum class AxError : int32_t {
  Success = 0,
  Failure = -25200,
  IllegalArgument = -25201,
  InvalidUIElement = -25202,
  InvalidUIElementObserver = -25203,
  CannotComplete = -25204,
  AttributeUnsupported = -25205,
  ActionUnsupported = -25206,
  NotificationUnsupported = -25207,
  NotImplemented = -25208,
  NotificationAlreadyRegistered = -25209,
  NotificationNotRegistered = -25210,
  APIDisabled = -25211,
  NoValue = -25212,
  ParameterizedAttributeUnsupported = -25213,
  NotEnoughPrecision = -25214,
};

// Window-server errors (CGError), also used by the private CGS/SLS calls.
enum class CgError : int32_t {
  Success = 0,
  Failure = 1000,
  IllegalArgument = 1001,
  InvalidConnection = 1002,
  InvalidContext = 1003,
  CannotComplete = 1004,
  NotImplemented = 1006,
  RangeCheck = 1007,
  TypeCheck = 1008,
  InvalidOperation = 1010,
  NoneAvailable = 1011,
};

// Carbon / IOKit status numbers (OSStatus, IOReturn). A type of its own, so that a status is
// never taken for a value (or a value for a status) by an Outcome of an integer.
enum class OsStatus : int32_t {};
inline constexpr OsStatus kNoErr{0};
inline constexpr OsStatus kProcNotFound{-600};
inline constexpr OsStatus kIOReturnError{static_cast<int32_t>(0xE00002BCu)};
inline constexpr OsStatus kIOReturnNotFound{static_cast<int32_t>(0xE00002F0u)};

inline int32_t code_number(AxError e) {
  return static_cast<int32_t>(e);
}
inline int32_t code_number(CgError e) {
  return static_cast<int32_t>(e);
}
inline int32_t code_number(OsStatus e) {
  return static_cast<int32_t>(e);
}

template <class Code>
constexpr Code success_code() {
  if constexpr (std::is_same_v<Code, OsStatus>) {
    return kNoErr;
  } else {
    return Code::Success;
  }
}

// A value, or the platform's non-success code. Constructing from the success code is a caller
// bug and is turned into the generic failure so that a value is never missing silently.
template <class T, class Code>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : value_(std::move(value)), code_(success_code<Code>()) {}
  Outcome(Code code) : code_(code) {
    if (code_ == success_code<Code>()) code_ = generic_failure();
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  Code code() const { return code_; }
  int32_t code_number() const { return ::platform::code_number(code_); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  // The value when there is one; the platform's "no value" otherwise.
  std::optional<T> to_optional() const& { return value_; }
  std::optional<T> to_optional() && { return std::move(value_); }

 private:
  static Code generic_failure() {
    if constexpr (std::is_same_v<Code, OsStatus>) {
      return kIOReturnError;
    } else {
      return Code::Failure;
    }
  }

  std::optional<T> value_;
  Code code_;
};

template <class T>
using AxResult = Outcome<T, AxError>;
template <class T>
using CgResult = Outcome<T, CgError>;
template <class T>
using OsResult = Outcome<T, OsStatus>;

}  // namespace platform
