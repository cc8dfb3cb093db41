#pragma once
// Puts the relay request of the machine-data record into an inventory or status read, in
// place of the command's own request, while the record is in RelayMode.

#include "machine-link/commands/common.h"

// The relay letter and data characters, its time-out, any reply length and the relay mask.
void ApplyRelayRequest(CCommon& command);

// The command's stored reply as the decoders take it: the two length characters and the data
// characters they announce (never past the reply buffer).
std::string_view ReplyTextOf(const CCommon& command);
