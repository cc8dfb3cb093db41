#pragma once
// What the simulated machine is: its model, its two software-switch banks, its identity,
// information and version blocks, and what follows from them for the wire (amount and count
// widths, the short dispense frame, the inventory layout, relayed replies, whether movement
// commands are answered). Plain values, no lock.

#include <array>
#include <cstdint>
#include <string_view>

#include "tools/machine-simulator/cash_model.h"

namespace sim {

inline constexpr int kModelCount = 7;
inline constexpr int kSwitchCount = 200;

// The device name of each model number.
std::string_view ModelName(int model);

struct MachineSettings {
  int model = 0;
  // Switch n at index n - 1. Bank 1 (the bill unit's) stays zero on models 1 and 6.
  std::array<uint8_t, kSwitchCount> bank0{};
  std::array<uint8_t, kSwitchCount> bank1{};
  std::array<uint8_t, 20> identity{};     // memory at 0x0000
  std::array<uint8_t, 19> information{};  // memory at 0xFF00
  std::array<uint8_t, 72> version{};      // the version reply, two characters a byte

  // A model with a switch image that answers every movement command and uses: model 0 layout
  // 1 with five-digit amounts and the coin volume limit; model 1 coin layout 4; model 2 the
  // relayed replies, layout 2, six-digit amounts and three-digit counts; model 3 layout 3 with
  // a drawer; model 4 layout 1 with six-digit amounts; model 5 layout 2 with six-digit amounts;
  // model 6 coin layout 5.
  static MachineSettings ForModel(int model);

  // 0 for a number outside 1..200 or a bank the model does not have.
  uint8_t Switch(int bank, int number) const;
  // False (nothing stored) for a number outside 1..200 or a bank the model does not have.
  bool SetSwitch(int bank, int number, uint8_t value);

  bool HasBillUnit() const { return model != 1 && model != 6; }
  bool HasBank(int bank) const { return bank == 0 || (bank == 1 && HasBillUnit()); }
  // Models 5 and 6: switch write '?', switch numbers as nibbles, larger command set.
  bool LargeCommandSet() const { return model == 5 || model == 6; }

  // Data characters of the dispense-by-amount frame ('1', 'U').
  int AmountDigits() const;
  // Digits of each count of the dispense-by-counts frame ('5', 'V').
  int CountDigits() const;
  // Models 1 and 6 with bank-0 switch 50 bits 5-4 = 01: '1' comes as STX, three digits, ETX.
  bool ShortDispense() const;
  // 1, 2, 3 (bill unit) or 4, 5, 2 (coin unit on models 1 and 6).
  int InventoryLayout() const;
  // Model 2 whose identity begins "VEK-" with byte 16 bit 0: inventory and status come packed.
  bool RelayIdentity() const;
  // Whether the dispense and collect commands, and the reset, are answered at all.
  bool AnswersDispense() const;
  bool AnswersReset() const;
  // Bank-0 switch 15 bit 2 clear on models 0 to 4: a dispense by counts holds at most 500
  // units of coin volume.
  bool CoinVolumeLimit() const;
  // Which denominations the machine has, from its model and bill denomination code.
  DenominationMask Denominations() const;
};

}  // namespace sim
