#include "filter/key_blocks.h"

#include <algorithm>

namespace pty_host::filter {

namespace {

constexpr std::string_view kPrivateKey = "PRIVATE KEY";

bool is_base64(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

std::string_view without_indent(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

bool is_header_line(std::string_view text) {
  const size_t colon = text.find(": ");
  if (colon == 0 || colon == std::string_view::npos) return false;
  return std::all_of(text.begin(), text.begin() + colon, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool is_base64_line(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_base64);
}

}  // namespace

KeyMarker key_marker(std::string_view row_text) {
  const size_t key = row_text.find(kPrivateKey);
  if (key == std::string_view::npos) return KeyMarker::None;
  const std::string_view before = row_text.substr(0, key);
  // "-----BEGIN RSA PRIVATE KEY-----", "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----",
  // "-----BEGIN PGP PRIVATE KEY BLOCK-----": dashes, the word, the kind of key.
  const size_t dashes = before.find("----");
  if (dashes == std::string_view::npos) return KeyMarker::None;
  const std::string_view rest = before.substr(dashes);
  if (rest.find("BEGIN ") != std::string_view::npos) return KeyMarker::Begin;
  if (rest.find("END ") != std::string_view::npos) return KeyMarker::End;
  return KeyMarker::None;
}

bool looks_like_key_body(std::string_view row_text) {
  const std::string_view text = without_indent(row_text);
  return is_base64_line(text) || is_header_line(text);
}

void KeyBlocks::saw_output(std::string_view bytes) {
  // A marker line is "-----BEGIN " or "-----END ", the kind of key and "PRIVATE KEY".
  constexpr size_t kLongestMarkerStart = 48;
  std::string joined;
  std::string_view text = bytes;
  if (!output_tail_.empty()) {
    joined = output_tail_;
    joined.append(bytes);
    text = joined;
  }
  const size_t seen = output_tail_.size();
  for (size_t at = text.find(kPrivateKey); at != std::string_view::npos;
       at = text.find(kPrivateKey, at + 1)) {
    if (at + kPrivateKey.size() <= seen) continue;  // found in the output before
    size_t from = at > kLongestMarkerStart ? at - kLongestMarkerStart : 0;
    const size_t line_start = text.find_last_of("\r\n", at);
    if (line_start != std::string_view::npos && line_start >= from) from = line_start + 1;
    const KeyMarker marker = key_marker(text.substr(from, at + kPrivateKey.size() - from));
    if (marker != KeyMarker::None) last_output_marker_ = marker;
  }
  const size_t keep = std::min(text.size(), kLongestMarkerStart + kPrivateKey.size());
  output_tail_.assign(text.substr(text.size() - keep));
}

std::vector<int> KeyBlocks::key_rows(const std::vector<screen::RowText>& rows, bool alternate) {
  // A program that switches to the alternate buffer starts it afresh.
  if (alternate && !was_alternate_) open_[1] = false;
  was_alternate_ = alternate;
  bool& open = open_[alternate ? 1 : 0];
  if (last_output_marker_ != KeyMarker::None) open = last_output_marker_ == KeyMarker::Begin;
  last_output_marker_ = KeyMarker::None;

  const int count = static_cast<int>(rows.size());
  std::vector<KeyMarker> markers(count);
  for (int r = 0; r < count; ++r)
    markers[r] = key_marker(rows[r].text);
  // Body rows next to `from`, going by `step`: a blank row counts when body follows it (the
  // blank line after a PEM or PGP header).
  auto body_rows = [&](int from, int step, std::vector<int>& out) {
    for (int r = from; r >= 0 && r < count && markers[r] == KeyMarker::None; r += step) {
      if (looks_like_key_body(rows[r].text)) {
        out.push_back(r);
        continue;
      }
      const int next = r + step;
      if (without_indent(rows[r].text).empty() && next >= 0 && next < count &&
          markers[next] == KeyMarker::None && is_base64_line(without_indent(rows[next].text)))
        continue;
      break;
    }
  };

  std::vector<int> out;
  const auto first_marker = std::find_if(markers.begin(), markers.end(),
                                         [](KeyMarker m) { return m != KeyMarker::None; });
  const int first = static_cast<int>(first_marker - markers.begin());
  if (first < count && markers[first] == KeyMarker::End) {
    body_rows(first - 1, -1, out);  // the end of a block that began above
  } else if (first == count && open) {
    body_rows(0, 1, out);  // the middle of a block that began above
  }
  for (int r = first; r < count; ++r) {
    if (markers[r] == KeyMarker::End) {
      open = false;
      continue;
    }
    if (markers[r] != KeyMarker::Begin) continue;
    int end = r + 1;
    while (end < count && markers[end] != KeyMarker::End)
      ++end;
    if (end < count) {
      for (int inside = r + 1; inside < end; ++inside)
        out.push_back(inside);
      open = false;
    } else {
      body_rows(r + 1, 1, out);
      open = true;
    }
    r = end - 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pty_host::filter
