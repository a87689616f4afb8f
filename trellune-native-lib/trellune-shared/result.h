// Result<T>: a value or an error text. The text is what reaches logs and the host.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace trellune_shared {

// Result stores either a value or an Error in a variant; the void form stores a flag plus an Error
// instead. Its constructors accept either one implicitly, so a function can simply return a plain
// value or make_error(...). Callers check ok() before calling value() or error().
struct Error {
  std::string message;
};

inline Error make_error(std::string message) {
  return Error{std::move(message)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the value of a failed Result throws std::bad_variant_access from std::get.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Likewise, this throws std::bad_variant_access on a successful Result.
  const Error& error() const { return std::get<1>(state_); }
  const std::string& error_message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // On success this returns an Error with an empty message rather than throwing.
  const Error& error() const { return error_; }
  const std::string& error_message() const { return error_.message; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Result<void> ok() {
  return {};
}

}  // namespace trellune_shared
