/*
 * Parses a bank and a "number,value" text into a switch write and judges the machine's answers.
 * Prepare encodes only what ParseSwitch has stored, and the accessors later give the same parsed
 * values for the read-back. The model decides the letter, the number range and how the number is
 * written.
 */
#include "machine-link/commands/setting/ssw_set.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"
#include "machine-link/settings/ssw_info.h"

void CSSWSet::Init() {
  InitRequest(*this, MachineProfile::Current().Series710() ? '?' : ':', 6, 1500);
}

bool CSSWSet::Prepare(int32_t bank, std::string_view text) {
  Init();
  if (!ParseSwitch(bank, text)) return false;
  PutDigits(*this, 0, static_cast<uint32_t>(bank_), 2);
  // Two decimal digits cannot hold 100 to 200, so the 710 series gets the number as nibbles: 149
  // is 0x95 and goes out as "95".
  if (MachineProfile::Current().Series710()) {
    PutNibbles(*this, 2, static_cast<uint32_t>(number_), 2);
  } else {
    PutDigits(*this, 2, static_cast<uint32_t>(number_), 2);
  }
  PutNibbles(*this, 4, value_, 2);
  return true;
}

bool CSSWSet::ParseSwitch(int32_t bank, std::string_view text) {
  const MachineProfile profile = MachineProfile::Current();
  const bool series710 = profile.Series710();
  const size_t comma = text.find(',');
  // Without a comma this is the whole text; the check below then refuses it.
  const std::string_view number_text = text.substr(0, comma);
  const std::string_view value_text =
      comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  // Switches are numbered from 1, and a bank holds 200 of them: a number outside the bank
  // would make the read-back after the write fail on every poll.
  const int32_t max_number = series710 ? CSSWInfo::kSwitchCount : 99;
  int32_t number = 0;
  int32_t value = 0;
  // ReadWholeNumber accepts a minus sign, so the lower limits are needed as well as the upper
  // ones: "-5" fits in two characters but is no switch value.
  const bool ok = (bank == 0 || (bank == 1 && profile.HasBillUnit())) &&
                  comma != std::string_view::npos &&
                  number_text.size() <= (series710 ? 3u : 2u) &&
                  ReadWholeNumber(number_text, 10, &number) && number >= 1 &&
                  number <= max_number && value_text.size() <= 2 &&
                  ReadWholeNumber(value_text, 16, &value) && value >= 0 && value <= 0xFF;
  if (!ok) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // Stored only after every check has passed, so a refused text leaves the previously parsed
  // switch in place.
  bank_ = bank;
  number_ = number;
  value_ = static_cast<uint8_t>(value);
  return true;
}

bool CSSWSet::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kAccepted);
}

bool CSSWSet::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kAck}, MissingByte::kFails);
}
