// The cash-count texts and cash lists that a point-of-sale application hands to DispenseCash,
// AdjustCashCounts and the DirectIO commands: parsed on both sides of ';', each against the
// same side of lists of any shape, then fed to the change calculation and written back as text.
//
// Input: one byte for the model, then up to three lines: the cash-count text, the list of
// denominations that may be non-zero, and the list of those that may appear.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/cash/cash_text.h"
#include "machine-link/settings/machine_globals.h"

namespace {

std::string_view NextLine(std::string_view* rest) {
  const size_t end = rest->find('\n');
  const std::string_view line = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return line;
}

std::string_view Coins(std::string_view text) { return text.substr(0, text.find(';')); }

std::string_view Bills(std::string_view text) {
  const size_t semicolon = text.find(';');
  return semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
}

// Each side of the text is parsed against that side of the lists, as the commands parse it.
void ParseBothSides(std::string_view text, std::string_view nonzero, std::string_view appear) {
  CCashCounts counts;
  ParseCashCounts(Coins(text), Coins(nonzero), Coins(appear), counts);
  ParseCashCounts(Bills(text), Bills(nonzero), Bills(appear), counts);
  int64_t total = 0;
  for (int i = 0; i < CCashCounts::kDenominations; ++i) total += counts.GetAmount(i);
  const auto amount = static_cast<int32_t>(total);
  IsPayableByList(amount, nonzero);
  IsCountEnough(amount, counts, false, false);
  CanPayAmount(amount, counts, appear, false, true);
  CCashCounts change;
  CalcChange(amount, counts, change, appear, (amount & 1) != 0, (amount & 2) != 0);
  MakeCashCountsText(change, appear, false, '0');
  MakeCashCountsText(counts, nonzero, true, '0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ModelType.store(data[0] % 7);
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view text = NextLine(&rest);
  const std::string_view nonzero = NextLine(&rest);
  const std::string_view appear = NextLine(&rest);
  ParseBothSides(text, nonzero, appear);
  DigitsToInt(text, static_cast<int>(data[0] % 10));
  return 0;
}
