// The cash-movement commands: dispense, collect, the deposit session, cash return and
// replenishment, with the supply-count read.

#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/reply_layouts.h"

namespace sim {
namespace {

// The handlers check the form of a frame before the machine's status, so a malformed frame is
// answered with NAK even while the machine is busy, and BEL means a well-formed command that
// cannot be carried out now.
const Reply kNakReply = Reply::Byte(kNak);
const Reply kRefused = Reply::Byte(kBel);

// The ten count fields of '5', '8' and '<' (in field order), width digits each, into record
// order. Nothing when a field is not all digits.
std::optional<Counts> ParseCountFields(std::string_view text, int width) {
  Counts counts{};
  for (size_t i = 0; i < kFieldOrder.size(); ++i) {
    // Callers check the length first, since substr throws when a field starts past the end of the
    // text. With width 3, "002001..." puts 2 at record index 2 (2000 yen) and 1 at index 0 (10000
    // yen).
    const auto value = ParseDecimal(text.substr(i * width, static_cast<size_t>(width)));
    if (!value) return std::nullopt;
    counts[static_cast<size_t>(kFieldOrder[i])] = static_cast<int>(*value);
  }
  return counts;
}

// Whether counts ask only for denominations the machine has.
bool OnlyPresent(const Counts& counts, const DenominationMask& present) {
  for (int i = 0; i < kDenominationCount; ++i) {
    if (counts[static_cast<size_t>(i)] != 0 && !present[static_cast<size_t>(i)]) return false;
  }
  return true;
}

// The coin volume a dispense by counts may fill: 15 for a 500-yen coin, 10 for the others.
int CoinVolume(const Counts& c) { return 15 * c[4] + 10 * (c[5] + c[6] + c[7] + c[8] + c[9]); }

}  // namespace

// Common end of dispense and collect; callers have already checked that the stores cover counts.
// The cash leaves the inventory at once, not as the statuses are polled. The movement starts even
// when the settings make the command itself go unanswered, so the next ENQ still shows it running.
Reply CashMachine::Dispensed(const Counts& counts, MovementKind kind) {
  state_.inventory = Less(state_.inventory, counts);
  StartMovement(kind);
  return settings_.AnswersDispense() ? Reply::Byte(kAck) : Reply::Silent();
}

Reply CashMachine::OnDispenseAmount(const Request& r) {
  // The short frame has a fixed width of 3 digits; otherwise the switches decide the width, and a
  // frame of any other length is a NAK.
  const size_t width = r.short_form ? 3 : static_cast<size_t>(settings_.AmountDigits());
  const auto amount = ParseDecimal(r.data);
  if (r.data.size() != width || !amount) return kNakReply;
  if (!Accepts({kAck, kDc4, kEtb})) return kRefused;
  DenominationMask usable = settings_.Denominations();
  for (int i = 0; i < kDenominationCount; ++i) {
    const bool bill = i < kFirstCoin;
    // Mode bit 0x02 takes the bills out of the payment and bit 0x01 the coins. With both set
    // nothing is usable, and any amount above 0 is refused.
    if ((bill && (state_.mode & 0x02)) || (!bill && (state_.mode & 0x01))) usable[i] = false;
  }
  Counts paid{};
  if (!PayAmount(*amount, state_.inventory, usable, &paid)) return kRefused;
  return Dispensed(paid, MovementKind::kDispense);
}

Reply CashMachine::OnDispenseCounts(const Request& r) {
  const int width = settings_.CountDigits();
  if (r.data.size() != static_cast<size_t>(10 * width)) return kNakReply;
  const auto counts = ParseCountFields(r.data, width);
  if (!counts) return kNakReply;
  if (!Accepts({kAck, kDc4, kEtb})) return kRefused;
  // The three checks run before anything is changed, so a refused dispense leaves the inventory
  // and the status as they were.
  if (!OnlyPresent(*counts, settings_.Denominations())) return kRefused;
  if (!Covers(state_.inventory, *counts)) return kRefused;
  // The limit itself is still allowed: 30 coins of 500 yen and 5 others make 450 + 50 = 500 and
  // pass, one more 10-yen coin makes 510 and is refused.
  if (settings_.CoinVolumeLimit() && CoinVolume(*counts) > 500) return kRefused;
  return Dispensed(*counts, MovementKind::kDispense);
}

// Bill code 6 and coin code 9 take the counts given; the other non-zero codes empty that
// side's stores.
Reply CashMachine::OnCollect(const Request& r) {
  // Two code characters and ten count fields of three digits: 2 + 10 * 3 = 32.
  if (r.data.size() != 32) return kNakReply;
  const auto codes = ParseNibbleChars(r.data.substr(0, 2));
  const auto counts = ParseCountFields(std::string_view(r.data).substr(2), 3);
  if (!codes || !counts) return kNakReply;
  const int bill_code = static_cast<int>(*codes >> 4);
  const int coin_code = static_cast<int>(*codes & 0x0F);
  // Coin code 10 exists only on model 2 or with the large command set; elsewhere 9 is the highest.
  const bool coin_ten = settings_.model == 2 || settings_.LargeCommandSet();
  if (bill_code > 8 || coin_code > (coin_ten ? 10 : 9)) return kNakReply;
  if (!Accepts({kAck, kEtb})) return kRefused;
  if ((bill_code != 0 && !settings_.HasBillUnit()) || (bill_code == 0 && coin_code == 0)) {
    return kRefused;
  }
  Counts take{};
  for (int i = 0; i < kDenominationCount; ++i) {
    const bool bill = i < kFirstCoin;
    const int code = bill ? bill_code : coin_code;
    const int by_counts = bill ? 6 : 9;
    // Each side follows its own code. Bill code 6 with coin code 1 takes the bills from the count
    // fields and every coin in the stores, ignoring the coin fields; code 0 leaves that side
    // alone.
    take[i] = code == by_counts ? (*counts)[i] : code != 0 ? state_.inventory[i] : 0;
  }
  // Can only matter for a side taken by counts, as the other codes ask for what is there or for
  // nothing.
  if (!Covers(state_.inventory, take)) return kRefused;
  return Dispensed(take, MovementKind::kCollect);
}

Reply CashMachine::OnBeginDeposit(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kAck, kEtb})) return kRefused;
  // The session starts with an empty deposit, but arriving_ is kept, so cash inserted beforehand
  // is counted by the first polls. SOH is the steady status, so counting goes on until a count
  // stop.
  deposit_open_ = true;
  state_.deposit = {};
  running_.clear();
  steady_ = kSoh;
  return Reply::Byte(kAck);
}

Reply CashMachine::OnCountStop(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kSoh, kEm})) return kRefused;
  // By default one more SOH is answered before EM, and that poll still counts a waiting batch.
  StartMovement(MovementKind::kCountStop);
  return Reply::Byte(kAck);
}

// The counted cash goes into the stores; cash not yet counted goes back to the customer.
Reply CashMachine::OnDepositEnd(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kEm})) return kRefused;
  // state_.deposit is not cleared here, so the finished deposit stays readable until the next
  // session begins.
  state_.inventory = Sum(state_.inventory, state_.deposit);
  deposit_open_ = false;
  arriving_.clear();
  StartMovement(MovementKind::kDepositEnd);
  return Reply::Byte(kAck);
}

Reply CashMachine::OnRestartDeposit(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kSoh, kEm})) return kRefused;
  // Counting goes on from where it stopped: the deposit counted so far and the batches still
  // waiting are both kept.
  running_.clear();
  steady_ = kSoh;
  return Reply::Byte(kAck);
}

Reply CashMachine::OnCashReturn(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kAck, kEtb})) return kRefused;
  StartMovement(MovementKind::kCashReturn);
  return Reply::Byte(kAck);
}

Reply CashMachine::OnReplenish(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kAck, kEtb})) return kRefused;
  // The replenishment stays set, so a second 'S' counts the same cash in again unless
  // SetReplenishment changes it.
  state_.inventory = Sum(state_.inventory, replenishment_);
  state_.replenished = replenishment_;
  StartMovement(MovementKind::kReplenish);
  return Reply::Byte(kAck);
}

Reply CashMachine::OnSupplyCounts(const Request& r) {
  // The two characters are only checked for form; their value does not affect the reply. There is
  // no status check, so the counts can be read during a movement.
  if (r.data.size() != 2 || !ParseNibbleChars(r.data)) return kNakReply;
  return Reply::Data(SupplyCountsReply(state_));
}

}  // namespace sim
