/*
 * Decodes the machine's switch banks and its identity, information and version blocks from reply
 * text or raw bytes into one record, and works out settings from individual switches. Loading a
 * bank derives that bank's settings at once, but UpdateFlags must follow, because it combines
 * switches of both banks with the mode byte. Sizes and several rules depend on the current machine
 * model, so the model has to be set before a bank is loaded.
 */
#include "machine-link/settings/ssw_info.h"

#include <algorithm>

#include "machine-link/settings/machine_profile.h"

namespace {

// Models 0 to 4 keep their switches in three 32-byte memory blocks, of which the first 69 (bank
// 1) or 79 (bank 0) bytes are switches; the 710 series reads whole 200-switch banks.
constexpr size_t kBank1MemorySwitches = 69;
constexpr size_t kBank0MemorySwitches = 79;

bool Bit(uint8_t value, int bit) { return ((value >> bit) & 1) != 0; }

// Only the low four bits of each character count: "41" (0x34, 0x31) gives 0x41. Values above 9 are
// the characters ':' to '?', so 'A' would decode as 1, not 10.
uint8_t DecodeByte(char high, char low) {
  return static_cast<uint8_t>((static_cast<unsigned>(static_cast<uint8_t>(high)) << 4) |
                              (static_cast<uint8_t>(low) & 0x0F));
}

char UpperAscii(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

}  // namespace

uint8_t CSSWInfo::SwitchOf(const Bank& bank, int number) {
  if (number < 1 || number > kSwitchCount) return 0;
  return bank[static_cast<size_t>(number - 1)];
}

// Pairs the text does not reach are left at 0, so a short reply can never read past its end.
void CSSWInfo::DecodeText(std::string_view text, uint8_t* out, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    // A pair needs both characters: five characters fill two bytes and the odd fifth is dropped.
    out[k] = 2 * k + 1 < text.size() ? DecodeByte(text[2 * k], text[2 * k + 1]) : 0;
  }
}

void CSSWInfo::CopyImage(const uint8_t* image, size_t size, uint8_t* out, size_t count) {
  for (size_t k = 0; k < count; ++k) out[k] = (image != nullptr && k < size) ? image[k] : 0;
}

// Size 0 on a coin-only model makes the bank 1 setters leave the bank untouched; switches beyond
// the returned size likewise keep their old values.
size_t CSSWInfo::Bank1Size(const MachineProfile& profile) {
  if (profile.CoinOnly()) return 0;
  return profile.Bank1ByPages() ? kSwitchCount : kBank1MemorySwitches;
}

size_t CSSWInfo::Bank0Size(const MachineProfile& profile) {
  return profile.Bank0ByPages() ? kSwitchCount : kBank0MemorySwitches;
}

void CSSWInfo::SetBank1(std::string_view page_text) {
  DecodeText(page_text, bank1_.data(), Bank1Size(MachineProfile::Current()));
  DeriveBank1();
}

void CSSWInfo::SetBank0(std::string_view page_text) {
  DecodeText(page_text, bank0_.data(), Bank0Size(MachineProfile::Current()));
  DeriveBank0();
}

void CSSWInfo::SetBank1Bytes(const uint8_t* image, size_t size) {
  CopyImage(image, size, bank1_.data(), Bank1Size(MachineProfile::Current()));
  DeriveBank1();
}

void CSSWInfo::SetBank0Bytes(const uint8_t* image, size_t size) {
  CopyImage(image, size, bank0_.data(), Bank0Size(MachineProfile::Current()));
  DeriveBank0();
}

// Changes the one byte only; settings derived from it stay as they were until the bank is derived
// again, as Copy does.
bool CSSWInfo::SetSwitch(int bank, int number, std::string_view two_chars) {
  if (bank != 0 && bank != 1) return false;
  if (number < 1 || number > kSwitchCount) return false;
  if (two_chars.size() < 2) return false;
  if (bank == 1 && MachineProfile::Current().CoinOnly()) return false;
  Bank& target = bank == 1 ? bank1_ : bank0_;
  target[static_cast<size_t>(number - 1)] = DecodeByte(two_chars[0], two_chars[1]);
  return true;
}

void CSSWInfo::SetIdentity(std::string_view reply_chars) {
  DecodeText(reply_chars, identity_.data(), identity_.size());
  if (!MachineProfile::Current().ReadsIdentityBlock()) {
    buzzer_flag_ = 1;
  } else {
    // Byte 16 comes from characters 32 and 33, so a reply shorter than 34 characters leaves the
    // flag 0.
    buzzer_flag_ = (Bit(identity_[16], 1) && IdentityIsVek()) ? 1 : 0;
  }
}

void CSSWInfo::SetInformation(std::string_view reply_chars) {
  DecodeText(reply_chars, information_.data(), information_.size());
}

void CSSWInfo::SetVersion(std::string_view reply_chars) {
  ClearVersion();
  DecodeText(reply_chars, version_.data(), version_.size());
}

bool CSSWInfo::IdentityIsVek() const {
  static constexpr char kVek[] = "VEK-";
  for (size_t i = 0; i < 4; ++i) {
    if (UpperAscii(identity_[i]) != kVek[i]) return false;
  }
  return true;
}

void CSSWInfo::DeriveBank1() {
  const MachineProfile profile = MachineProfile::Current();
  if (profile.CoinOnly()) return;
  const uint8_t sw13 = Bank1Switch(13);
  const uint8_t sw24 = Bank1Switch(24);
  count_threshold_ = Bank1Switch(3);
  note2000_base_ = (profile.AlwaysHandles2000Note() || Bit(Bank1Switch(17), 0)) ? 1 : 0;
  // Bit 0 must be set with bits 3 and 4 clear: 0x07 passes the mask as 0x01 and gives layout 3,
  // while 0x09 leaves the choice to switch 23.
  if ((sw13 & 0x19) == 0x01) {
    bill_unit_layout_ = 3;
  } else {
    bill_unit_layout_ = Bit(Bank1Switch(23), 7) ? 2 : 1;
  }
  six_digit_amount_ = Bit(sw24, 0) ? 1 : 0;
  three_digit_counts_ = Bit(sw24, 1) ? 1 : 0;
  bill_denomination_code_ = Bank1Switch(35) & 0x7F;
  drawer_flag_ = Bit(sw13, 0) ? 1 : 0;
  extra_coin_flag_ = Bit(sw13, 3) ? 1 : 0;
}

void CSSWInfo::DeriveBank0() {
  for (int i = 0; i < kDepositThresholdCount; ++i) {
    deposit_thresholds_[static_cast<size_t>(i)] = Bank0Switch(7 + i);
  }
  switch15_flag_ = (MachineProfile::Current().Series710() || Bit(Bank0Switch(15), 2)) ? 1 : 0;
  // The top two bits choose the layout: 0x40 shifts down to 1 and gives 5, while 0x80 and 0xC0
  // both give 2.
  switch ((Bank0Switch(50) >> 6) & 0x03) {
    case 0: coin_unit_layout_ = 4; break;
    case 1: coin_unit_layout_ = 5; break;
    default: coin_unit_layout_ = 2; break;
  }
}

// Run this after the banks are derived and whenever mode_ changes; it reads the denomination code
// and 2000-note base that DeriveBank1 leaves.
void CSSWInfo::UpdateFlags() {
  const MachineProfile profile = MachineProfile::Current();
  UpdateDenominationFlags(profile);
  bill_side_out_of_use_ = Bit(mode_, 1) ? 1 : 0;
  coin_side_out_of_use_ = Bit(mode_, 0) ? 1 : 0;
  note2000_flag_ = note2000_base_ == 1 ? 1 : 0;
  UpdateRecheckMode(profile);
}

void CSSWInfo::UpdateDenominationFlags(const MachineProfile& profile) {
  const bool bills = profile.HasBillUnit();
  const int32_t code = bill_denomination_code_;
  // Code 2 keeps 10000, drops 5000 and adds 2000, so the first four flags are 1, 0, 1, 1; code 6
  // gives 0, 0, 1, 1.
  const bool no_10000 = code >= 3 && code <= 8;
  const bool no_5000 = code == 2 || (code >= 6 && code <= 9);
  const bool has_2000 = code == 2 || code == 3 || code == 6 || code == 7;
  denomination_flags_[0] = (bills && !no_10000) ? 1 : 0;
  denomination_flags_[1] = (bills && !no_5000) ? 1 : 0;
  denomination_flags_[2] = (bills && has_2000) ? 1 : 0;
  denomination_flags_[3] = bills ? 1 : 0;
  // The remaining flags are 1 on every model, with or without a bill unit.
  std::fill(denomination_flags_.begin() + 4, denomination_flags_.end(), 1);
}

void CSSWInfo::UpdateRecheckMode(const MachineProfile& profile) {
  // This switch wins over the others. Otherwise mode 0 needs switch 55 and a confirming switch
  // together, and either one missing gives 1.
  if (Bit(Bank0Switch(54), 1)) {
    deposit_recheck_mode_ = 2;
    return;
  }
  // Bank-1 switch 29 confirms only where the bill unit's switches come by pages.
  const bool confirm =
      Bit(Bank0Switch(149), 0) || (profile.Bank1ByPages() && Bit(Bank1Switch(29), 0));
  deposit_recheck_mode_ = (Bit(Bank0Switch(55), 0) && confirm) ? 0 : 1;
}

void CSSWInfo::Copy(const CSSWInfo& other) {
  // Start from an empty record so that nothing of an earlier copy (version, buzzer, remembered
  // status) survives into a command; `source` keeps a self-copy from reading cleared fields.
  const CSSWInfo source = other;
  *this = CSSWInfo{};
  bank1_ = source.bank1_;
  bank0_ = source.bank0_;
  identity_ = source.identity_;
  information_ = source.information_;
  mode_ = source.mode_;
  // UpdateFlags comes last because it uses what DeriveBank1 sets. The derivation follows the model
  // in force now, not the one at the time the source was loaded.
  DeriveBank1();
  DeriveBank0();
  UpdateFlags();
}

// The index is zero-based, so 0 is bank 0 switch 7. An index out of range returns 0, the same as a
// threshold of 0.
int32_t CSSWInfo::DepositThreshold(int i) const {
  if (i < 0 || i >= kDepositThresholdCount) return 0;
  return deposit_thresholds_[static_cast<size_t>(i)];
}

int32_t CSSWInfo::DenominationFlag(int index) const {
  if (index < 0 || index >= kDenominationCount) return 0;
  return denomination_flags_[static_cast<size_t>(index)];
}
