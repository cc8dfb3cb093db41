/*
 * Turns yen amounts into counts per denomination, and turns counts and lists of denominations into
 * text and back. Amounts are cut at 1000: the thousands are for the bills and the remainder for
 * the coins, except that CanPayAmount on a coin-only machine gives the whole amount to the coins.
 * CanPayAmount and CalcChange run the same greedy passes, PayBills before PayCoins, which lower
 * the caller's rest in place; without an output object the passes just test. Nothing is stored
 * between calls.
 */
#include "machine-link/cash/cash_text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "machine-link/settings/machine_profile.h"
#include "machine-link/settings/ssw_info.h"
#include "platform/text/text.h"

namespace {

// The smallest bill, and so the border between the two sides: 12345 splits into 12000 for bills
// and 345 for coins.
constexpr int32_t kThousand = 1000;
constexpr std::array<int, 4> kBillIndices = {0, 1, 2, 3};        // 10000, 5000, 2000, 1000
constexpr std::array<int, 6> kCoinIndices = {4, 5, 6, 7, 8, 9};  // 500 down to 1
constexpr std::array<int, 6> kCoinIndicesAscending = {9, 8, 7, 6, 5, 4};
constexpr std::array<int, 4> kBillIndicesAscending = {3, 2, 1, 0};
constexpr std::string_view kAllCoins = "1,5,10,50,100,500";

// Does no range check; the index must be 0 to 9, as the index tables and the loop in IndexOf
// guarantee.
int32_t Face(int index) { return CCashCounts::kFaceValues[static_cast<size_t>(index)]; }

bool IsCoinOnly() { return MachineProfile::Current().CoinOnly(); }

// The coin part (before the first ';', the whole list without one) and the bill part (after
// it, empty without one).
struct ListParts {
  // Both views point into the caller's list, so that text must outlive the parts.
  std::string_view coins;
  std::string_view bills;
  // Tells "1,5;" from "1,5": the bill part is empty in both, yet IsPayableByList and CanPayAmount
  // treat a list without ';' differently.
  bool has_separator = false;
};

ListParts SplitList(std::string_view list) {
  const size_t semicolon = list.find(';');
  if (semicolon == std::string_view::npos) return {list, {}, false};
  return {list.substr(0, semicolon), list.substr(semicolon + 1), true};
}

// Whether `item` is one of the comma-separated items of `part`.
bool HasItem(std::string_view part, std::string_view item) {
  // Enclosing both sides in commas makes the match cover whole items; otherwise 5 would be found
  // inside 50 or 500.
  std::string enclosed;
  enclosed.reserve(part.size() + 2);
  enclosed.append(",").append(part).append(",");
  std::string needle;
  needle.append(",").append(item).append(",");
  return enclosed.find(needle) != std::string::npos;
}

bool Listed(std::string_view part, int index) {
  return HasItem(part, std::to_string(Face(index)));
}

// The cash-count index of a denomination text, -1 when it names none.
int IndexOf(std::string_view denomination) {
  for (int i = 0; i < CCashCounts::kDenominations; ++i) {
    if (denomination == std::to_string(Face(i))) return i;
  }
  return -1;
}

int64_t ValueOf(const CCashCounts& counts, std::span<const int> indices) {
  int64_t value = 0;
  for (int index : indices) value += counts.GetAmount(index);
  return value;
}

// The greedy bill pass: as many of each listed bill as the rest and the stock allow.
void PayBills(int64_t& rest, const CCashCounts& available, std::string_view bill_part,
              CCashCounts* out) {
  // Runs from the largest bill down, which makes the pass greedy. There is no going back: 3000
  // with one 2000 note and no 1000 note leaves a rest of 1000, which the callers refuse.
  for (int index : kBillIndices) {
    if (!Listed(bill_part, index)) continue;
    const int64_t n = std::min<int64_t>(rest / Face(index), available.Get(index));
    if (out != nullptr) out->SetAt(index, static_cast<int32_t>(n));
    rest -= n * Face(index);
  }
}

// The greedy coin pass. A listed coin that falls short pays what there is and passes the rest
// on; a second short coin right after it ends the pass with false.
bool PayCoins(int64_t& rest, const CCashCounts& available, std::string_view coin_part,
              CCashCounts* out) {
  // Example: 880 with one 500, two 100, no 50 and twenty 10. After the 500 the rest is 380; 100
  // needs 3 and has 2, so 180 is passed on; 50 needs 3 and has 0, the second shortage in a row, so
  // the result is false. If 50 is not listed it is skipped, and eighteen 10-yen coins finish the
  // amount.
  bool short_before = false;
  for (int index : kCoinIndices) {
    if (!Listed(coin_part, index)) continue;
    const int64_t need = rest / Face(index);
    const int64_t have = available.Get(index);
    int64_t paid = need;
    if (have >= need) {
      short_before = false;
    } else if (short_before) {
      return false;
    } else {
      paid = have;
      short_before = true;
    }
    // The cast loses nothing, because paid never exceeds the stock, which is a 32-bit count.
    // Entries written before a later false stay in the output.
    if (out != nullptr) out->SetAt(index, static_cast<int32_t>(paid));
    rest -= paid * Face(index);
  }
  return true;
}

std::string JoinParts(const std::string& coins, const std::string& bills) {
  // Leaving out ';' when there are no bills keeps a coins-only text in the plain form; with no
  // coins the text begins with ';', which marks a bills-only list.
  return bills.empty() ? coins : coins + ";" + bills;
}

}  // namespace

std::string MakeCurrencyCashList(const CSSWInfo& info) {
  if (IsCoinOnly()) return std::string(kAllCoins);
  return std::string(kAllCoins) +
         (info.Note2000Flag() != 0 ? ";1000,2000,5000,10000" : ";1000,5000,10000");
}

std::string MakeDepositCashList(const CSSWInfo& info) { return MakeCurrencyCashList(info); }

std::string MakeExitCashList(const CSSWInfo& info) {
  std::string coins;
  for (int index : kCoinIndicesAscending) {
    if (info.DenominationFlag(index) == 0) continue;
    if (!coins.empty()) coins += ',';
    coins += std::to_string(Face(index));
  }
  const bool note2000 =
      (info.Bank1Switch(17) & 0x01) != 0 || MachineProfile::Current().AlwaysHandles2000Note();
  std::string bills;
  for (int index : kBillIndicesAscending) {
    // Index 2 is the 2000 note, which must pass two conditions: its own denomination flag and the
    // note2000 test above.
    if (info.DenominationFlag(index) == 0 || (index == 2 && !note2000)) continue;
    if (!bills.empty()) bills += ',';
    bills += std::to_string(Face(index));
  }
  return JoinParts(coins, bills);
}

bool IsPayableByList(int32_t amount, std::string_view list) {
  const ListParts parts = SplitList(list);
  const int32_t coin_amount = amount % kThousand;
  // A bills-only list has no first coin to divide by, so the part below 1000 has to be 0.
  if (!list.empty() && list.front() == ';') {
    if (coin_amount != 0) return false;
  } else {
    // The list's first coin divides the amount: a list that does not start with a positive
    // number cannot pay anything (and must not be divided by).
    const int32_t first_coin = platform::AtoL32(list);
    if (first_coin <= 0 || coin_amount % first_coin != 0) return false;
  }
  // The thousands are not tested against a bill here, so 1500 with the full coin list passes on
  // its remainder of 500 alone.
  if (IsCoinOnly()) return true;
  if (!parts.has_separator) return amount < kThousand;
  const int32_t first_bill = platform::AtoL32(parts.bills);
  if (first_bill <= 0) return false;
  // With 5000 as first bill, 15000 passes and 7000 fails, as 2000 is left over.
  return (amount / kThousand * kThousand) % first_bill == 0;
}

bool IsCountEnough(int32_t amount, const CCashCounts& available, bool leave_out_bills,
                   bool leave_out_coins) {
  if (!IsCoinOnly() && !leave_out_bills) {
    const int64_t bills = ValueOf(available, kBillIndices);
    // Compares worth, not pieces: one 10000 note is enough for 3000 here, although CanPayAmount
    // could not pay with it. Surplus coins do not make up for missing bills.
    if (bills < amount / kThousand * kThousand) return false;
  }
  if (leave_out_coins) return true;
  return ValueOf(available, kCoinIndices) >= amount % kThousand;
}

bool CanPayAmount(int32_t amount, const CCashCounts& available, std::string_view list,
                  bool leave_out_bills, bool leave_out_coins) {
  const ListParts parts = SplitList(list);
  int64_t rest = amount;
  if (!IsCoinOnly()) {
    if (leave_out_bills) {
      rest = amount % kThousand;
    } else if (parts.has_separator) {
      // A list without ';' skips this pass and leaves the thousands in rest, so the coins have to
      // cover the whole amount.
      PayBills(rest, available, parts.bills, nullptr);
      // Thousands that the bills could not pay end the attempt, so they never reach the coin pass.
      if (rest >= kThousand) return false;
    }
  }
  if (leave_out_coins) rest = 0;
  if (!list.empty() && list.front() == ';') return rest <= 0;
  // Both conditions are needed: PayCoins also returns true when the last listed coin falls short
  // or no coin is listed, and then rest is still above 0.
  return PayCoins(rest, available, parts.coins, nullptr) && rest <= 0;
}

bool CalcChange(int32_t amount, const CCashCounts& available, CCashCounts& out,
                std::string_view list, bool leave_out_bills, bool leave_out_coins) {
  if (amount < 0) return false;
  const int32_t thousands = amount / kThousand * kThousand;
  const int32_t coin_amount = amount % kThousand;
  // A side out of use cannot pay its part; dropping that part would pay less than asked while
  // reporting success.
  if ((leave_out_bills && thousands != 0) || (leave_out_coins && coin_amount != 0)) return false;
  const ListParts parts = SplitList(list);
  int64_t rest = thousands;
  // A list without ';' is searched whole for bills. A coins-only list contains none, so a non-zero
  // thousands part stays in rest and fails the next check.
  PayBills(rest, available, parts.has_separator ? parts.bills : list, &out);
  if (rest > 0) return false;
  // Starting again from the coin part alone keeps the two sides separate.
  rest = coin_amount;
  return PayCoins(rest, available, parts.coins, &out) && rest <= 0;
}

bool ParseCashCounts(std::string_view part, std::string_view may_be_nonzero,
                     std::string_view may_appear, CCashCounts& out) {
  if (part.empty()) return true;
  // The added comma ends the last item like the others, so find always meets a comma. A comma
  // already at the end of the input produces an empty item, which is refused.
  const std::string text = std::string(part) + ",";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string_view item = std::string_view(text).substr(pos, comma - pos);
    const size_t colon = item.find(':');
    if (item.empty() || colon == std::string_view::npos) return false;
    const std::string_view denomination = item.substr(0, colon);
    const std::string key = "," + std::string(denomination) + ":";
    // The key begins with a comma, so the search from pos skips the current item and finds later
    // repeats. In "100:2,100:3" the first item already fails, before anything is stored.
    if (text.find(key, pos) != std::string::npos) return false;  // listed twice
    if (!HasItem(may_appear, denomination)) return false;
    const std::string_view count_text = item.substr(colon + 1);
    size_t used = 0;
    const int32_t count = platform::StrToL32(count_text, &used, 10);
    // The number must fill the item: "5:6", "0x5" and "5 " stop early and are refused.
    if (count_text.empty() || used == 0 || used != count_text.size()) return false;
    if (count != 0 && !HasItem(may_be_nonzero, denomination)) return false;
    const int index = IndexOf(denomination);
    // The lists are the caller's, so an allowed name may still be no face value, such as 3.
    if (index < 0) return false;
    out.SetAt(index, count);
    pos = comma + 1;
  }
  return true;
}

std::string MakeCashCountsText(const CCashCounts& counts, std::string_view list, bool use_char,
                               char ch) {
  const ListParts parts = SplitList(list);
  // Order comes from the index table, not from the list, and a bill named in the coin part is
  // ignored: "10,1000" renders 10 alone.
  auto render = [&](std::string_view part, const auto& indices) {
    std::string text;
    for (int index : indices) {
      if (!Listed(part, index)) continue;
      if (!text.empty()) text += ',';
      text += std::to_string(Face(index)) + ":";
      text += use_char ? std::string(1, ch) : std::to_string(counts.Get(index));
    }
    return text;
  };
  return JoinParts(render(parts.coins, kCoinIndicesAscending),
                   render(parts.bills, kBillIndicesAscending));
}

int32_t DigitsToInt(std::string_view chars, int n) {
  // Eight digits give at most 99999999, which fits in 32 bits.
  if (n < 1 || n > 8) return -1;
  int32_t value = 0;
  for (size_t i = 0; i < static_cast<size_t>(n) && i < chars.size(); ++i) {
    // The characters '0' to '9' are 0x30 to 0x39, so the low four bits are the digit; ':' (0x3A)
    // gives 10 and ends the number.
    const int digit = static_cast<uint8_t>(chars[i]) & 0x0F;
    if (digit >= 10) break;
    value = value * 10 + digit;
  }
  return value;
}

bool IntToDigits(int64_t value, char* buffer, int width) {
  if (width < 1 || width > 10) return false;
  // Checked before the first write, so a refused value leaves the buffer untouched. At width 3 the
  // limit is 999.
  if (value < 0 || value > Power(10, width) - 1) return false;
  // Fills from the right, because value % 10 yields the last digit first; 7 at width 4 becomes
  // "0007".
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return true;
}

int64_t Power(int64_t base, int exponent) {
  int64_t result = 1;
  for (int i = 0; i < exponent; ++i) {
    // Overflow needs a base of magnitude 2 or more, so the true power lies outside the range and a
    // limit can stand in for it.
    if (__builtin_mul_overflow(result, base, &result)) {
      // The magnitude only grows from here on, so the sign of the whole power decides.
      const bool negative = base < 0 && exponent % 2 != 0;
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
  }
  return result;
}
