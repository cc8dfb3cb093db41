/*
 * Builds the data-less request that begins a deposit. The method id given to Prepare only picks
 * the letter; status and reply are judged against the same two kinds, and a missing byte fails.
 */
#include "machine-link/commands/cash-movement/nyukin.h"

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/records/method_names.h"

void CNyukin::Init(int32_t method_id) {
  const uint8_t letter = method_id == kMethodDiBeginDepositOutside ? 'T' : 'E';
  InitRequest(*this, letter, 0, ShortOrSeries710TimeOut());
  result = 0;
}

bool CNyukin::Prepare(int32_t method_id) {
  Init(method_id);
  return true;
}

bool CNyukin::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kEtb}, MissingByte::kFails);
}

bool CNyukin::CheckReply() {
  using namespace kinds;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, MissingByte::kFails);
}
