// The protocol messages on inter-process channels: one encoded message per channel message.
#pragma once

#include "sharing-tabs/ipc_channel.h"
#include "sharing-tabs/tab_process_types.h"

namespace sharing_tabs {

// Each request travels as its encoded bytes with an empty descriptor list; decode rejects any
// message carrying descriptors before looking at the bytes, returning that error instead of a
// request.
template <>
struct IpcCodec<TabProcessRequest> {
  static Result<IpcMessage> encode(const TabProcessRequest& request) {
    return IpcMessage{encode_request(request), {}};
  }
  static Result<TabProcessRequest> decode(IpcMessage message) {
    if (auto ok = expect_no_fds(message); !ok) return ok.error();
    return decode_request(message.bytes);
  }
};

// Responses follow the same rule as requests: bytes only, and a message that carries descriptors
// is an error rather than a response.
template <>
struct IpcCodec<TabProcessResponse> {
  static Result<IpcMessage> encode(const TabProcessResponse& response) {
    return IpcMessage{encode_response(response), {}};
  }
  static Result<TabProcessResponse> decode(IpcMessage message) {
    if (auto ok = expect_no_fds(message); !ok) return ok.error();
    return decode_response(message.bytes);
  }
};

using RequestSender = IpcSender<TabProcessRequest>;
using RequestReceiver = IpcReceiver<TabProcessRequest>;
using ResponseSender = IpcSender<TabProcessResponse>;
using ResponseReceiver = IpcReceiver<TabProcessResponse>;

}  // namespace sharing_tabs
