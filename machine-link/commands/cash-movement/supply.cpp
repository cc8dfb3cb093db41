/*
 * Builds the data-less 'S' request with a time-out that does not depend on the model, and lists
 * ACK alone as the reply kind.
 */
#include "machine-link/commands/cash-movement/supply.h"

#include "machine-link/commands/setting/command_kit.h"

void CSupply::Init() {
  InitRequest(*this, 'S', 0, 1500);
  result = 0;
}

bool CSupply::Prepare() {
  Init();
  return true;
}

bool CSupply::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kEtb}, MissingByte::kFails);
}

bool CSupply::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck}, MissingByte::kFails);
}
