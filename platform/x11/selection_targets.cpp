/*
 * Maps pasteboard types to X selection target names and back, picks which of an owner's offered
 * targets to convert when reading a type, and converts text between UTF-8 and ISO 8859-1. The
 * owner side lists targets with targets_for_type and names the type a request wants with
 * type_for_target. The reading side picks a target with target_to_read and then decodes the reply
 * by encoding_of_reply on the property's type.
 */
#include "platform/x11/selection_targets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/pasteboard.h"
#include "platform/x11/text.h"

namespace platform::x11 {

namespace {

// Types whose X counterpart is a MIME type of its own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMimeTypes = {{
    {"public.html", "text/html"},
    {"public.rtf", "text/rtf"},
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
}};

// Targets that ask the owner something other than data (ICCCM's side-effect and meta targets).
constexpr std::array<std::string_view, 10> kMetaTargets = {
    "TARGETS",          "TIMESTAMP",       "MULTIPLE", "SAVE_TARGETS",  "DELETE",
    "INSERT_SELECTION", "INSERT_PROPERTY", "LENGTH",   "CLIENT_WINDOW", "HOST_NAME",
};

// The size test comes first so the three-iterator std::equal never reads past `b`; the cast to
// unsigned char keeps std::tolower defined for bytes above 0x7F.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The text targets a reader may find, the preferred first.
const std::vector<TargetForm>& text_targets() {
  // Built once, on the first call. The order is the reading preference that target_to_read
  // follows. COMPOUND_TEXT and bare text/plain appear here but not in the owner's list, so they
  // are only ever read.
  static const std::vector<TargetForm> targets = {
      {"UTF8_STRING", TargetEncoding::Raw},
      {"text/plain;charset=utf-8", TargetEncoding::Raw},
      {"COMPOUND_TEXT", TargetEncoding::CompoundText},
      {"STRING", TargetEncoding::Latin1},
      {"TEXT", TargetEncoding::Raw},
      {"text/plain", TargetEncoding::Raw},
  };
  return targets;
}

// Case-insensitive, so an owner's "utf8_string" still counts as text.
bool is_text_target(std::string_view target) {
  return std::any_of(text_targets().begin(), text_targets().end(),
                     [&](const TargetForm& t) { return equals_ignoring_case(t.target, target); });
}

}  // namespace

// Example: "public.png" gives {"image/png", Raw}, and a type outside both tables, say
// "text/uri-list", gives itself, Raw.
std::vector<TargetForm> targets_for_type(const std::string& type) {
  if (type == kNSPasteboardTypeString)
    return {{"UTF8_STRING", TargetEncoding::Raw},
            {"text/plain;charset=utf-8", TargetEncoding::Raw},
            {"TEXT", TargetEncoding::Raw},
            {"STRING", TargetEncoding::Latin1}};
  for (const auto& [uti, mime] : kMimeTypes)
    if (type == uti) return {{std::string(mime), TargetEncoding::Raw}};
  return {{type, TargetEncoding::Raw}};
}

// Meta targets match only in exact case, while text targets match in any case. Example:
// "text/PLAIN" gives the string type, "image/png" gives "public.png", and "TARGETS" gives nothing.
std::optional<std::string> type_for_target(std::string_view target) {
  if (target.empty()) return std::nullopt;
  if (std::find(kMetaTargets.begin(), kMetaTargets.end(), target) != kMetaTargets.end())
    return std::nullopt;
  if (is_text_target(target)) return std::string(kNSPasteboardTypeString);
  for (const auto& [uti, mime] : kMimeTypes)
    if (target == mime) return std::string(uti);
  return std::string(target);
}

// The outer loop runs over the reader's preference, so that order wins over the owner's. For
// example, offered {"STRING", "UTF8_STRING"} for the string type yields UTF8_STRING, Raw. The
// owner's own spelling is returned, so the atom converted to is the one listed.
std::optional<TargetForm> target_to_read(const std::string& type,
                                         const std::vector<std::string>& offered) {
  const std::vector<TargetForm> candidates =
      type == kNSPasteboardTypeString ? text_targets() : targets_for_type(type);
  for (const TargetForm& form : candidates)
    for (const std::string& name : offered)
      if (equals_ignoring_case(form.target, name)) return TargetForm{name, form.encoding};
  return std::nullopt;
}

// Exact, case-sensitive atom names. A TEXT request answered as UTF8_STRING falls through to Raw.
TargetEncoding encoding_of_reply(std::string_view property_type) {
  if (property_type == "STRING") return TargetEncoding::Latin1;
  if (property_type == "COMPOUND_TEXT") return TargetEncoding::CompoundText;
  return TargetEncoding::Raw;
}

// Decodes each sequence of the validated text and keeps code points up to U+00FF as single bytes.
// Example: "é" (C3 A9) becomes 0xE9, and "€" (E2 82 AC, U+20AC) becomes '?'.
std::string latin1_from_utf8(std::string_view utf8) {
  const std::string valid = valid_utf8(utf8);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    const auto b0 = static_cast<uint8_t>(valid[i]);
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx is 1, 110xxxxx is 2,
    // 1110xxxx is 3, and anything else is 4.
    const size_t n = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 4;
    // 0x7F >> n keeps the lead byte's payload bits: 0x1F for 2, 0x0F for 3, 0x07 for 4. For C3
    // this gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    uint32_t cp = n == 1 ? b0 : b0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<uint8_t>(valid[i + k]) & 0x3F);
    out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += n;
  }
  return out;
}

// Each byte is taken as the code point of the same value, so 0xE9 becomes C3 A9 and the output can
// be up to twice the input.
std::string utf8_from_latin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1)
    append_code_point(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace platform::x11
