// The texts the check-health tests pay and the rows the dialog shows, from cash lists.

#include "service-object/check-health/check_health_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text.h"

namespace {

// A row's label as the dialog shows it, in UTF-8; "" for a row out of use.
std::vector<std::string> Labels(const RowContents& rows, size_t first) {
  std::vector<std::string> labels;
  // `first` is 0 for the bill rows and 6 for the coin rows; each group has six.
  for (size_t i = first; i < first + 6; ++i) {
    const RowContent& row = rows[i];
    // The parts of a row must agree: one in use has a label, "0" and a unit, one out of use has
    // three empty texts.
    EXPECT_EQ(row.enabled, !row.label.empty());
    EXPECT_EQ(row.count, row.enabled ? "0" : "");
    EXPECT_EQ(platform::Cp932ToUtf8(row.unit), row.enabled ? "枚" : "");
    labels.push_back(platform::Cp932ToUtf8(row.label));
  }
  return labels;
}

// Covers lists with both parts, with one part only and with none, and the bill rows of a machine
// without a bill unit.
TEST(CheckHealthRowsTest, EachPartFillsItsRowsFromTheHighestDenomination) {
  struct Case {
    const char* list;
    bool with_bills;
    std::vector<std::string> bills;
    std::vector<std::string> coins;
  };
  const std::vector<std::string> none(6, "");
  const std::vector<std::string> all_coins = {"500円", "100円", "50円", "10円", "5円", "1円"};
  // With seven denominations in a part the lowest has no row: coins 1 to 1000 show 1000 down to 5,
  // and bills 1 to 7 show 7 down to 2. A short part starts at the first row of its group, so
  // "10,100" puts 100 in row 6 and 10 in row 7.
  const std::vector<Case> cases = {
      {"1,5,10,50,100,500;1000,2000,5000,10000", true,
       {"10000円", "5000円", "2000円", "1000円", "", ""}, all_coins},
      {"1,5,10,50,100,500;1000,2000,5000,10000", false, none, all_coins},
      {"1,5,10,50,100,500", true, none, all_coins},
      {";1000,5000", true, {"5000円", "1000円", "", "", "", ""}, none},
      {"10,100", true, none, {"100円", "10円", "", "", "", ""}},
      {"1,5,10,50,100,500,1000;1,2,3,4,5,6,7", true,
       {"7円", "6円", "5円", "4円", "3円", "2円"},
       {"1000円", "500円", "100円", "50円", "10円", "5円"}},
      {"", true, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.with_bills ? " with bills" : " coins only"));
    const RowContents rows = CheckHealthRows(c.list, c.with_bills);
    EXPECT_EQ(Labels(rows, 0), c.bills);
    EXPECT_EQ(Labels(rows, 6), c.coins);
  }
}

// Builds the dialog's rows from label and count pairs, highest denomination first, six at most in
// each group. Labels are converted to CP932, the encoding the function under test reads.
RowEntries Entries(const std::vector<std::pair<std::string, std::string>>& bills,
                   const std::vector<std::pair<std::string, std::string>>& coins) {
  // Rows that get no pair keep enabled = false and so stay out of the counts text.
  RowEntries rows{};
  for (size_t i = 0; i < bills.size(); ++i) {
    rows[i] = {true, platform::Utf8ToCp932(bills[i].first), bills[i].second};
  }
  for (size_t i = 0; i < coins.size(); ++i) {
    // Coins start at row 6 even when there are fewer than six bills.
    rows[6 + i] = {true, platform::Utf8ToCp932(coins[i].first), coins[i].second};
  }
  return rows;
}

// The rows go in highest first and the text comes out lowest first, within coins and bills
// separately.
TEST(CheckHealthRowsTest, OkPaysTheEnabledRowsInAscendingDenomination) {
  struct Case {
    const char* name;
    RowEntries rows;
    bool with_bills;
    std::string want;
  };
  const std::vector<std::pair<std::string, std::string>> coins = {
      {"500円", "0"}, {"100円", "0"}, {"50円", "0"}, {"10円", "0"}, {"5円", "0"}, {"1円", "0"}};
  const std::vector<std::pair<std::string, std::string>> bills = {
      {"10000円", "0"}, {"5000円", "0"}, {"2000円", "0"}, {"1000円", "0"}};
  RowEntries disabled_row = Entries({}, {{"100円", "3"}, {"10円", "4"}});
  // Row 6 holds the "100円" entry with count 3; once disabled it drops out and only "10:4" is left.
  disabled_row[6].enabled = false;
  // The ";" appears only when a bill row is counted: bills alone give ";1000:2", coins alone have
  // no trailing ";". The six-digit count passes unchanged, since the width is not checked at this
  // stage.
  const std::vector<Case> cases = {
      {"nothing typed", Entries(bills, coins), true,
       "1:0,5:0,10:0,50:0,100:0,500:0;1000:0,2000:0,5000:0,10000:0"},
      {"typed counts, an emptied box counts 0",
       Entries({{"10000円", "1"}, {"1000円", ""}}, {{"500円", "2"}, {"1円", "12"}}), true,
       "1:12,500:2;1000:0,10000:1"},
      {"bill rows are ignored without a bill unit", Entries(bills, {{"10円", "7"}}), false,
       "10:7"},
      {"bills alone", Entries({{"1000円", "2"}}, {}), true, ";1000:2"},
      {"a disabled row is left out", disabled_row, true, "10:4"},
      {"a count is passed on as typed", Entries({}, {{"1円", "123456"}}), true, "1:123456"},
      {"no row in use", RowEntries{}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckHealthCountsText(c.rows, c.with_bills), c.want);
  }
}

// The separators of the list are kept as they are: "10,100;" keeps its trailing ";" although no
// bill follows, and an empty list gives an empty text.
TEST(CheckHealthRowsTest, OneOfEachDenominationInListOrder) {
  struct Case {
    const char* list;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"1,5,10,50,100,500;1000,2000,5000,10000",
       "1:1,5:1,10:1,50:1,100:1,500:1;1000:1,2000:1,5000:1,10000:1"},
      {"1,5,10,50,100,500", "1:1,5:1,10:1,50:1,100:1,500:1"},
      {";1000,5000", ";1000:1,5000:1"},
      {"10,100;", "10:1,100:1;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(OneOfEachText(c.list), c.want);
  }
}

}  // namespace
