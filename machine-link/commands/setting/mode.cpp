/*
 * Builds the two-character mode request and judges the status before it and the reply after it; a
 * missing status byte passes, a missing reply does not.
 */
#include "machine-link/commands/setting/mode.h"

#include "machine-link/commands/setting/command_kit.h"

void CMode::Init() { InitRequest(*this, '6', 2, 1500); }

bool CMode::Prepare(int32_t mode) {
  Init();
  if (mode < 0 || mode > 0xFF) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // 0xA5 goes out as the characters ":5".
  PutNibbles(*this, 0, static_cast<uint32_t>(mode), 2);
  return true;
}

bool CMode::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kAccepted);
}

bool CMode::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kAck}, MissingByte::kFails);
}
