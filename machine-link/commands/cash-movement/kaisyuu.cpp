/*
 * Builds the '8' request from an amount, a count text or a mode word, then judges the status and
 * the reply. Both dispense preparations fill counts_ and end in PutDispenseData, while
 * PrepareCollect writes the codes itself and leaves counts_ cleared. Each preparation starts with
 * Init; when one returns false, no request is to be sent.
 */
#include "machine-link/commands/cash-movement/kaisyuu.h"

#include "machine-link/cash/cash_text.h"
#include "machine-link/commands/cash-movement/movement_kit.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr uint32_t kDataLength = 32;
constexpr int kCountWidth = 3;
constexpr int32_t kMaxCount = 999;
constexpr size_t kCountsOffset = 2;

bool CoinCodeAllowed(uint32_t code) {
  if (code == 10) return MachineProfile::Current().CollectsCoinCode10();
  return code <= 8;
}

}  // namespace

void CKaisyuu::Init() {
  InitRequest(*this, '8', kDataLength, ShortOrSeries710TimeOut());
  result = 0;
  counts_.Clear();
}

bool CKaisyuu::PrepareDispenseChange(int32_t amount, const CCashCounts& inventory,
                                     std::string_view exit_list, int32_t method_id) {
  Init();
  // The list test comes before the inventory is looked at, so an amount the list cannot make up
  // gives 106 and not 201.
  if (amount < 0 || !IsPayableByList(amount, exit_list)) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  if (!CalcChange(amount, inventory, counts_, exit_list, settings.BillSideOutOfUse() != 0,
                  settings.CoinSideOutOfUse() != 0)) {
    SetOutcome(OposExtended::kOverDispense);
    return false;
  }
  return PutDispenseData(method_id, kMethodDispenseChange);
}

bool CKaisyuu::PrepareDispenseCash(std::string_view text, std::string_view exit_list,
                                   std::string_view currency_list, const CCashCounts& inventory,
                                   int32_t method_id) {
  Init();
  const bool with_bills = !MachineProfile::Current().CoinOnly710();
  if (!ParseCountText(text, exit_list, currency_list, with_bills, counts_)) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  SetOutcome(CheckCounts(counts_, inventory, CheckedDenominations(settings), kMaxCount));
  if (result != 0) return false;
  return PutDispenseData(method_id, kMethodDispenseCash);
}

bool CKaisyuu::PutDispenseData(int32_t method_id, int32_t nothing_to_send_id) {
  const bool bills = !counts_.IsZero(CCashCounts::kBillsOnly);
  const bool coins = !counts_.IsZero(CCashCounts::kCoinsOnly);
  // Only the method id passed in as nothing_to_send_id ends an empty movement here; under another
  // id the request is built with both codes '0' and ten zero counts.
  if (!bills && !coins && method_id == nothing_to_send_id) {
    result = 0;
    return false;
  }
  request[4] = bills ? '6' : '0';
  request[5] = coins ? '9' : '0';
  if (!PutCountFields(*this, kCountsOffset, counts_, kCountWidth)) {
    SetOutcome(OposExtended::kOver);
    return false;
  }
  return true;
}

bool CKaisyuu::PrepareCollect(int32_t mode_word) {
  Init();
  // Unsigned, so that the shift brings no sign bits into the coin code: 0x00030002 gives coin code
  // 3 and bill code 2, sent as '3' and '2'.
  const uint32_t word = static_cast<uint32_t>(mode_word);
  const uint32_t bill_code = word & 0xFFFF;
  const uint32_t coin_code = word >> 16;
  if (word == 0 || !CoinCodeAllowed(coin_code) || bill_code > 8 || bill_code == 6) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  request[4] = static_cast<uint8_t>(0x30 + bill_code);
  // Code 10 becomes ':' (0x3A), the character after '9', not a letter.
  request[5] = static_cast<uint8_t>(0x30 + coin_code);
  for (size_t i = kCountsOffset; i < kDataLength; ++i) request[4 + i] = '0';
  return true;
}

bool CKaisyuu::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kEtb}, MissingByte::kFails);
}

bool CKaisyuu::CheckReply() {
  using namespace kinds;
  // The outcome left by the exchange is read before JudgeKind runs, because it decides how
  // JudgeKind is to treat a missing reply byte.
  const MissingByte missing = SilentReplyAccepted(*this) ? MissingByte::kAccepted
                                                         : MissingByte::kFails;
  return JudgeKind(*this, reply_kind, {kAck, kEtb}, missing);
}
