/*
 * Builds the request to clear one memory area and judges the answers to it.
 */
#include "machine-link/commands/setting/mem_clear.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"

void CMemClear::Init() { InitRequest(*this, '3', 2, 1500); }

bool CMemClear::Prepare(int32_t area) {
  Init();
  // The upper limit depends on the current model, so the same area can pass on one machine and be
  // refused on another; area 0 is refused everywhere.
  const int32_t highest = MachineProfile::Current().CoinOnly() ? 1 : 0xFF;
  if (area < 1 || area > highest) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  PutNibbles(*this, 0, static_cast<uint32_t>(area), 2);
  return true;
}

bool CMemClear::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kFails);
}

bool CMemClear::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kAck}, MissingByte::kFails);
}
