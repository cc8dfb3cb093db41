/*
 * Converts a cash list into dialog rows and builds the counts text to pay, either from the edited
 * rows or as one of each item. Both texts put coins before a semicolon and bills after it, while
 * the row array holds the bill group first. Filling reverses a group's items and reading reverses
 * them again, so the counts follow the order of the list.
 */
#include "service-object/check-health/check_health_rows.h"

#include <vector>

#include "platform/text/text.h"

namespace {

struct ListParts {
  std::string_view coins;
  std::string_view bills;
  bool has_bills = false;
};

// With "1,5,10;1000,5000" the coins are "1,5,10" and the bills "1000,5000"; without a semicolon
// the whole list is coins. The views point into the caller's text, which must outlive them.
ListParts SplitList(std::string_view list) {
  const size_t semicolon = list.find(';');
  if (semicolon == std::string_view::npos) return {list, {}, false};
  return {list.substr(0, semicolon), list.substr(semicolon + 1), true};
}

std::vector<std::string_view> Items(std::string_view part) {
  std::vector<std::string_view> items;
  if (part.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t comma = part.find(',', start);
    items.push_back(part.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// Fills the six rows from `first` with the part's items, the last item first.
void FillGroup(std::string_view part, size_t first, RowContents& rows) {
  const std::vector<std::string_view> items = Items(part);
  // A part with more items than rows loses those at its start: of eight items, six rows show the
  // eighth down to the third.
  for (size_t row = 0; row < kCheckHealthBillRows && row < items.size(); ++row) {
    RowContent& content = rows[first + row];
    content.enabled = true;
    content.label = std::string(items[items.size() - 1 - row]) + platform::Sjis(u8"円");
    content.count = "0";
    content.unit = platform::Sjis(u8"枚");
  }
}

// ",<denomination>:<count>" for each enabled row of a group, from its lowest row up.
std::string GroupText(const RowEntries& rows, size_t first) {
  std::string text;
  for (size_t row = kCheckHealthBillRows; row-- > 0;) {
    const RowEntry& entry = rows[first + row];
    if (!entry.enabled) continue;
    const int32_t denomination = platform::AtoL32(entry.label);
    text += platform::Format(",%d:%s", denomination, entry.count.empty() ? "0" : entry.count.c_str());
  }
  return text;
}

std::string OnePerItem(std::string_view part) {
  std::string text;
  for (std::string_view item : Items(part)) {
    if (!text.empty()) text += ',';
    text.append(item).append(":1");
  }
  return text;
}

}  // namespace

RowContents CheckHealthRows(std::string_view cash_list, bool with_bills) {
  const ListParts parts = SplitList(cash_list);
  RowContents rows{};
  if (with_bills && parts.has_bills) FillGroup(parts.bills, 0, rows);
  FillGroup(parts.coins, kCheckHealthBillRows, rows);
  return rows;
}

std::string CheckHealthCountsText(const RowEntries& rows, bool with_bills) {
  const std::string coins = GroupText(rows, kCheckHealthBillRows);
  const std::string bills = with_bills ? GroupText(rows, 0) : std::string();
  std::string text = coins.empty() ? coins : coins.substr(1);
  // Bills keep their semicolon even without coins, as in ";1000:2", so they are not taken for
  // coins.
  if (!bills.empty()) text += ";" + bills.substr(1);
  return text;
}

std::string OneOfEachText(std::string_view cash_list) {
  const ListParts parts = SplitList(cash_list);
  std::string text = OnePerItem(parts.coins);
  // The semicolon stays even if the bill part is empty: "1,5;" gives "1:1,5:1;".
  if (parts.has_bills) text += ";" + OnePerItem(parts.bills);
  return text;
}
