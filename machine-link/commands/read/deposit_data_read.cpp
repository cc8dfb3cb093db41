/*
 * Sends an 'A' request without data and judges the status and reply bytes against fixed lists,
 * where a missing byte fails. HasUnitState2 looks straight into the stored reply, so call it after
 * the exchange.
 */
#include "machine-link/commands/read/deposit_data_read.h"

#include "machine-link/commands/setting/command_kit.h"

void CDepositDataRead::Init() {
  InitRequest(*this, 'A', 0, 1500);
  expected_length = 39;
}

bool CDepositDataRead::Prepare() {
  Init();
  return true;
}

bool CDepositDataRead::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm}, MissingByte::kFails);
}

bool CDepositDataRead::CheckReply() {
  return JudgeKind(*this, reply_kind, {kinds::kDle}, MissingByte::kFails);
}

bool CDepositDataRead::HasUnitState2() const {
  const std::string_view data = ReplyData(*this);
  return ReplyNibble(data, 4) == 2 || ReplyNibble(data, 6) == 2;
}
