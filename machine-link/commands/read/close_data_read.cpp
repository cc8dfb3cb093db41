/*
 * Requests the closing data for one hour of the day and judges the kinds that come back.
 */
#include "machine-link/commands/read/close_data_read.h"

#include "machine-link/commands/setting/command_kit.h"

void CCloseDataRead::Init() {
  InitRequest(*this, 'Y', 2, 1500);
  expected_length = 90;
}

bool CCloseDataRead::Prepare() {
  Init();
  if (hour_ < 0 || hour_ > 23) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // The hour goes out in hexadecimal nibbles: 23 is 0x17, sent as 1 and 7.
  PutNibbles(*this, 0, static_cast<uint32_t>(hour_), 2);
  return true;
}

bool CCloseDataRead::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc2, kDc3, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CCloseDataRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}
