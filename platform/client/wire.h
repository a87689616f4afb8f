// The desktop-sim wire format: JSON lines. Requests {"id", "method", "params"}, answers
// {"id", "result"} or {"id", "error"}, pushed events {"push", ...}. Shared by the server and the
// client backend; tools/desktop-sim/README.md documents it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit.h"
#include "platform/event.h"
#include "platform/value.h"
#include "platform/workspace.h"
#include "trellune-shared/result.h"

namespace platform::wire {

using json = nlohmann::json;

// Longest line either side accepts, newline excluded. A full-screen window's pixels fit.
inline constexpr size_t kMaxLineBytes = 8 * 1024 * 1024;

json to_json(Point p);
json to_json(Rect r);
json to_json(const Value& v);  // the scene notation ({"$rect": [..]}, ...)
json to_json(const Dictionary& d);
json to_json(const Event& e);
json to_json(const NsScreen& s);
json to_json(const RunningApplication& a);
json to_json(const PixelBuffer& p);  // {"width", "height", "argb": base64 of little-endian words}

// Readers throw nlohmann::json exceptions (type or key errors) on malformed input; the server
// turns them into error answers.
Point point_from(const json& j);
Rect rect_from(const json& j);
Value value_from(const json& j);
Dictionary dictionary_from(const json& j);
Event event_from(const json& j);
NsScreen screen_from(const json& j);
RunningApplication application_from(const json& j);
PixelBuffer pixels_from(const json& j);

std::string base64_encode(const uint8_t* data, size_t size);
trellune_shared::Result<std::vector<uint8_t>> base64_decode(std::string_view text);

// Reads newline-terminated lines from a file descriptor. A line longer than the cap is skipped
// to its end and reported as too long, so one oversized message does not end the stream.
class LineReader {
 public:
  explicit LineReader(int fd, size_t max_line = kMaxLineBytes) : fd_(fd), max_(max_line) {}
  enum class Status { Line, TooLong, Closed };
  Status next(std::string& line);

 private:
  int fd_;
  size_t max_;
  std::string buffer_;
  bool skipping_ = false;
};

// Writes all of `text` plus a newline; false when the peer is gone.
bool write_line(int fd, const std::string& text);

}  // namespace platform::wire
