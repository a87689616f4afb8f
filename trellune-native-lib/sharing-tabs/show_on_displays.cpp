/*
 * Encodes, decodes and prints ShowOnDisplays for the wire, using the variant's index as its tag.
 */
#include "sharing-tabs/show_on_displays.h"

#include <type_traits>

namespace sharing_tabs {

void write_show_on_displays(WireWriter& writer, const ShowOnDisplays& value) {
  // The variant index is the wire tag, so the order of alternatives in ShowOnDisplays must stay
  // All, None, DisplayIds; only DisplayIds writes a payload after the tag.
  writer.variant_index(static_cast<uint32_t>(value.value.index()));
  if (const auto* ids = std::get_if<ShowOnDisplays::DisplayIds>(&value.value)) {
    writer.u32_sequence(ids->ids);
  }
}

ShowOnDisplays read_show_on_displays(WireReader& reader) {
  switch (reader.variant_index(3)) {
    case 1:
      return {ShowOnDisplays::None{}};
    case 2:
      return {ShowOnDisplays::DisplayIds{reader.u32_sequence()}};
    // Index 0 reaches this default branch and decodes as All.
    default:
      return {ShowOnDisplays::All{}};
  }
}

std::string debug_string(const ShowOnDisplays& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, ShowOnDisplays::All>) {
          return "All";
        } else if constexpr (std::is_same_v<V, ShowOnDisplays::None>) {
          return "None";
        } else {
          return "DisplayIds(" + debug_u32_list(v.ids) + ")";
        }
      },
      value.value);
}

}  // namespace sharing_tabs
