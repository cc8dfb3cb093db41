/*
 * Builds a request that is the letter alone and judges the answers; ETB counts as success both as
 * status and as reply, while a missing byte fails in both.
 */
#include "machine-link/commands/setting/counter_clear.h"

#include "machine-link/commands/setting/command_kit.h"

void CCounterClear::Init() { InitRequest(*this, '6', 0, ShortOrSeries710TimeOut()); }

bool CCounterClear::Prepare() {
  Init();
  return true;
}

bool CCounterClear::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc3, kEtb, kCan}, MissingByte::kFails);
}

bool CCounterClear::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, MissingByte::kFails);
}
