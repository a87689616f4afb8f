// The two message types of the overlay protocol and their encoding: requests from the parent to
// the overlay process and responses back.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "sharing-tabs/commands.h"
#include "sharing-tabs/tab_window/messages.h"
#include "sharing-tabs/wire.h"
#include "trellune-shared/result.h"

namespace sharing_tabs {

// Parent to child. Wire order: Init, Command, Exit.
struct TabProcessRequest {
  struct Init {
    bool operator==(const Init&) const = default;
  };
  struct Exit {
    bool operator==(const Exit&) const = default;
  };

  std::variant<Init, TabCommand, Exit> value;
  bool operator==(const TabProcessRequest&) const = default;
};

// Child to parent. Wire order: Connected, Disconnected, UserInput.
struct TabProcessResponse {
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  struct Disconnected {
    bool operator==(const Disconnected&) const = default;
  };

  std::variant<Connected, Disconnected, FromTabViewForTabOwner> value;
  bool operator==(const TabProcessResponse&) const = default;
};

Bytes encode_request(const TabProcessRequest& request);
// One whole message; trailing bytes are an error.
trellune_shared::Result<TabProcessRequest> decode_request(std::span<const uint8_t> bytes);
std::string debug_string(const TabProcessRequest& request);

Bytes encode_response(const TabProcessResponse& response);
trellune_shared::Result<TabProcessResponse> decode_response(std::span<const uint8_t> bytes);
std::string debug_string(const TabProcessResponse& response);

}  // namespace sharing_tabs
