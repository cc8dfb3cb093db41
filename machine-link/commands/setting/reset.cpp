/*
 * Prepares the reset and judges its answers. Init picks the wait and CheckReply decides whether
 * silence passes; both read the switches in this command's own settings, so those must be in place
 * before Prepare.
 */
#include "machine-link/commands/setting/reset.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"

void CReset::Init() {
  // The 710 series always takes its time; the others only when set to answer the reset.
  const MachineProfile profile = MachineProfile::Current();
  bool long_wait = true;
  if (!profile.Series710()) {
    long_wait = profile.CoinOnly() ? Switch51Bit1() : Switch51Bit1() && Switch23Bit2();
  }
  InitRequest(*this, '0', 0, long_wait ? 1500 : 100);
}

bool CReset::Prepare() {
  Init();
  return true;
}

// Outside the 710 series this is the exact opposite of the long wait in Init. A 710 machine is
// waited for at length, yet its silence can still pass.
bool CReset::SilenceAllowed() const {
  if (MachineProfile::Current().CoinOnly()) return !Switch51Bit1();
  return !Switch51Bit1() || !Switch23Bit2();
}

bool CReset::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CReset::CheckReply() {
  using namespace kinds;
  // Only a plain time-out counts as silence. No reply with another result, such as 205, is a
  // failure whatever the switches say.
  const bool silence_ok = reply_kind == kNone && GetOutcome() == OposResult::kNoHardware &&
                          SilenceAllowed();
  const MissingByte missing = silence_ok ? MissingByte::kAccepted : MissingByte::kFails;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, missing);
}
