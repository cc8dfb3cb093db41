/*
 * Builds the closing request from a mode and an amount given as text, and judges the status and
 * reply kinds.
 */
#include "machine-link/commands/read/close.h"

#include "machine-link/commands/setting/command_kit.h"

void CClose::Init() {
  InitRequest(*this, 'R', 12, 1500);
  expected_length = 88;
}

bool CClose::Prepare() {
  Init();
  int32_t amount = 0;
  // The limit of 99999999 keeps the amount within its eight digits.
  if (!ReadWholeNumber(amount_, 10, &amount) || amount < 0 || amount > 99999999 ||
      (mode_ != 0 && mode_ != 1)) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  PutNibbles(*this, 0, static_cast<uint32_t>(mode_), 2);
  PutDigits(*this, 2, static_cast<uint32_t>(amount), 8);
  // Data starts at request[4]; mode 1 with amount "1500" gives 01, 00001500, 00.
  request[4 + 10] = '0';
  request[4 + 11] = '0';
  return true;
}

bool CClose::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kFails);
}

bool CClose::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}
