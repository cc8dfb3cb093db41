#pragma once
// The machine's cash: counts per denomination and the arithmetic of paying, counting in and
// splitting an insertion over several polls. Plain values, no lock.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace sim {

inline constexpr int kDenominationCount = 10;
// Yen values in the machine's record order: bills 10000 to 1000, then coins 500 to 1.
inline constexpr std::array<int, kDenominationCount> kYen = {10000, 5000, 2000, 1000, 500,
                                                             100,   50,   10,   5,    1};
// Index of the 500-yen coin: indexes below it are bills.
inline constexpr int kFirstCoin = 4;
// The count fields of the dispense-by-counts, collect and supply-count frames list the
// denominations 2000, 10000, 5000, 1000, 500 .. 1: record index of each field.
inline constexpr std::array<int, kDenominationCount> kFieldOrder = {2, 0, 1, 3, 4, 5, 6, 7, 8, 9};

// Counts in record order (kYen).
using Counts = std::array<int, kDenominationCount>;
// Which denominations may take part, in record order.
using DenominationMask = std::array<bool, kDenominationCount>;

int64_t ValueOf(const Counts& counts);
Counts Sum(const Counts& a, const Counts& b);
// a - b, each count at least 0.
Counts Less(const Counts& a, const Counts& b);
// True when every count of take is at most the one of have.
bool Covers(const Counts& have, const Counts& take);
bool IsZero(const Counts& counts);
// Counts from the text "10000:1,500:2" style pairs is left to callers; this builds them
// from yen values: {{1000, 2}, {100, 3}}.
Counts CountsOf(std::initializer_list<std::pair<int, int>> yen_and_count);

// Pays amount from have, largest denomination first, using only the usable ones. False when
// it cannot be paid exactly that way (out untouched then).
bool PayAmount(int64_t amount, const Counts& have, const DenominationMask& usable, Counts* out);

// An insertion of counts seen over polls polls (at least one): batch i holds what arrives at
// poll i, the counts spread evenly, the remainders arriving first.
std::vector<Counts> SplitOverPolls(const Counts& counts, int polls);

}  // namespace sim
