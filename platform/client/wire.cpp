/*
 * Converts the platform's points, rects, values, events, screens, running applications and pixel
 * buffers to and from json, and moves newline-terminated text over a socket. Values and
 * dictionaries pass through the sim scene's json text form, so both ends share one encoding. Pixel
 * words travel as base64 of their bytes, lowest byte first. The *_from readers throw
 * std::invalid_argument, or the json library's own exception when at() finds no key, so callers
 * must catch around them. LineReader buffers reads and splits them at newlines, and write_line
 * adds the newline and sends until done.
 */
#include "platform/client/wire.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/sim/scene.h"

namespace platform::wire {

// Points are [x, y] and rects are [x, y, width, height], the order point_from and rect_from read
// back.
json to_json(Point p) {
  return json::array({p.x, p.y});
}
json to_json(Rect r) {
  return json::array({r.x(), r.y(), r.width(), r.height()});
}
// The Value is serialised by sim to text and parsed again, so its json shape is exactly the one
// sim defines.
json to_json(const Value& v) {
  return json::parse(sim::value_to_json_text(v));
}
json to_json(const Dictionary& d) {
  return to_json(Value(d));
}

// Each field becomes a [field number, value] pair; integers stay json integers and doubles stay
// floats, which event_from uses to choose set_integer_field or set_double_field.
json to_json(const Event& e) {
  json fields = json::array();
  for (const auto& [field, value] : e.fields) {
    if (const auto* i = std::get_if<int64_t>(&value)) {
      fields.push_back(json::array({static_cast<uint32_t>(field), *i}));
    } else {
      fields.push_back(json::array({static_cast<uint32_t>(field), std::get<double>(value)}));
    }
  }
  json j = {{"type", e.type},
            {"location", to_json(e.location)},
            {"flags", e.flags},
            {"timestamp", e.timestamp},
            {"fields", std::move(fields)},
            {"characters", e.characters},
            {"characters_ignoring_modifiers", e.characters_ignoring_modifiers},
            {"window_number", e.window_number},
            {"subtype", e.subtype},
            {"data1", e.data1},
            {"data2", e.data2},
            {"wheel_count", e.wheel_count}};
  // Optional members are left out when empty, and event_from sets them only when their key is
  // present.
  if (e.source_id) j["source_id"] = *e.source_id;
  if (e.scroll_unit) j["scroll_unit"] = static_cast<uint32_t>(*e.scroll_unit);
  if (e.location_in_window) j["location_in_window"] = to_json(*e.location_in_window);
  return j;
}

json to_json(const NsScreen& s) {
  return {{"frame", to_json(s.frame)},
          {"visible_frame", to_json(s.visible_frame)},
          {"device_description", to_json(s.device_description)},
          {"backing_scale_factor", s.backing_scale_factor}};
}

json to_json(const RunningApplication& a) {
  return {{"pid", a.pid},
          {"localized_name", a.localized_name},
          {"bundle_identifier", a.bundle_identifier},
          {"activation_policy", a.activation_policy},
          {"active", a.active},
          {"hidden", a.hidden}};
}

// Each 32-bit word becomes four bytes, least significant first, so 0x11223344 is written as 44 33
// 22 11 before base64 encoding.
json to_json(const PixelBuffer& p) {
  std::vector<uint8_t> bytes(p.argb.size() * 4);
  for (size_t i = 0; i < p.argb.size(); ++i)
    for (int b = 0; b < 4; ++b)
      bytes[i * 4 + b] = static_cast<uint8_t>(p.argb[i] >> (8 * b));
  return {{"width", p.width},
          {"height", p.height},
          {"argb", base64_encode(bytes.data(), bytes.size())}};
}

Point point_from(const json& j) {
  return Point{j.at(0).get<double>(), j.at(1).get<double>()};
}
Rect rect_from(const json& j) {
  return Rect::make(j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>(),
                    j.at(3).get<double>());
}
Value value_from(const json& j) {
  auto v = sim::value_from_json_text(j.dump());
  if (!v) throw std::invalid_argument(v.error_message());
  return std::move(*v);
}
Dictionary dictionary_from(const json& j) {
  Value v = value_from(j);
  const Dictionary* d = v.as_dictionary();
  if (!d) throw std::invalid_argument("expected a dictionary");
  return *d;
}

// Only type and location are required; every other scalar defaults to zero or an empty string when
// its key is absent.
Event event_from(const json& j) {
  Event e;
  e.type = j.at("type").get<EventType>();
  e.location = point_from(j.at("location"));
  e.flags = j.value("flags", uint64_t{0});
  e.timestamp = j.value("timestamp", uint64_t{0});
  if (j.contains("fields")) {
    for (const auto& f : j.at("fields")) {
      auto field = static_cast<EventField>(f.at(0).get<uint32_t>());
      const json& v = f.at(1);
      // The choice follows the json number kind, so 3.0 is stored as a double field and 3 as an
      // integer field.
      if (v.is_number_float()) {
        e.set_double_field(field, v.get<double>());
      } else {
        e.set_integer_field(field, v.get<int64_t>());
      }
    }
  }
  e.characters = j.value("characters", std::string());
  e.characters_ignoring_modifiers = j.value("characters_ignoring_modifiers", std::string());
  e.window_number = j.value("window_number", int64_t{0});
  e.subtype = j.value("subtype", int16_t{0});
  e.data1 = j.value("data1", int64_t{0});
  e.data2 = j.value("data2", int64_t{0});
  e.wheel_count = j.value("wheel_count", uint32_t{0});
  if (j.contains("source_id")) e.source_id = j.at("source_id").get<uint64_t>();
  if (j.contains("scroll_unit"))
    e.scroll_unit = static_cast<ScrollUnit>(j.at("scroll_unit").get<uint32_t>());
  if (j.contains("location_in_window"))
    e.location_in_window = point_from(j.at("location_in_window"));
  return e;
}

NsScreen screen_from(const json& j) {
  NsScreen s;
  s.frame = rect_from(j.at("frame"));
  s.visible_frame = rect_from(j.at("visible_frame"));
  s.device_description = dictionary_from(j.at("device_description"));
  s.backing_scale_factor = j.at("backing_scale_factor").get<double>();
  return s;
}

RunningApplication application_from(const json& j) {
  RunningApplication a;
  a.pid = j.at("pid").get<Pid>();
  a.localized_name = j.at("localized_name").get<std::string>();
  a.bundle_identifier = j.at("bundle_identifier").get<std::string>();
  a.activation_policy = j.at("activation_policy").get<int32_t>();
  a.active = j.at("active").get<bool>();
  a.hidden = j.at("hidden").get<bool>();
  return a;
}

PixelBuffer pixels_from(const json& j) {
  PixelBuffer p;
  p.width = j.at("width").get<uint32_t>();
  p.height = j.at("height").get<uint32_t>();
  auto bytes = base64_decode(j.at("argb").get<std::string>());
  if (!bytes) throw std::invalid_argument(bytes.error_message());
  // The product is taken in 64 bits so a large width × height cannot wrap; a 2 × 3 buffer must
  // decode to exactly 24 bytes.
  if (bytes->size() != uint64_t{p.width} * p.height * 4)
    throw std::invalid_argument("pixel data does not match width x height");
  p.argb.resize(bytes->size() / 4);
  for (size_t i = 0; i < p.argb.size(); ++i) {
    uint32_t w = 0;
    // Rebuilds each word from its four bytes, lowest first, the reverse of to_json.
    for (int b = 0; b < 4; ++b)
      w |= uint32_t{(*bytes)[i * 4 + b]} << (8 * b);
    p.argb[i] = w;
  }
  return p;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Every 3 input bytes give 4 characters; a final group of 1 byte gives 2 characters plus "==", and
// one of 2 bytes gives 3 characters plus "=".
std::string base64_encode(const uint8_t* data, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    uint32_t n = uint32_t{data[i]} << 16;
    if (i + 1 < size) n |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < size) n |= data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The lookup table is rebuilt on every call; characters outside the alphabet map to -1.
trellune_shared::Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  std::array<int, 256> index;
  index.fill(-1);
  for (int i = 0; i < 64; ++i)
    index[static_cast<uint8_t>(kAlphabet[i])] = i;
  if (text.size() % 4 != 0)
    return trellune_shared::make_error("base64 length is not a multiple of 4");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t n = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is accepted only in the third or fourth place of the last quartet, and still shifts in
      // six zero bits so the group keeps 24 bits.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
        n <<= 6;
        continue;
      }
      int v = index[static_cast<uint8_t>(c)];
      // An alphabet character after padding, such as "AB=C", is rejected because pad is already
      // nonzero.
      if (v < 0 || pad) return trellune_shared::make_error("invalid base64");
      n = (n << 6) | static_cast<uint32_t>(v);
    }
    // Each '=' drops one trailing byte, so a final quartet with two '=' yields one byte.
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

// Lines already buffered from an earlier read are returned before reading again, since one read
// can carry several lines.
LineReader::Status LineReader::next(std::string& line) {
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      // For a dropped oversized line, its tail up to the newline is discarded and TooLong is
      // returned with line left unchanged.
      bool was_skipping = skipping_;
      skipping_ = false;
      if (!was_skipping) line.assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      if (was_skipping) return Status::TooLong;
      return Status::Line;
    }
    // This is checked only when no newline is buffered, so the buffer can exceed max_ by up to one
    // chunk before it is cleared.
    if (buffer_.size() > max_) {
      // Keep nothing of an oversized line; report it once its end arrives.
      skipping_ = true;
      buffer_.clear();
    }
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error reports Closed; any partial line stays in buffer_.
    if (n <= 0) return Status::Closed;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE signal. A newline
// inside text would reach the reader as two lines.
bool write_line(int fd, const std::string& text) {
  std::string out = text + '\n';
  size_t done = 0;
  while (done < out.size()) {
    // send may accept only part of the data, so the loop resumes from done until everything is
    // sent.
    ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform::wire
