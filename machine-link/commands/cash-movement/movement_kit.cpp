/*
 * Turns a cash-count text into counts, tests counts against the inventory and writes them as
 * fixed-width digits into a request. Parsing comes first, checking next and writing last; each
 * step reports a refusal by its return value and leaves the command's result for the caller to
 * set. SilentReplyAccepted stands apart: it reads the reply kind and outcome after the run.
 */
#include "machine-link/commands/cash-movement/movement_kit.h"

#include "machine-link/cash/cash_text.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr int kFirstBill = 0;
constexpr int kLastBill = 3;
constexpr int kFirstCoin = 4;
constexpr int kLastCoin = 9;

// Without a ';' find gives npos and substr returns the whole text, so such a text is all coin
// part.
std::string_view Before(std::string_view text) { return text.substr(0, text.find(';')); }

std::string_view After(std::string_view text) {
  const size_t cut = text.find(';');
  return cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
}

}  // namespace

bool ParseCountText(std::string_view text, std::string_view exit_list,
                    std::string_view currency_list, bool with_bills, CCashCounts& out) {
  out.Clear();
  if (!ParseCashCounts(Before(text), Before(exit_list), Before(currency_list), out)) return false;
  const bool has_bill_part = text.find(';') != std::string_view::npos;
  if (has_bill_part && with_bills &&
      !ParseCashCounts(After(text), After(exit_list), After(currency_list), out)) {
    return false;
  }
  for (int i = 0; i < CCashCounts::kDenominations; ++i) {
    if (out.Get(i) < 0) return false;
  }
  return true;
}

CheckedRange CheckedDenominations(const CSSWInfo& settings) {
  // Both sides out of use give {4, 3}: neither loop of CheckCounts runs and it returns success.
  return {settings.BillSideOutOfUse() != 0 ? kFirstCoin : kFirstBill,
          settings.CoinSideOutOfUse() != 0 ? kLastBill : kLastCoin};
}

Outcome CheckCounts(const CCashCounts& counts, const CCashCounts& inventory, CheckedRange range,
                    int32_t max_count) {
  for (int i = range.first; i <= range.last; ++i) {
    if (counts.Get(i) > max_count) return OposExtended::kOver;
  }
  for (int i = range.first; i <= range.last; ++i) {
    if (counts.Get(i) > inventory.Get(i)) return OposExtended::kOverDispense;
  }
  return {};
}

bool PutCountFields(CCommon& command, size_t offset, const CCashCounts& counts, int width) {
  for (size_t field = 0; field < kCountFieldOrder.size(); ++field) {
    // With offset 2 and width 3, field 1 starts at request[9] and holds index 0, the 10000 yen
    // count.
    char* digits = reinterpret_cast<char*>(command.request + 4 + offset + field * width);
    if (!IntToDigits(counts.Get(kCountFieldOrder[field]), digits, width)) return false;
  }
  return true;
}

bool SilentReplyAccepted(const CCommon& command) {
  if (command.reply_kind != -1 || command.GetOutcome() != OposResult::kNoHardware) return false;
  if (MachineProfile::Current().CoinOnly()) return (command.settings.Bank0Switch(51) & 0x02) == 0;
  return (command.settings.Bank1Switch(23) & 0x04) == 0;
}
