/*
 * Turns the machine's reported unit states into the message that guides the operator.
 * EvaluateErrorFacts re-judges the marks against the unit still in the message from the last call,
 * lets code 7 (and, except on model 5, code 4) return early, and only then chooses the unit and
 * fills the fields and the code from it. Marks and message carry over between calls, so an early
 * return leaves the other fields at their older values.
 */
#include "service-object/guidance/error_evaluation.h"

#include "machine-link/link/line_link.h"

namespace {

constexpr int32_t kCoinUnit = 1;
constexpr int32_t kBillUnit = 2;

bool Is710(int32_t model) { return model == 5 || model == 6; }
bool CoinOnlyCounter(int32_t model) { return model == 1 || model == 6; }

// A deposit that the machine stopped for a reason the helper can guide (not a unit that is
// merely ready, counting or full) sets the guidance-4 mark.
bool DepositNeedsGuidance(int32_t unit, const DepositDataRead& read) {
  // The low nibble of one data character decides: '2' (0x32) gives 2 and needs guidance, '3' gives
  // 3 and does not. A failed read or a reply too short to hold that character counts as no need.
  const std::optional<std::string> data = read();
  if (!data) return false;
  const size_t at = unit == kBillUnit ? 6 : 4;
  if (data->size() <= at) return false;
  const int nibble = (*data)[at] & 0x0F;
  return nibble != 1 && nibble != 3 && nibble != 5;
}

// The marks of a unit in state 1 (waiting for the operator), re-judged while no reset was done.
void JudgeMarks(const ErrorFacts& f, int32_t kind, GuidanceMarks& marks,
                const RestoreMessage& message, const DepositDataRead& read) {
  marks.Clear();
  if (f.bill.state != 1 && f.coin.state != 1) return;
  marks.guidance56 = Guidance56Mark(f.model, message.unit, f.coin, f.bill, marks.guidance56);
  const bool counting_kind = kind == kSoh || kind == kEm;
  if (counting_kind && !CoinOnlyCounter(f.model)) {
    if (DepositNeedsGuidance(message.unit, read)) marks.guidance4 = 1;
  } else if (!counting_kind && kind != kCan) {
    marks.guidance4 = 1;
  }
}

int32_t UnitOf(const ErrorFacts& f, int32_t unit) {
  if (f.model == 5) return (f.mode_byte & 0x30) == 0x10 ? kCoinUnit : kBillUnit;
  if (f.model == 6) return kCoinUnit;
  // A unit without an error code gives way to the other one.
  if (unit == kCoinUnit && f.coin.code == 0) return kBillUnit;
  if (unit == kBillUnit && f.bill.code == 0) return kCoinUnit;
  return unit;
}

int32_t BillFlags(const ErrorFacts& f) {
  static constexpr int32_t kMap[8] = {0x10, 0x40, 0x80, 0x08, 0x01, 0x04, 0x02, 0x20};
  int32_t flags = 0;
  // Each reported bit moves to its place in the message: flags 0x05 (bits 0 and 2) become 0x10 |
  // 0x80 = 0x90.
  for (int bit = 0; bit < 8; ++bit) {
    if ((f.bill.flags >> bit) & 1) flags |= kMap[bit];
  }
  if (f.model == 5 && (f.bill.extra & 0x20) != 0) flags |= 0x100;
  return flags;
}

void FillUnitFields(const ErrorFacts& f, RestoreMessage& m) {
  if (m.unit == kCoinUnit) {
    m.error_flags = f.coin.flags & 0x7F;
    if (!Is710(f.model) && (f.coin.extra & 0x40) != 0) m.error_flags |= 0x80;
    // The flag is only set here; with the bit clear, the message keeps its earlier value.
    if ((f.status_s1 & 0x01) != 0) m.unit_flag = 1;
    m.unit_code = static_cast<int16_t>(f.coin.code);
    return;
  }
  m.error_flags = BillFlags(f);
  if ((f.status_s1 & 0x30) != 0) m.unit_flag = 1;
  m.unit_code = static_cast<int16_t>(f.bill.code);
}

int32_t CodeOfState(const ErrorFacts& f, const GuidanceMarks& marks, int32_t state) {
  switch (state) {
    case 0:
      return 8;
    case 1:
      if (f.model == 5) {
        if (marks.guidance56 == 1) return 5;
        if (marks.guidance56 == 2) return 6;
        return marks.guidance4 != 0 ? 4 : 3;
      }
      if (f.model == 6) return marks.guidance56 == 1 ? 5 : 3;
      return 3;
    case 2:
      return 7;
    case 3:
      return 1;
    case 4:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

int32_t Guidance56Mark(int32_t model, int32_t unit, const UnitReport& coin, const UnitReport& bill,
                       int32_t current) {
  // Bit 0 must be set and bit 3 clear: extra 0x41 gives the mark, 0x09 does not.
  const bool coin_mark = (coin.extra & 0x09) == 0x01;
  if (model == 6) return coin_mark ? 1 : current;
  if (model != 5) return current;
  if (unit == kCoinUnit) return coin_mark ? 1 : current;
  if (unit == kBillUnit) {
    // Bit 0 wins over bit 3, so 0x09 gives 1 and only 0x08 without bit 0 gives 2.
    if ((bill.extra & 0x01) != 0) return 1;
    if ((bill.extra & 0x08) != 0) return 2;
  }
  return current;
}

void EvaluateErrorFacts(const ErrorFacts& f, GuidanceMarks& marks, RestoreMessage& m,
                        const DepositDataRead& read_deposit_data) {
  int32_t kind = f.kind;
  if (f.kind_from_relay && marks.reset_done) kind = 0;
  if (!marks.reset_done) JudgeMarks(f, kind, marks, m, read_deposit_data);
  // Code 7 holds itself: once given, it stays for as long as the kind is kDc2. Dropping reset_done
  // here lets the marks be judged again afterwards.
  if (f.coin.state == 2 || f.bill.state == 2 || kind == kSub || (m.code == 7 && kind == kDc2)) {
    m.code = 7;
    marks.Clear();
    marks.reset_done = false;
    return;
  }
  // Tested before guidance4, so that model 6 with both marks goes on to fill the fields instead of
  // returning with code 4.
  if (marks.guidance56 == 1 && Is710(f.model)) {
    m.code = 5;
  } else if (marks.guidance56 == 2 && f.model == 5) {
    m.code = 6;
  } else if (marks.guidance4 != 0) {
    m.code = 4;
    if (f.model != 5) return;
  }
  m.unit = UnitOf(f, m.unit);
  const int32_t state = m.unit == kCoinUnit ? f.coin.state : f.bill.state;
  if (f.deposit_open) {
    m.transaction_state = 1;
    m.deposit_amount = f.deposit_amount;
  } else {
    m.transaction_state = f.last_dispense_kind == 1 || f.last_dispense_kind == 2 ? 2 : 3;
    m.deposit_amount = 0;
  }
  FillUnitFields(f, m);
  m.code = CodeOfState(f, marks, state);
}
