/*
 * Replaces a command's own request with the one CRelayData builds, and gives a stored reply as
 * text for the decoders.
 */
#include "machine-link/commands/read/relay_request.h"

#include <cstring>

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/relay/relay_data.h"

void ApplyRelayRequest(CCommon& command) {
  const RelayRequest relay = CRelayData::Instance().BuildRequest();
  InitRequest(command, static_cast<uint8_t>(relay.letter),
              static_cast<uint32_t>(relay.data.size()), relay.timeout_ms);
  std::memcpy(command.request + 4, relay.data.data(), relay.data.size());
  // Set after InitRequest, which puts in its own length and mask.
  command.expected_length = relay.expected_length;
  command.mask = relay.mask;
}

std::string_view ReplyTextOf(const CCommon& command) {
  const std::string_view data = ReplyData(command);
  return {reinterpret_cast<const char*>(command.reply), 2 + data.size()};
}
