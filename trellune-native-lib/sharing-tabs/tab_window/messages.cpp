/*
 * Names, encodes and decodes the user actions that the tab window reports to the process owning
 * the overlay. A message goes on the wire as its kind, written as a variant index, followed by the
 * window id as a 32-bit value; the reader takes them back in that same order.
 */
#include "sharing-tabs/tab_window/messages.h"

#include <fmt/format.h>

namespace sharing_tabs {

std::string_view kind_name(FromTabViewForTabOwner::Kind kind) {
  using Kind = FromTabViewForTabOwner::Kind;
  switch (kind) {
    case Kind::UnshareWindow:
      return "UnshareWindow";
    case Kind::ShareWindow:
      return "ShareWindow";
    case Kind::EnableDrawingOnWindow:
      return "EnableDrawingOnWindow";
    case Kind::DisableDrawingOnWindow:
      return "DisableDrawingOnWindow";
    case Kind::EnableRemoteControl:
      return "EnableRemoteControl";
    case Kind::DisableRemoteControl:
      return "DisableRemoteControl";
    case Kind::RequestFollow:
      return "RequestFollow";
  }
  return "Unknown";
}

void write_from_tab_view(WireWriter& writer, const FromTabViewForTabOwner& value) {
  // The enum's numeric value is the index, so ShareWindow for window 300 is written as index 1,
  // then 300.
  writer.variant_index(static_cast<uint32_t>(value.kind));
  writer.u32(value.wid);
}

FromTabViewForTabOwner read_from_tab_view(WireReader& reader) {
  auto kind = static_cast<FromTabViewForTabOwner::Kind>(
      reader.variant_index(FromTabViewForTabOwner::kind_count));
  return {kind, reader.u32()};
}

std::string debug_string(const FromTabViewForTabOwner& value) {
  return fmt::format("{}({})", kind_name(value.kind), value.wid);
}

}  // namespace sharing_tabs
