/*
 * Builds the lock request and judges its reply.
 */
#include "machine-link/commands/setting/child_lock.h"

#include "machine-link/commands/setting/command_kit.h"

void CChildLock::Init() { InitRequest(*this, 'L', 2, ShortOrSeries710TimeOut()); }

bool CChildLock::Prepare(int32_t on) {
  Init();
  // Checked before any data is written, because NibbleChar keeps only four bits and would turn 16
  // into '0'.
  if (on != 0 && on != 1) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  request[4] = NibbleChar(static_cast<uint32_t>(on));
  request[5] = '0';
  return true;
}

bool CChildLock::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kAck}, MissingByte::kFails);
}
