#pragma once
// What the dispense and collect commands share: the order of their count fields, the parsing of
// an OPOS cash-count text against the exit and currency lists, the range of denominations the
// settings let them check, the writing of the count fields, and the rule under which a dispense
// or collect that got no reply still counts as accepted.
//
// Everything here works on one command object (or plain values) and is called by the thread
// that prepares or runs the command.

#include <array>
#include <cstdint>
#include <string_view>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/common.h"

// The count fields of the by-counts dispense and of the collect command name the denominations
// in the order 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1 yen; these are their cash-count
// indices.
inline constexpr std::array<int, CCashCounts::kDenominations> kCountFieldOrder = {
    2, 0, 1, 3, 4, 5, 6, 7, 8, 9};

// Parses a cash-count text into `out` (cleared first). The coin part (before the first ';') is
// checked against the coin parts of the lists: a denomination may appear when the currency list
// has it and may be non-zero when the exit list has it. With `with_bills`, a bill part after
// ';' is checked the same way against the lists' bill parts (empty when a list has no ';');
// without it the bill part is ignored. False for any refused item or a negative count.
bool ParseCountText(std::string_view text, std::string_view exit_list,
                    std::string_view currency_list, bool with_bills, CCashCounts& out);

// The cash-count indices a dispense or collect checks: from 500 yen when the bill side is out of
// use (else from 10000), up to 1000 yen when the coin side is out of use (else down to 1).
// Empty (first > last) when both sides are out of use.
struct CheckedRange {
  int first;
  int last;
};
CheckedRange CheckedDenominations(const CSSWInfo& settings);

// Over the checked range: OPOS_ECHAN_OVER when a count is above `max_count`, else
// OPOS_ECHAN_OVERDISPENSE when a count is above the inventory's, else success. The width test
// runs over the whole range before the inventory test.
Outcome CheckCounts(const CCashCounts& counts, const CCashCounts& inventory, CheckedRange range,
                    int32_t max_count);

// Writes the ten counts in field order, `width` digits each, from data position `offset`.
// False when a count does not fit its field; the request is then not to be sent.
bool PutCountFields(CCommon& command, size_t offset, const CCashCounts& counts, int width);

// A dispense or collect whose reply never came (reply kind -1 after a plain time-out, result
// 107) counts as accepted when the machine is set not to answer it: bank-0 switch 51 bit 1
// clear on models 1 and 6, bank-1 switch 23 bit 2 clear on the others. A frame lost on the
// line is then taken as accepted too; the completion wait sees the idle machine afterwards.
bool SilentReplyAccepted(const CCommon& command);
