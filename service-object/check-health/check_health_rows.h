#pragma once
// What the check-health tests pay, as cash-count texts: one of each denomination of a cash list
// (the external test), and the counts typed into the twelve rows of the check-health dialog (the
// interactive test). Also which rows the dialog shows for a cash list.
//
// Plain functions without windows; the dialog only moves these texts to and from its controls.
// Texts are CP932. Any thread.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// One row of the dialog: the denomination label, the count box and the unit label.
struct CheckHealthRow {
  int label_id;
  int edit_id;
  int unit_id;
};

inline constexpr size_t kCheckHealthRowCount = 12;
// Rows 0 to 5 are the bill rows, 6 to 11 the coin rows; the first row of each group holds the
// highest denomination.
inline constexpr size_t kCheckHealthBillRows = 6;
inline constexpr std::array<CheckHealthRow, kCheckHealthRowCount> kCheckHealthRowTable = {{
    {1000, 1002, 1004}, {1001, 1016, 1006}, {1011, 1017, 1007},
    {1013, 1018, 1008}, {1014, 1019, 1009}, {1015, 1020, 1010},
    {1003, 1005, 1012}, {1021, 1026, 1031}, {1022, 1027, 1032},
    {1023, 1028, 1033}, {1024, 1029, 1034}, {1025, 1030, 1035},
}};

// What one row shows. A row out of use is disabled with its three texts empty.
struct RowContent {
  bool enabled = false;
  std::string label;  // "<denomination>円"
  std::string count;  // "0"
  std::string unit;   // "枚"
  bool operator==(const RowContent&) const = default;
};
using RowContents = std::array<RowContent, kCheckHealthRowCount>;

// The rows for `cash_list` ("coins;bills"): each part fills its rows from its highest
// denomination down, six at most (a part of more shows its six highest). Bill rows stay out of
// use on a machine without a bill unit and when the list has no bill part.
RowContents CheckHealthRows(std::string_view cash_list, bool with_bills);

// One row as the user left it: whether its count box is enabled, the label's text and the box's.
struct RowEntry {
  bool enabled = false;
  std::string label;
  std::string count;
};
using RowEntries = std::array<RowEntry, kCheckHealthRowCount>;

// The cash-count text that the OK button pays: the enabled coin rows in ascending
// denomination, then ";" and the enabled bill rows the same way (bills only with a bill unit).
// A denomination is the number the label starts with; an empty box counts "0". Counts are
// passed on as typed: the dispense refuses one its frame cannot carry.
std::string CheckHealthCountsText(const RowEntries& rows, bool with_bills);

// One of each denomination of `cash_list`, in list order: "1:1,5:1;1000:1" for "1,5;1000".
std::string OneOfEachText(std::string_view cash_list);
