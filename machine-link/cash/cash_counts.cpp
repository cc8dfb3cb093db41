/*
 * Holds the arithmetic on ten signed counts, with a single index test in front of the accessors,
 * so a bad index gets a fixed answer and writes nothing. Amounts and sums are formed in 64 bits,
 * and Add narrows its sums back to 32 bits.
 */
#include "machine-link/cash/cash_counts.h"

#include <algorithm>
#include <limits>

void CCashCounts::Clear() {
  counts_.fill(0);
  flag_ = 0;
}

void CCashCounts::Set(const std::array<int32_t, kDenominations>& counts) {
  counts_ = counts;
  flag_ = 0;
}

void CCashCounts::SetAt(int index, int32_t count) {
  if (IsIndex(index)) counts_[static_cast<size_t>(index)] = count;
}

int32_t CCashCounts::Get(int index) const {
  return IsIndex(index) ? counts_[static_cast<size_t>(index)] : kBadIndexCount;
}

int64_t CCashCounts::GetAmount(int index) const {
  if (!IsIndex(index)) return -1;
  const auto i = static_cast<size_t>(index);
  return int64_t{counts_[i]} * kFaceValues[i];
}

int64_t CCashCounts::GetTotalAmount() const {
  int64_t total = 0;
  for (int i = 0; i < kDenominations; ++i) total += GetAmount(i);
  return total;
}

bool CCashCounts::IsZero(int selector) const {
  const int first = selector == kCoinsOnly ? kFirstCoin : 0;
  // Coins are indices 4 to 9 and bills 0 to 3; another selector leaves both bounds wide, giving 0
  // to 9.
  const int end = selector == kBillsOnly ? kFirstCoin : kDenominations;
  for (int i = first; i < end; ++i) {
    if (counts_[static_cast<size_t>(i)] != 0) return false;
  }
  return true;
}

CCashCounts CCashCounts::Add(const CCashCounts& a, const CCashCounts& b) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  CCashCounts sum;
  for (size_t i = 0; i < kDenominations; ++i) {
    // Adding in 64 bits lets clamp see the true sum: 2147483647 + 1 becomes 2147483647 instead of
    // wrapping to a negative count.
    const int64_t s = int64_t{a.counts_[i]} + b.counts_[i];
    sum.counts_[i] = static_cast<int32_t>(std::clamp(s, kMin, kMax));
  }
  return sum;
}
