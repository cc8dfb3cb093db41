/*
 * Builds the data-less 'G' request with the result set back to 0, and passes the listed status and
 * reply kinds to JudgeKind, where a missing byte fails.
 */
#include "machine-link/commands/cash-movement/keisuuteishi.h"

#include "machine-link/commands/setting/command_kit.h"

void CKeisuuteishi::Init() {
  InitRequest(*this, 'G', 0, ShortOrSeries710TimeOut());
  result = 0;
}

bool CKeisuuteishi::Prepare() {
  Init();
  return true;
}

bool CKeisuuteishi::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kEm}, MissingByte::kFails);
}

bool CKeisuuteishi::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck, kDc3, kEtb}, MissingByte::kFails);
}
