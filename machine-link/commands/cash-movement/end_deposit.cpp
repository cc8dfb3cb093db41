/*
 * Builds the data-less 'F' request and judges its two answers: Init sets the result back to 0 for
 * each preparation, and a missing status or reply byte fails.
 */
#include "machine-link/commands/cash-movement/end_deposit.h"

#include "machine-link/commands/setting/command_kit.h"

void CEndDeposit::Init() {
  InitRequest(*this, 'F', 0, ShortOrSeries710TimeOut());
  result = 0;
}

bool CEndDeposit::Prepare() {
  Init();
  return true;
}

bool CEndDeposit::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kEm}, MissingByte::kFails);
}

bool CEndDeposit::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck, kDc3, kEtb}, MissingByte::kFails);
}
