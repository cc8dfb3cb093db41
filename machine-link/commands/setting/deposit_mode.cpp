/*
 * Builds the mode request from a checked 16-bit word and reads the answer from the stored reply,
 * so the two readers make sense only after CheckReply has passed.
 */
#include "machine-link/commands/setting/deposit_mode.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"

void CDepositMode::Init() {
  InitRequest(*this, 'I', 4, ShortOrSeries710TimeOut());
  // Must follow InitRequest, which sets the length to 255.
  expected_length = 4;
}

bool CDepositMode::Prepare(int32_t word) {
  Init();
  const bool valid = (word >= 0 && word <= 0xFF) || word == 0x0100 || word == 0x0101 ||
                     (word == 0x0102 && MachineProfile::Current().Series710());
  if (!valid) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  // The word 0x0102 is sent as "0102".
  PutNibbles(*this, 0, static_cast<uint32_t>(word), 4);
  return true;
}

bool CDepositMode::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kMapped);
}

bool CDepositMode::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

std::string_view CDepositMode::ReplyChars() const { return ReplyData(*this).substr(0, 4); }

bool CDepositMode::AsksSwitchReread() const {
  const std::string_view data = ReplyData(*this);
  // The size test keeps a one-character or empty reply from being read past its end.
  return data.size() >= 2 && data[1] == '1';
}
