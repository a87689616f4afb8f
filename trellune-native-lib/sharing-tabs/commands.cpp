/*
 * Encodes, decodes and formats TabCommand for the parent's channel. A command is written as its
 * wire index followed by the fields of its alternative in a fixed order. read_tab_command reads
 * the same fields in the same order for each index, so the write and read sides must change
 * together. Remote windows travel as a 64-bit count followed by the seven fields of each entry. A
 * failed read still returns a command, Close.
 */
#include "sharing-tabs/commands.h"

#include <fmt/format.h>

#include <type_traits>

namespace sharing_tabs {
namespace {

using C = TabCommand;

// Bytes that one encoded RemoteWindowInfo takes at least: two ids, three empty strings, the
// colour number and an absent URL.
constexpr size_t min_remote_window_info_size = 4 + 4 + 8 + 8 + 4 + 8 + 1;

// The wire index of each alternative of TabCommand::Value, in declaration order.
constexpr uint32_t wire_indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
// Keeps the table in step with the variant: adding an alternative without a wire index fails to
// compile. The twelfth alternative is written as 12, so wire index 11 is never written.
static_assert(std::size(wire_indices) == std::variant_size_v<TabCommand::Value>);

std::vector<RemoteWindowInfo> read_remote_windows(WireReader& reader) {
  // sequence_length gets 37, the least bytes one entry can take (4+4+8+8+4+8+1), as the
  // per-element size for the count it reads.
  uint64_t count = reader.sequence_length(min_remote_window_info_size);
  std::vector<RemoteWindowInfo> windows;
  windows.reserve(static_cast<size_t>(count));
  // Stops at the first failed entry, so a truncated input gives a shorter list with the reader
  // marked failed.
  for (uint64_t i = 0; i < count && !reader.failed(); ++i)
    windows.push_back(read_remote_window_info(reader));
  return windows;
}

// Index 11's payload is a value of a type without variants: reading it always fails, with the
// same error as any enum index that is out of range.
void read_reserved_payload(WireReader& reader) {
  reader.variant_index(0);
}

}  // namespace

// Maps the variant's position to its wire number through wire_indices; for example, position 11
// gives 12.
uint32_t wire_index(const TabCommand& command) {
  return wire_indices[command.value.index()];
}

// Field order here must match read_remote_window_info exactly, since nothing on the wire names the
// fields.
void write_remote_window_info(WireWriter& writer, const RemoteWindowInfo& value) {
  writer.u32(value.local_wid);
  writer.u32(value.remote_wid);
  writer.string(value.jid);
  writer.string(value.color);
  writer.i32(value.color_id);
  writer.string(value.user_name);
  writer.optional_string(value.browser_url);
}

RemoteWindowInfo read_remote_window_info(WireReader& reader) {
  RemoteWindowInfo info;
  info.local_wid = reader.u32();
  info.remote_wid = reader.u32();
  info.jid = reader.string();
  info.color = reader.string();
  info.color_id = reader.i32();
  info.user_name = reader.string();
  info.browser_url = reader.optional_string();
  return info;
}

// Strings go through debug_quoted and the optional URL through debug_optional_string; ids and
// color_id print as plain numbers.
std::string debug_string(const RemoteWindowInfo& value) {
  return fmt::format(
      "RemoteWindowInfo {{ local_wid: {}, remote_wid: {}, jid: {}, color: {}, color_id: {}, "
      "user_name: {}, browser_url: {} }}",
      value.local_wid, value.remote_wid, debug_quoted(value.jid), debug_quoted(value.color),
      value.color_id, debug_quoted(value.user_name), debug_optional_string(value.browser_url));
}

void write_tab_command(WireWriter& writer, const TabCommand& command) {
  writer.variant_index(wire_index(command));
  std::visit(
      [&](const auto& c) {
        using V = std::decay_t<decltype(c)>;
        // Hide and Close have no branch here, so they are written as their index alone.
        if constexpr (std::is_same_v<V, C::Show>) {
          writer.boolean(c.show_local_tabs);
          writer.boolean(c.show_remote_tabs);
          writer.boolean(c.enable_follow_mode);
        } else if constexpr (std::is_same_v<V, C::UserColor>) {
          writer.optional_string(c.color);
          writer.i32(c.color_id);
        } else if constexpr (std::is_same_v<V, C::SetSharedWindows> ||
                             std::is_same_v<V, C::SetShareableWindows> ||
                             std::is_same_v<V, C::SetRemoteWindowsInDrawMode> ||
                             std::is_same_v<V, C::SetRemoteWindowsInRemoteControlMode>) {
          writer.u32_sequence(c.wids);
        } else if constexpr (std::is_same_v<V, C::SetShareableWindowsJson>) {
          writer.string(c.json);
        } else if constexpr (std::is_same_v<V, C::SetRemoteWindows>) {
          // The count is written first and then each entry; the reader takes the count before it
          // reads any entry.
          writer.u64(c.windows.size());
          for (const auto& window : c.windows)
            write_remote_window_info(writer, window);
        } else if constexpr (std::is_same_v<V, C::SetSharedDisplays>) {
          write_show_on_displays(writer, c.displays);
        } else if constexpr (std::is_same_v<V, C::MousePosition>) {
          writer.f64(c.x);
          writer.f64(c.y);
        }
      },
      command.value);
}

TabCommand read_tab_command(WireReader& reader) {
  // Each case reads exactly the fields that the matching write branch wrote, in the same order.
  switch (reader.variant_index(TabCommand::variant_count)) {
    case 0: {
      C::Show show;
      show.show_local_tabs = reader.boolean();
      show.show_remote_tabs = reader.boolean();
      show.enable_follow_mode = reader.boolean();
      return {show};
    }
    case 1:
      return {C::Hide{}};
    case 2: {
      C::UserColor color;
      color.color = reader.optional_string();
      color.color_id = reader.i32();
      return {color};
    }
    case 3:
      return {C::SetSharedWindows{reader.u32_sequence()}};
    case 4:
      return {C::SetShareableWindows{reader.u32_sequence()}};
    case 5:
      return {C::SetShareableWindowsJson{reader.string()}};
    case 6:
      return {C::SetRemoteWindows{read_remote_windows(reader)}};
    case 7:
      return {C::SetRemoteWindowsInDrawMode{reader.u32_sequence()}};
    case 8:
      return {C::SetRemoteWindowsInRemoteControlMode{reader.u32_sequence()}};
    case 9:
      return {C::SetSharedDisplays{read_show_on_displays(reader)}};
    case 10: {
      C::MousePosition position;
      position.x = reader.f64();
      position.y = reader.f64();
      return {position};
    }
    // The Close returned here never stands for a real Close, because the reader has already
    // failed.
    case TabCommand::reserved_index:
      read_reserved_payload(reader);
      return {C::Close{}};
    // Close has no payload, which matches the write side.
    case 12:
      return {C::Close{}};
  }
  return {C::Close{}};  // only reached after an error, which the caller reports
}

std::string debug_string(const TabCommand& command) {
  return std::visit(
      [](const auto& c) -> std::string {
        using V = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<V, C::Show>) {
          return fmt::format(
              "Show {{ show_local_tabs: {}, show_remote_tabs: {}, enable_follow_mode: {} }}",
              c.show_local_tabs, c.show_remote_tabs, c.enable_follow_mode);
        } else if constexpr (std::is_same_v<V, C::Hide>) {
          return "Hide";
        } else if constexpr (std::is_same_v<V, C::UserColor>) {
          return fmt::format("UserColor {{ color: {}, color_id: {} }}",
                             debug_optional_string(c.color), c.color_id);
        } else if constexpr (std::is_same_v<V, C::SetSharedWindows>) {
          return "SetSharedWindows(" + debug_u32_list(c.wids) + ")";
        } else if constexpr (std::is_same_v<V, C::SetShareableWindows>) {
          return "SetShareableWindows(" + debug_u32_list(c.wids) + ")";
        } else if constexpr (std::is_same_v<V, C::SetShareableWindowsJson>) {
          return "SetShareableWindowsJson(" + debug_quoted(c.json) + ")";
        } else if constexpr (std::is_same_v<V, C::SetRemoteWindows>) {
          // Joins entries with ", "; an empty list prints as SetRemoteWindows([]).
          std::string list;
          for (const auto& window : c.windows)
            list += (list.empty() ? "" : ", ") + debug_string(window);
          return "SetRemoteWindows([" + list + "])";
        } else if constexpr (std::is_same_v<V, C::SetRemoteWindowsInDrawMode>) {
          return "SetRemoteWindowsInDrawMode(" + debug_u32_list(c.wids) + ")";
        } else if constexpr (std::is_same_v<V, C::SetRemoteWindowsInRemoteControlMode>) {
          return "SetRemoteWindowsInRemoteControlMode(" + debug_u32_list(c.wids) + ")";
        } else if constexpr (std::is_same_v<V, C::SetSharedDisplays>) {
          return "SetSharedDisplays(" + debug_string(c.displays) + ")";
        } else if constexpr (std::is_same_v<V, C::MousePosition>) {
          return fmt::format("MousePosition {{ x: {}, y: {} }}", debug_f64(c.x), debug_f64(c.y));
        } else {
          // The only alternative left after these branches is Close.
          return "Close";
        }
      },
      command.value);
}

}  // namespace sharing_tabs
