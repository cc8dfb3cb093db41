/*
 * Builds the data-less 'W' request with a fixed time-out; ETB is listed as a status kind but not
 * as a reply kind.
 */
#include "machine-link/commands/cash-movement/return.h"

#include "machine-link/commands/setting/command_kit.h"

void CReturn::Init() {
  InitRequest(*this, 'W', 0, 1500);
  result = 0;
}

bool CReturn::Prepare() {
  Init();
  return true;
}

bool CReturn::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kEtb}, MissingByte::kFails);
}

bool CReturn::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck}, MissingByte::kFails);
}
