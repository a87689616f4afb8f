/*
 * Implements the wire writer and reader. The writer appends little-endian bytes to one growing
 * buffer. The reader walks a span with an offset and takes every byte range through take, which
 * checks bounds and refuses once an error is recorded. Strings must be valid UTF-8, and length
 * checks run before any allocation. The debug helpers render values as text for messages and logs.
 */
#include "sharing-tabs/wire.h"

#include "sharing-tabs/util.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace sharing_tabs {
namespace {

constexpr std::string_view unexpected_end = "io error: unexpected end of file";

}  // namespace

// Low byte first: 0x01020304 is written as 04 03 02 01.
void WireWriter::u32(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

void WireWriter::u64(uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8)
    bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

// bit_cast writes the exact bit pattern, so NaN payloads and negative zero survive a round trip.
void WireWriter::f64(double value) {
  u64(std::bit_cast<uint64_t>(value));
}

void WireWriter::string(std::string_view value) {
  u64(value.size());
  bytes_.insert(bytes_.end(), value.begin(), value.end());
}

void WireWriter::u32_sequence(const std::vector<uint32_t>& values) {
  u64(values.size());
  for (uint32_t value : values)
    u32(value);
}

void WireWriter::optional_string(const std::optional<std::string>& value) {
  boolean(value.has_value());
  if (value) string(*value);
}

// The offset advances only on success, so a failed read consumes nothing.
const uint8_t* WireReader::take(size_t count) {
  if (failed()) return nullptr;
  if (count > remaining()) {
    fail(std::string(unexpected_end));
    return nullptr;
  }
  const uint8_t* at = input_.data() + offset_;
  offset_ += count;
  return at;
}

void WireReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

uint32_t WireReader::u32() {
  const uint8_t* at = take(4);
  if (!at) return 0;
  uint32_t value = 0;
  // Walking from the highest byte down rebuilds 04 03 02 01 as 0x01020304.
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | at[i];
  return value;
}

uint64_t WireReader::u64() {
  const uint8_t* at = take(8);
  if (!at) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | at[i];
  return value;
}

double WireReader::f64() {
  return std::bit_cast<double>(u64());
}

bool WireReader::boolean() {
  const uint8_t* at = take(1);
  if (!at) return false;
  if (*at > 1) {
    fail(fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", *at));
    return false;
  }
  return *at == 1;
}

std::string WireReader::string() {
  uint64_t length = u64();
  if (failed()) return {};
  // Checked before take so an oversized length fails without allocating; the size_t casts below
  // then fit the input.
  if (length > remaining()) {
    fail(std::string(unexpected_end));
    return {};
  }
  const uint8_t* at = take(static_cast<size_t>(length));
  std::string text(reinterpret_cast<const char*>(at), static_cast<size_t>(length));
  // A non-empty result from invalid_utf8_index fails the read, and its index goes into the
  // message.
  if (auto bad = invalid_utf8_index(text)) {
    fail(fmt::format("string is not valid utf8: invalid utf-8 sequence from index {}", *bad));
    return {};
  }
  return text;
}

std::vector<uint32_t> WireReader::u32_sequence() {
  // Capped by remaining()/4, so with 12 bytes left a count of 5 fails here and reserve never
  // exceeds what the input holds.
  uint64_t count = sequence_length(4);
  std::vector<uint32_t> values;
  values.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count && !failed(); ++i)
    values.push_back(u32());
  return values;
}

std::optional<std::string> WireReader::optional_string() {
  // Tag 0 is absent and not an error; only 1 is followed by a string.
  const uint8_t* at = take(1);
  if (!at) return std::nullopt;
  if (*at == 0) return std::nullopt;
  if (*at != 1) {
    fail(fmt::format("tag for enum is not valid, found {}", *at));
    return std::nullopt;
  }
  std::string text = string();
  // A bad string also yields nullopt; only failed() tells this apart from an absent value.
  if (failed()) return std::nullopt;
  return text;
}

uint32_t WireReader::variant_index(uint32_t count) {
  uint32_t index = u32();
  if (failed()) return 0;
  if (index >= count) {
    fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index,
                     count));
    return 0;
  }
  return index;
}

uint64_t WireReader::sequence_length(size_t min_element_size) {
  uint64_t count = u64();
  if (failed()) return 0;
  // Dividing instead of multiplying avoids overflow for huge counts. A zero element size skips the
  // check.
  if (min_element_size > 0 && count > remaining() / min_element_size) {
    fail(std::string(unexpected_end));
    return 0;
  }
  return count;
}

// A recorded error wins over trailing bytes.
trellune_shared::Result<void> WireReader::finish() const {
  if (error_) return trellune_shared::make_error(*error_);
  if (remaining() != 0) {
    return trellune_shared::make_error(
        fmt::format("trailing bytes after message: {} bytes left", remaining()));
  }
  return trellune_shared::ok();
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // fmt's default gives the shortest text that reads back to the same value, so 3 prints as "3"
  // and gets ".0" below.
  std::string text = fmt::format("{}", value);
  auto e = text.find('e');
  if (e == std::string::npos) {
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // "1.5e-07" -> "1.5e-7", "1e+16" -> "1e16"
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
  // At least one digit is kept: "00" becomes "0", "07" becomes "7".
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

std::string debug_u32_list(const std::vector<uint32_t>& values) {
  return fmt::format("[{}]", fmt::join(values, ", "));
}

std::string debug_optional_string(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_quoted(*value) + ")" : "None";
}

}  // namespace sharing_tabs
