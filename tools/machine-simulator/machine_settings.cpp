/*
 * Builds the settings of a chosen model and answers questions about them. ForModel fills the texts
 * and switches from a preset row; the queries work out their results afresh from those fields, so
 * a later SetSwitch shows at the next query. Models with and without a bill unit often read
 * different switches for the same question.
 */
#include "tools/machine-simulator/machine_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sim {
namespace {

constexpr std::array<std::string_view, kModelCount> kModelNames = {
    "BelmiVEK-90-E/QN-90",  "BelmiQN-520",     "BelmiVEK-520/QN-520", "BelmiVEK-520/QN-90",
    "BelmiVEK-90-E/QN-520", "BelmiVEK/QN-710", "BelmiQN-710"};

// Per model: identity text, identity flags (bit 0 relayed data, bit 1 buzzer), bank-1
// switches 13, 23 and 24, bank-0 switch 50.
struct Preset {
  const char* identity;
  uint8_t identity_flags;
  uint8_t bank1_13;
  uint8_t bank1_23;
  uint8_t bank1_24;
  uint8_t bank0_50;
};

// Bank-1 switch 23 bit 2 and bank-0 switch 51 bit 1 set: the machine answers its movement
// commands. Bank-1 switch 23 bit 7 picks layout 2; bank-1 switch 13 = 0x01 picks layout 3
// and fits the drawer; bank-1 switch 24 bits 0 and 1 give six-digit amounts and three-digit
// counts; bank-0 switch 50 bits 7-6 pick the coin layout.
constexpr std::array<Preset, kModelCount> kPresets = {{
    {"VEK-90-E", 0x02, 0x00, 0x04, 0x00, 0x00},
    {"QN-520", 0x00, 0x00, 0x00, 0x00, 0x00},
    {"VEK-520", 0x03, 0x00, 0x84, 0x03, 0x00},
    {"VEK-520", 0x02, 0x01, 0x04, 0x00, 0x00},
    {"VEK-90-E", 0x02, 0x00, 0x04, 0x01, 0x00},
    {"VEK-710", 0x02, 0x00, 0x84, 0x01, 0x00},
    {"QN-710", 0x00, 0x00, 0x00, 0x00, 0x40},
}};

// Pads with spaces and cuts at n, with no terminating zero: QN-520 in 16 bytes is six characters
// and ten spaces.
void CopyText(std::string_view text, uint8_t* out, size_t n) {
  std::memset(out, ' ', n);
  std::memcpy(out, text.data(), std::min(n, text.size()));
}

}  // namespace

std::string_view ModelName(int model) {
  if (model < 0 || model >= kModelCount) return {};
  return kModelNames[static_cast<size_t>(model)];
}

MachineSettings MachineSettings::ForModel(int model) {
  MachineSettings s;
  s.model = std::clamp(model, 0, kModelCount - 1);
  const Preset& p = kPresets[static_cast<size_t>(s.model)];
  CopyText(p.identity, s.identity.data(), 16);
  s.identity[16] = p.identity_flags;
  if (s.HasBillUnit()) {
    s.SetSwitch(1, 13, p.bank1_13);
    s.SetSwitch(1, 23, p.bank1_23);
    s.SetSwitch(1, 24, p.bank1_24);
  }
  s.SetSwitch(0, 50, p.bank0_50);
  s.SetSwitch(0, 51, 0x02);
  CopyText("SIM-0000000", s.information.data(), s.information.size());
  // Index 10 is the last zero of the text, so model 2 gives SIM-0000002; this works for one-digit
  // model numbers only.
  s.information[10] = static_cast<uint8_t>('0' + s.model);
  const std::string_view name = ModelName(s.model);
  CopyText(name, s.version.data(), 48);
  CopyText("01.00", s.version.data() + 48, 24);
  return s;
}

uint8_t MachineSettings::Switch(int bank, int number) const {
  // Switch numbers count from 1, so 51 is index 50. An unknown bank or number reads as 0, which
  // the queries below take as clear bits.
  if (!HasBank(bank) || number < 1 || number > kSwitchCount) return 0;
  return (bank == 0 ? bank0 : bank1)[static_cast<size_t>(number - 1)];
}

bool MachineSettings::SetSwitch(int bank, int number, uint8_t value) {
  if (!HasBank(bank) || number < 1 || number > kSwitchCount) return false;
  (bank == 0 ? bank0 : bank1)[static_cast<size_t>(number - 1)] = value;
  return true;
}

int MachineSettings::AmountDigits() const {
  // Bits 5-4 of switch 50 decide: 0x20 gives 2 and so five digits, while the other three values
  // give three digits.
  if (!HasBillUnit()) return ((Switch(0, 50) >> 4) & 0x03) == 0x02 ? 5 : 3;
  return (Switch(1, 24) & 0x01) != 0 ? 6 : 5;
}

int MachineSettings::CountDigits() const {
  if (!HasBillUnit()) return 3;
  return (Switch(1, 24) & 0x02) != 0 ? 3 : 2;
}

bool MachineSettings::ShortDispense() const {
  return !HasBillUnit() && ((Switch(0, 50) >> 4) & 0x03) == 0x01;
}

int MachineSettings::InventoryLayout() const {
  if (!HasBillUnit()) {
    const int bits = (Switch(0, 50) >> 6) & 0x03;
    // 0x00 gives layout 4, 0x40 gives 5, and 0x80 and 0xC0 both give 2.
    return bits == 0 ? 4 : bits == 1 ? 5 : 2;
  }
  // Bit 0 must be set and bits 3 and 4 clear: 0x01 passes, 0x09 does not. Tested first, so it wins
  // over bit 7 of switch 23.
  if ((Switch(1, 13) & 0x19) == 0x01) return 3;
  return (Switch(1, 23) & 0x80) != 0 ? 2 : 1;
}

bool MachineSettings::RelayIdentity() const {
  if (model != 2 || (identity[16] & 0x01) == 0) return false;
  const char* vek = "VEK-";
  for (int i = 0; i < 4; ++i) {
    if (std::toupper(identity[static_cast<size_t>(i)]) != vek[i]) return false;
  }
  return true;
}

bool MachineSettings::AnswersDispense() const {
  if (!HasBillUnit()) return (Switch(0, 51) & 0x02) != 0;
  return (Switch(1, 23) & 0x04) != 0;
}

bool MachineSettings::AnswersReset() const {
  if (!HasBillUnit()) return (Switch(0, 51) & 0x02) != 0;
  // Both switches are needed here, so clearing bit 1 of switch 51 stops reset answers while
  // dispense answers go on.
  return (Switch(1, 23) & 0x04) != 0 && (Switch(0, 51) & 0x02) != 0;
}

bool MachineSettings::CoinVolumeLimit() const {
  return !LargeCommandSet() && (Switch(0, 15) & 0x04) == 0;
}

DenominationMask MachineSettings::Denominations() const {
  DenominationMask has{};
  // Bit 7 is ignored. With a bill unit, code 3 drops entry 0 and keeps 1 and 2, code 9 drops 1 and
  // 2 and keeps 0, and code 0 drops only 2.
  const int code = Switch(1, 35) & 0x7F;
  const bool bills = HasBillUnit();
  has[0] = bills && !(code >= 3 && code <= 8);
  has[1] = bills && !(code == 2 || (code >= 6 && code <= 9));
  has[2] = bills && (code == 2 || code == 3 || code == 6 || code == 7);
  has[3] = bills;
  for (int i = kFirstCoin; i < kDenominationCount; ++i) has[static_cast<size_t>(i)] = true;
  return has;
}

}  // namespace sim
