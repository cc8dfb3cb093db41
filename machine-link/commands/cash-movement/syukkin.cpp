/*
 * Prepares a dispense request by amount or by counts and judges the machine's answers. Each
 * Prepare method first runs its Init method, which clears the old result and counts, and then
 * applies its checks in order until one refuses; the request data is filled in last. The refusal
 * stays in result, so a false return can be explained by reading it. Machine model and the
 * command's settings copy decide the field widths, which therefore have to be in place before
 * preparing.
 */
#include "machine-link/commands/cash-movement/syukkin.h"

#include "machine-link/cash/cash_text.h"
#include "machine-link/commands/cash-movement/movement_kit.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr int64_t kMaxCoinVolume = 500;

// Bank-0 switch 50 bits 5-4 on models 1 and 6: 10 sends the amount as five digits.
bool FiveDigitAmountFrame(const CSSWInfo& settings) {
  // The mask 0x30 keeps bits 5 and 4, and 0x20 is the pattern 10.
  return MachineProfile::Current().CoinOnly() && (settings.Bank0Switch(50) & 0x30) == 0x20;
}

// The largest number the digits can show: width 3 gives 999, width 5 gives 99999.
int32_t MaxValue(int width) { return static_cast<int32_t>(Power(10, width) - 1); }

}  // namespace

int CSyukkin::AmountWidth() const {
  if (MachineProfile::Current().CoinOnly()) return 3;
  return settings.SixDigitAmount() != 0 ? 6 : 5;
}

int CSyukkin::CountWidth() const {
  if (MachineProfile::Current().CoinOnly()) return 3;
  return settings.ThreeDigitCounts() != 0 ? 3 : 2;
}

void CSyukkin::InitAmount(int32_t method_id) {
  const uint8_t letter = method_id == kMethodDiDispenseChangeOutside ? 'U' : '1';
  const int width = FiveDigitAmountFrame(settings) ? 5 : AmountWidth();
  InitRequest(*this, letter, static_cast<uint32_t>(width), ShortOrSeries710TimeOut());
  result = 0;
  counts_.Clear();
}

void CSyukkin::InitCounts(int32_t method_id) {
  const uint8_t letter = method_id == kMethodDiDispenseCashOutside ? 'V' : '5';
  // Ten fields of 2 or 3 digits make 20 or 30 data characters.
  const uint32_t length = static_cast<uint32_t>(10 * CountWidth());
  InitRequest(*this, letter, length, ShortOrSeries710TimeOut());
  result = 0;
  counts_.Clear();
}

bool CSyukkin::PrepareAmount(int32_t amount, std::string_view exit_list,
                             const CCashCounts& inventory, int32_t method_id) {
  InitAmount(method_id);
  // The limit comes from AmountWidth, not from the frame: a coin-only model that sends five digits
  // still refuses 1000, because its amounts stop at 999.
  if (amount < 0) SetOutcome(OposResult::kIllegal);
  else if (amount > MaxValue(AmountWidth())) SetOutcome(OposExtended::kOver);
  else if (!IsPayableByList(amount, exit_list)) SetOutcome(OposResult::kIllegal);
  if (result != 0) return false;
  const bool bills_out = settings.BillSideOutOfUse() != 0;
  const bool coins_out = settings.CoinSideOutOfUse() != 0;
  if (!IsCountEnough(amount, inventory, bills_out, coins_out) ||
      !CanPayAmount(amount, inventory, exit_list, bills_out, coins_out)) {
    SetOutcome(OposExtended::kOverDispense);
    return false;
  }
  // data_length is the width InitAmount chose, so 1230 in a five-digit frame goes out as 01230.
  IntToDigits(amount, reinterpret_cast<char*>(request + 4), static_cast<int>(data_length));
  return true;
}

bool CSyukkin::PrepareCounts(std::string_view text, std::string_view exit_list,
                             std::string_view currency_list, const CCashCounts& inventory,
                             int32_t method_id) {
  InitCounts(method_id);
  const bool with_bills = MachineProfile::Current().HasBillUnit();
  if (!ParseCountText(text, exit_list, currency_list, with_bills, counts_)) {
    SetOutcome(OposResult::kIllegal);
    return false;
  }
  const int width = CountWidth();
  SetOutcome(CheckCounts(counts_, inventory, CheckedDenominations(settings), MaxValue(width)));
  // Each later check runs only while result is 0; otherwise its own outcome would overwrite an
  // earlier refusal.
  if (result == 0) SetOutcome(CheckCoinVolume());
  if (result == 0 && !PutCountFields(*this, 0, counts_, width)) SetOutcome(OposExtended::kOver);
  return result == 0;
}

Outcome CSyukkin::CheckCoinVolume() const {
  // The coin path of models 0 to 4 holds only so many coins at once unless switch 15 says
  // otherwise; a 500-yen coin takes half again the room of the others.
  if (MachineProfile::Current().Series710() || settings.Switch15Flag() != 0) return {};
  // Index 4 is the 500-yen coin and the higher indexes are the smaller coins. 33 coins of 500 yen
  // make 495 and pass, 34 make 510 and are refused; of the other coins 50 pass and 51 do not.
  int64_t volume = 15 * int64_t{counts_.Get(4)};
  for (int i = 5; i < CCashCounts::kDenominations; ++i) volume += 10 * int64_t{counts_.Get(i)};
  return volume > kMaxCoinVolume ? Outcome(OposExtended::kOver) : Outcome();
}

bool CSyukkin::CheckStatus(int32_t kind) {
  using namespace kinds;
  return JudgeKind(*this, kind, {kAck, kDc4, kEtb}, MissingByte::kFails);
}

bool CSyukkin::CheckReply() {
  using namespace kinds;
  // Decided before judging, because it depends on the result the line run left behind as well as
  // on the switches.
  const MissingByte missing = SilentReplyAccepted(*this) ? MissingByte::kAccepted
                                                         : MissingByte::kFails;
  return JudgeKind(*this, reply_kind, {kAck, kDc4, kEtb}, missing);
}
