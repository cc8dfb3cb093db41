#pragma once
// CSSWInfo: what the driver knows about the attached machine's configuration. It holds the two
// banks of software switches (bank 1 for the bill unit, bank 0 for the main and coin unit), the
// identity, information and version blocks read from the machine, the machine's mode byte, and
// the values derived from them that decide command variants, data widths, which denominations
// exist and how deposit failures are re-checked.
//
// A switch is addressed by bank (0 or 1) and number (1 to 200). Bank 1 exists only on models
// with a bill unit; on models 1 and 6 it is never stored and stays zero.
//
// A plain value with no lock of its own. The service object's one record is shared by its
// threads only inside SharedSettings (shared_settings.h), which takes whole copies of it under
// its lock; each command object carries its own copy by value, taken with Copy() just before the
// command is prepared. Every operation asks the machine profile in force (machine_profile.h).
//
// Texts are machine reply characters: each byte comes from two nibble characters, the first
// giving the high four bits and the second the low four bits ('0'..'?' for 0..15).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine-link/settings/machine_profile.h"

class CSSWInfo {
 public:
  static constexpr int kSwitchCount = 200;
  static constexpr size_t kIdentitySize = 20;
  static constexpr size_t kInformationSize = 19;
  static constexpr size_t kVersionSize = 72;
  static constexpr int kDepositThresholdCount = 6;
  static constexpr int kDenominationCount = 10;

  // Everything zero, the three remembered status values included.
  CSSWInfo() = default;

  // Decodes the bank-1 page text of the current model and derives the bank-1 values.
  // Models 0, 2, 3, 4: switches 1 to 69 from the first 138 characters (three memory replies of
  // 64 characters joined in address order). Model 5: switches 1 to 200 from 400 characters (page
  // 0 then page 1). Models 1 and 6 have no bank 1: the text is ignored. A short text leaves the
  // switches it does not reach at 0.
  void SetBank1(std::string_view page_text);
  // The same for bank 0: models 0 to 4 switches 1 to 79 from 158 characters, models 5 and 6
  // switches 1 to 200 from 400 characters; then derives the bank-0 values.
  void SetBank0(std::string_view page_text);
  // Bank images given as bytes (switch n at index n - 1, as many as the model's bank holds);
  // bytes beyond the image read as 0. Used for the built-in image of no-device mode.
  void SetBank1Bytes(const uint8_t* image, size_t size);
  void SetBank0Bytes(const uint8_t* image, size_t size);

  // Stores one switch from two nibble characters (the re-read after a switch write or a
  // deposit-mode change). Derives nothing: the caller derives both banks afterwards. False, and
  // nothing stored, for a bank other than 0 or 1, a number outside 1 to 200, fewer than two
  // characters, or bank 1 on a model without a bill unit.
  bool SetSwitch(int bank, int number, std::string_view two_chars);
  void SetMode(uint8_t mode) { mode_ = mode; }

  // Identity block: 20 bytes from the first 40 characters of the memory reply at address 0.
  // Also sets the buzzer flag: 1 on models 5 and 6, otherwise 1 when byte 16 bit 1 is set and
  // the identity text begins with "VEK-" in any letter case.
  void SetIdentity(std::string_view reply_chars);
  // Information block: 19 bytes from the first 38 characters of the memory reply at 0xFF00.
  void SetInformation(std::string_view reply_chars);
  // Version block: cleared, then 72 bytes from the first 144 characters of the version reply.
  void SetVersion(std::string_view reply_chars);
  void ClearVersion() { version_.fill(0); }

  // Recompute the derived values of one bank (DeriveBank1 does nothing on models 1 and 6).
  void DeriveBank1();
  void DeriveBank0();
  // Recomputes the denomination flags, both out-of-use flags, the 2000-note flag and the
  // deposit re-check mode.
  void UpdateFlags();

  // The copy a command object carries: both banks, the identity and information blocks and the
  // mode byte are taken from `other`, then both banks are derived again and UpdateFlags runs.
  // The version block, the buzzer flag and the remembered status values are left unset (0).
  void Copy(const CSSWInfo& other);

  // Switch n (1 to 200) of a bank; 0 for a number outside that range.
  uint8_t Bank1Switch(int number) const { return SwitchOf(bank1_, number); }
  uint8_t Bank0Switch(int number) const { return SwitchOf(bank0_, number); }
  const std::array<uint8_t, kSwitchCount>& Bank1() const { return bank1_; }
  const std::array<uint8_t, kSwitchCount>& Bank0() const { return bank0_; }
  const std::array<uint8_t, kIdentitySize>& Identity() const { return identity_; }
  const std::array<uint8_t, kInformationSize>& Information() const { return information_; }
  const std::array<uint8_t, kVersionSize>& Version() const { return version_; }
  uint8_t Mode() const { return mode_; }

  // The identity text begins with "VEK-" (any letter case): the bill unit sits behind the coin
  // unit and is reached through it.
  bool IdentityIsVek() const;
  // Identity byte 16 bit 0: the machine can relay the bill unit's data.
  bool IdentityHasRelay() const { return (identity_[16] & 0x01) != 0; }

  // Derived from bank 1.
  int32_t CountThreshold() const { return count_threshold_; }
  int32_t Note2000Base() const { return note2000_base_; }
  int32_t BillUnitLayout() const { return bill_unit_layout_; }
  int32_t SixDigitAmount() const { return six_digit_amount_; }
  int32_t ThreeDigitCounts() const { return three_digit_counts_; }
  int32_t BillDenominationCode() const { return bill_denomination_code_; }
  int32_t DrawerFlag() const { return drawer_flag_; }
  int32_t ExtraCoinFlag() const { return extra_coin_flag_; }
  int32_t BuzzerFlag() const { return buzzer_flag_; }

  // Derived from bank 0. DepositThreshold(i) is bank-0 switch 7 + i, i from 0 to 5 (0 outside).
  int32_t DepositThreshold(int i) const;
  int32_t Switch15Flag() const { return switch15_flag_; }
  int32_t CoinUnitLayout() const { return coin_unit_layout_; }

  // Set by UpdateFlags. DenominationFlag takes the cash-count index order: 0 = 10000 yen,
  // 1 = 5000, 2 = 2000, 3 = 1000, 4 = 500 ... 9 = 1 yen; 0 for an index outside 0 to 9.
  int32_t BillSideOutOfUse() const { return bill_side_out_of_use_; }
  int32_t CoinSideOutOfUse() const { return coin_side_out_of_use_; }
  int32_t Note2000Flag() const { return note2000_flag_; }
  int32_t DenominationFlag(int index) const;
  int32_t DepositRecheckMode() const { return deposit_recheck_mode_; }

  // Status values the status evaluation remembers between polls.
  int32_t LastJamState() const { return last_jam_state_; }
  int32_t LastDeviceStatus() const { return last_device_status_; }
  int32_t LastFullStatus() const { return last_full_status_; }
  void SetLastJamState(int32_t v) { last_jam_state_ = v; }
  void SetLastDeviceStatus(int32_t v) { last_device_status_ = v; }
  void SetLastFullStatus(int32_t v) { last_full_status_ = v; }

 private:
  using Bank = std::array<uint8_t, kSwitchCount>;
  static uint8_t SwitchOf(const Bank& bank, int number);
  static void DecodeText(std::string_view text, uint8_t* out, size_t count);
  static void CopyImage(const uint8_t* image, size_t size, uint8_t* out, size_t count);
  static size_t Bank1Size(const MachineProfile& profile);
  static size_t Bank0Size(const MachineProfile& profile);
  void UpdateDenominationFlags(const MachineProfile& profile);
  void UpdateRecheckMode(const MachineProfile& profile);

  Bank bank1_{};
  std::array<uint8_t, kIdentitySize> identity_{};
  std::array<uint8_t, kVersionSize> version_{};
  int32_t count_threshold_ = 0;
  int32_t note2000_base_ = 0;
  int32_t bill_unit_layout_ = 0;
  int32_t six_digit_amount_ = 0;
  int32_t three_digit_counts_ = 0;
  int32_t bill_denomination_code_ = 0;
  int32_t drawer_flag_ = 0;
  int32_t buzzer_flag_ = 0;
  int32_t extra_coin_flag_ = 0;
  Bank bank0_{};
  std::array<uint8_t, kInformationSize> information_{};
  std::array<int32_t, kDepositThresholdCount> deposit_thresholds_{};
  int32_t switch15_flag_ = 0;
  int32_t coin_unit_layout_ = 0;
  uint8_t mode_ = 0;
  int32_t bill_side_out_of_use_ = 0;
  int32_t coin_side_out_of_use_ = 0;
  int32_t note2000_flag_ = 0;
  std::array<int32_t, kDenominationCount> denomination_flags_{};
  int32_t last_jam_state_ = 0;
  int32_t last_device_status_ = 0;
  int32_t last_full_status_ = 0;
  int32_t deposit_recheck_mode_ = 0;
};
