#pragma once
// The data characters of the machine's read replies, built from its state by the fixed
// layouts of the wire: nibble characters (0x30 + a value of 0 to 15, a byte as two of them,
// high nibble first) and zero-padded decimal digits. Positions are data characters counted
// from 0 after the two length characters. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/machine-simulator/machine_settings.h"
#include "tools/machine-simulator/machine_state.h"

namespace sim {

// 0x30 + (value & 0x0F).
char NibbleChar(int value);
// The low 4 × n bits of value as n nibble characters, most significant first.
std::string NibbleChars(uint32_t value, int n);
// value as width decimal digits, held to 0 .. 10^width - 1.
std::string DecimalDigits(int64_t value, int width);
// The value of characters that are all nibble characters (0x30..0x3F), or nothing.
std::optional<uint32_t> ParseNibbleChars(std::string_view text);
// The value of characters that are all decimal digits, or nothing.
std::optional<int64_t> ParseDecimal(std::string_view text);

// ';': 64 characters for a sub-code. Sub-codes 1 and 0x80 carry the detailed status; the
// others carry no field the host reads and come as '0' throughout.
std::string StatusReply(int sub_code, const MachineState& state, uint8_t status);
// '2': 74, 98, 118, 18 or 39 characters for layouts 1 to 5.
std::string InventoryReply(int layout, const MachineState& state);
// 'A': 39 characters: open flag, cancel nibble, the units' states, the ten deposit counts.
std::string DepositDataReply(const MachineState& state, bool deposit_open, bool bill_counting,
                             bool coin_counting);
// '<': 36 characters: the ten replenished counts in field order, then the two values.
std::string SupplyCountsReply(const MachineState& state);

}  // namespace sim
