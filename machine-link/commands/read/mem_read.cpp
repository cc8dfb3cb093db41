/*
 * Asks for a 32-byte memory block by address and picks single bytes out of the reply. Unlike the
 * reply check, the status check accepts a missing byte.
 */
#include "machine-link/commands/read/mem_read.h"

#include "machine-link/commands/setting/command_kit.h"

void CMemRead::Init() {
  InitRequest(*this, '4', 4, 1500);
  expected_length = 2 * kBlockBytes;
}

bool CMemRead::Prepare(int32_t address) {
  Init();
  if (address < 0 || address > 0xFFFF) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  PutNibbles(*this, 0, static_cast<uint32_t>(address), 4);
  return true;
}

bool CMemRead::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm},
                   MissingByte::kAccepted);
}

bool CMemRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

int32_t CMemRead::MemoryByte(int index) const {
  if (index < 0 || index >= kBlockBytes) return -1;
  // Two characters make a byte, so index 31 starts at character 62 of the 64.
  return ReplyByte(ReplyData(*this), 2 * static_cast<size_t>(index));
}
