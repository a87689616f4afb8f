/*
 * Turns the parent–overlay protocol messages into bytes and back with the wire writer and reader.
 * Each message is a variant index followed, only for the alternative that carries data, by that
 * alternative's own encoding. The index written is the std::variant position, so the order of
 * alternatives in the header is the wire order, and the switches in read_request and read_response
 * must use the same numbers. Decoding goes through decode_message with these readers; debug_string
 * gives a short name for logs.
 */
#include "sharing-tabs/tab_process_types.h"

#include <type_traits>

namespace sharing_tabs {
namespace {

// variant_index is given 3, the number of alternatives; index 0, Init, is handled by the default
// branch.
TabProcessRequest read_request(WireReader& reader) {
  switch (reader.variant_index(3)) {
    case 1:
      return {read_tab_command(reader)};
    case 2:
      return {TabProcessRequest::Exit{}};
    default:
      return {TabProcessRequest::Init{}};
  }
}

TabProcessResponse read_response(WireReader& reader) {
  switch (reader.variant_index(3)) {
    case 1:
      return {TabProcessResponse::Disconnected{}};
    case 2:
      return {read_from_tab_view(reader)};
    default:
      return {TabProcessResponse::Connected{}};
  }
}

}  // namespace

Bytes encode_request(const TabProcessRequest& request) {
  WireWriter writer;
  // Exit, for example, encodes as index 2 alone; a command writes index 1 followed by
  // write_tab_command's bytes.
  writer.variant_index(static_cast<uint32_t>(request.value.index()));
  if (const auto* command = std::get_if<TabCommand>(&request.value)) {
    write_tab_command(writer, *command);
  }
  return writer.take();
}

trellune_shared::Result<TabProcessRequest> decode_request(std::span<const uint8_t> bytes) {
  return decode_message<TabProcessRequest>(bytes, read_request);
}

std::string debug_string(const TabProcessRequest& request) {
  if (const auto* command = std::get_if<TabCommand>(&request.value)) {
    return "Command(" + debug_string(*command) + ")";
  }
  // Once Command is excluded, only Init and Exit remain.
  return std::holds_alternative<TabProcessRequest::Init>(request.value) ? "Init" : "Exit";
}

Bytes encode_response(const TabProcessResponse& response) {
  WireWriter writer;
  writer.variant_index(static_cast<uint32_t>(response.value.index()));
  // Only the user-input response has a payload; Connected is index 0 alone and Disconnected index
  // 1 alone.
  if (const auto* input = std::get_if<FromTabViewForTabOwner>(&response.value)) {
    write_from_tab_view(writer, *input);
  }
  return writer.take();
}

trellune_shared::Result<TabProcessResponse> decode_response(std::span<const uint8_t> bytes) {
  return decode_message<TabProcessResponse>(bytes, read_response);
}

std::string debug_string(const TabProcessResponse& response) {
  if (const auto* input = std::get_if<FromTabViewForTabOwner>(&response.value)) {
    return "UserInput(" + debug_string(*input) + ")";
  }
  return std::holds_alternative<TabProcessResponse::Connected>(response.value) ? "Connected"
                                                                               : "Disconnected";
}

}  // namespace sharing_tabs
