#pragma once
// Cash lists, cash-count texts, change calculation and the digit conversions of request and
// reply frames.
//
// A cash list names denominations in ascending order, coins first: "1,5,10,50,100,500;1000,
// 5000,10000". The part before the first ';' holds the coins, the part after it the bills; a
// list without ';' has only coins, one that begins with ';' only bills.
// A cash-count text gives a count per denomination in the same shape: "1:0,5:0,10:2;1000:3".
//
// All functions are stateless and may be called from any thread; the only global state they
// read is the machine profile (machine_profile.h). They report through their result only. Amounts are in yen; sums that can pass 32
// bits are computed in 64 bits.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine-link/cash/cash_counts.h"

class CSSWInfo;

// The cash lists that the service object offers, built from the current model and settings.
// Currency and deposit lists: coins only on models 1 and 6, otherwise with the bills, 2000 yen
// included when the settings' 2000-note flag is set.
std::string MakeCurrencyCashList(const CSSWInfo& info);
std::string MakeDepositCashList(const CSSWInfo& info);
// The exit list takes each denomination whose flag is set in the settings; 2000 yen also needs
// bank-1 switch 17 bit 0 or model 5. Empty when no denomination exists.
std::string MakeExitCashList(const CSSWInfo& info);

// True when the amount can in principle be paid with the list's denominations: its coin part
// must be a multiple of the list's first coin (0 when the list has no coin) and, except on
// models 1 and 6, its thousands part a multiple of the first bill (amounts below 1000 only when
// the list has no bill part). An empty list, or a part whose first item is not a positive
// number, pays nothing: false.
bool IsPayableByList(int32_t amount, std::string_view list);

// True when the available bills (not on models 1 and 6, and not when leave_out_bills) are worth
// at least the thousands part of the amount and the available coins (not when leave_out_coins)
// at least its part below 1000.
bool IsCountEnough(int32_t amount, const CCashCounts& available, bool leave_out_bills,
                   bool leave_out_coins);

// True when the greedy distribution pays the amount from the available counts: largest listed
// denomination first, and at most one coin denomination in a row may fall short. On models 1
// and 6 the whole amount goes to the coins; a set leave-out flag leaves that side untested.
bool CanPayAmount(int32_t amount, const CCashCounts& available, std::string_view list,
                  bool leave_out_bills, bool leave_out_coins);

// Distributes the amount over the listed denominations into `out` (which the caller has
// cleared; only listed denominations are written). Bills never pass a rest on to the coins.
// False when the amount cannot be paid, when it is negative, or when a leave-out flag would drop
// a non-zero part of it (the machine would pay less than asked).
bool CalcChange(int32_t amount, const CCashCounts& available, CCashCounts& out,
                std::string_view list, bool leave_out_bills, bool leave_out_coins);

// Parses one side (coins or bills) of a cash-count text into `out`. Each denomination may
// appear once and only when it is in `may_appear`; a non-zero count also needs it in
// `may_be_nonzero`. Counts are read as the original platform's 32-bit strtol reads them
// (leading blanks and a sign accepted, saturating), and must use the whole item. An empty part
// is valid. On false, the counts stored before the failing item stay in `out`.
bool ParseCashCounts(std::string_view part, std::string_view may_be_nonzero,
                     std::string_view may_appear, CCashCounts& out);

// The cash-count text of `counts` for the list's denominations; with use_char every count is
// written as `ch` instead (the service object reports all-zero counts with '0').
std::string MakeCashCountsText(const CCashCounts& counts, std::string_view list, bool use_char,
                               char ch);

// The number written in the first n characters (n from 1 to 8, else -1): each character's low
// four bits are one decimal digit, most significant first; a character whose low bits are 10
// or more, or the end of `chars`, ends the number.
int32_t DigitsToInt(std::string_view chars, int n);

// Writes value as exactly `width` ASCII digits, zero-padded, no terminator, into buffer. False
// and nothing written when width is not 1 to 10 or value is not 0 to 10^width - 1.
bool IntToDigits(int64_t value, char* buffer, int width);

// base to the power exponent by repeated multiplication; 1 for an exponent of 0 or less.
// Saturates at the 64-bit range instead of overflowing.
int64_t Power(int64_t base, int exponent);
