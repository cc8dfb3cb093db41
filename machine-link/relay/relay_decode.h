#pragma once
// The reply decoders behind CRelayData. Each takes the data characters of one reply (the two
// length characters already removed) and writes the fields that reply carries into `fields`,
// which the caller passes as a scratch copy. A false return means the reply was too short for
// its layout; `fields` may then hold a partial decode and must be thrown away.
//
// Plain functions without state; any thread.

#include <cstdint>
#include <string_view>

#include "machine-link/relay/relay_fields.h"

namespace relay_decode {

// Data characters the status replies need (an inventory reply: InventoryReplyLength).
inline constexpr size_t kStatusLength = 64;

bool Status1(std::string_view data, RelayFields& fields);
bool Status80(std::string_view data, RelayFields& fields);
// A layout other than 1 to 5 stores nothing and succeeds.
bool Inventory(std::string_view data, int32_t layout, RelayFields& fields);
bool Packed(std::string_view data, RelayFields& fields);

// A packed value: the 12 (3 digits) or 18 (4 digits) payload bits of two or three characters,
// six bits each with the first character lowest, read as binary-coded decimal digits.
uint16_t PackedValue(std::string_view chars, int digits);

}  // namespace relay_decode
