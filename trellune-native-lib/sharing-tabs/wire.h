// The compact binary encoding of the messages between the overlay and its parent: fixed-width
// little-endian integers and floats, 64-bit lengths in front of strings and sequences, one tag
// byte for options and bools, a 32-bit variant index in front of every enum payload. No header,
// no field names, no padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellune-shared/result.h"

namespace sharing_tabs {

using Bytes = std::vector<uint8_t>;

class WireWriter {
 public:
  void u32(uint32_t value);
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void u64(uint64_t value);
  void f64(double value);
  void boolean(bool value) { bytes_.push_back(value ? 1 : 0); }
  void string(std::string_view value);
  void u32_sequence(const std::vector<uint32_t>& values);
  void optional_string(const std::optional<std::string>& value);
  void variant_index(uint32_t index) { u32(index); }

  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Reads values in order from one message. The first error sticks: later reads return zero
// values and consume nothing, so a decoder can read a whole record and check once. A reader
// never looks past its input and never reserves more elements than the remaining bytes hold.
class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> input) : input_(input) {}

  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint64_t u64();
  double f64();
  bool boolean();
  std::string string();
  std::vector<uint32_t> u32_sequence();
  std::optional<std::string> optional_string();
  // The index of an enum with `count` variants; an index out of range is an error.
  uint32_t variant_index(uint32_t count);
  // The element count of a sequence whose elements take at least `min_element_size` bytes;
  // a count that the remaining input cannot hold is an end-of-input error.
  uint64_t sequence_length(size_t min_element_size);

  void fail(std::string message);
  bool failed() const { return error_.has_value(); }
  size_t remaining() const { return input_.size() - offset_; }

  // The decoding result: the first error, or trailing bytes after a complete message.
  trellune_shared::Result<void> finish() const;

 private:
  const uint8_t* take(size_t count);

  std::span<const uint8_t> input_;
  size_t offset_ = 0;
  std::optional<std::string> error_;
};

// Decodes one whole message with `read` (a function of WireReader& returning T).
template <class T, class ReadFn>
trellune_shared::Result<T> decode_message(std::span<const uint8_t> bytes, ReadFn read) {
  WireReader reader(bytes);
  T value = read(reader);
  auto finished = reader.finish();
  if (!finished) return finished.error();
  return value;
}

// Debug form of a text: quoted, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);
// Debug form of a 64-bit float: always with a fraction or exponent ("1.0", "NaN", "inf").
std::string debug_f64(double value);
// "[5, 7]"
std::string debug_u32_list(const std::vector<uint32_t>& values);
// "Some(\"x\")" or "None"
std::string debug_optional_string(const std::optional<std::string>& value);

}  // namespace sharing_tabs
