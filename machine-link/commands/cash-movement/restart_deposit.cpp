/*
 * Sets up the data-less 'H' request and judges its answers; DC3, which the stop and end commands
 * list as a reply kind, is not listed here.
 */
#include "machine-link/commands/cash-movement/restart_deposit.h"

#include "machine-link/commands/setting/command_kit.h"

void CRestartDeposit::Init() {
  InitRequest(*this, 'H', 0, ShortOrSeries710TimeOut());
  result = 0;
}

bool CRestartDeposit::Prepare() {
  Init();
  return true;
}

bool CRestartDeposit::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kEm}, MissingByte::kFails);
}

bool CRestartDeposit::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, MissingByte::kFails);
}
