#include "machine-link/commands/setting/reset.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_globals.h"

void CReset::Init() {
  const int32_t model = ModelType.load();
  bool long_wait = true;
  if (model == 1) {
    long_wait = Switch51Bit1();
  } else if (model != 5 && model != 6) {
    long_wait = Switch51Bit1() && Switch23Bit2();
  }
  InitRequest(*this, '0', 0, long_wait ? 1500 : 100);
}

bool CReset::Prepare() {
  Init();
  return true;
}

bool CReset::SilenceAllowed() const {
  if (IsCoinOnlyModel(ModelType.load())) return !Switch51Bit1();
  return !Switch51Bit1() || !Switch23Bit2();
}

bool CReset::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CReset::CheckReply() {
  using namespace kinds;
  const bool silence_ok = reply_kind == kNone && result == 107 && SilenceAllowed();
  const MissingByte missing = silence_ok ? MissingByte::kAccepted : MissingByte::kFails;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, missing);
}
