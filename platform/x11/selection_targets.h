// How pasteboard types travel as targets of an X selection, and the text conversions between
// them. Pure: no X connection.
//
// Plain text (public.utf8-plain-text) is offered as UTF8_STRING, text/plain;charset=utf-8, TEXT
// (answered as UTF8_STRING) and STRING (ISO 8859-1); a few types with a MIME counterpart travel
// as that MIME type; any other type travels under its own name as the target's atom name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

// How the bytes of a target relate to the pasteboard type's bytes.
enum class TargetEncoding {
  Raw,           // the same bytes (UTF-8 text, images, HTML, ...)
  Latin1,        // STRING: ISO 8859-1 text
  CompoundText,  // COMPOUND_TEXT (read only)
};

// The targets that offer `type`, the preferred first, with how each encodes it.
struct TargetForm {
  std::string target;
  TargetEncoding encoding;
};
std::vector<TargetForm> targets_for_type(const std::string& type);

// The pasteboard type a target carries; nothing for the targets that carry no data of their
// own (TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS, ...).
std::optional<std::string> type_for_target(std::string_view target);

// Which of `offered` targets (atom names, as the owner listed them) to convert to read `type`:
// the preferred form the owner offers; nothing when it offers none.
std::optional<TargetForm> target_to_read(const std::string& type,
                                         const std::vector<std::string>& offered);

// The encoding of data that came back as a property of type `property_type` (the owner chooses
// it for TEXT): STRING is Latin-1, COMPOUND_TEXT is compound text, anything else is taken as is.
TargetEncoding encoding_of_reply(std::string_view property_type);

// UTF-8 text as ISO 8859-1: characters beyond U+00FF and bytes that are not UTF-8 become '?'.
std::string latin1_from_utf8(std::string_view utf8);
// ISO 8859-1 text as UTF-8 (every byte is a character, NUL included).
std::string utf8_from_latin1(std::string_view latin1);

}  // namespace platform::x11
