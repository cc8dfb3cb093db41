/*
 * Does the arithmetic on cash counts that the simulated machine uses to pay out, take in and
 * spread cash. The functions keep no state and index their arrays in the record order of kYen,
 * bills before coins. PayAmount relies on that order running from the largest value to the
 * smallest.
 */
#include "tools/machine-simulator/cash_model.h"

#include <algorithm>

namespace sim {

int64_t ValueOf(const Counts& counts) {
  int64_t total = 0;
  // Widened before multiplying, since 300000 bills of 10000 yen already exceed a 32-bit int.
  for (int i = 0; i < kDenominationCount; ++i) total += int64_t{kYen[i]} * counts[i];
  return total;
}

Counts Sum(const Counts& a, const Counts& b) {
  Counts out{};
  for (int i = 0; i < kDenominationCount; ++i) out[i] = a[i] + b[i];
  return out;
}

Counts Less(const Counts& a, const Counts& b) {
  Counts out{};
  for (int i = 0; i < kDenominationCount; ++i) out[i] = std::max(0, a[i] - b[i]);
  return out;
}

bool Covers(const Counts& have, const Counts& take) {
  for (int i = 0; i < kDenominationCount; ++i) {
    if (take[i] > have[i]) return false;
  }
  return true;
}

bool IsZero(const Counts& counts) {
  return std::all_of(counts.begin(), counts.end(), [](int c) { return c == 0; });
}

Counts CountsOf(std::initializer_list<std::pair<int, int>> yen_and_count) {
  Counts out{};
  for (const auto& [yen, count] : yen_and_count) {
    for (int i = 0; i < kDenominationCount; ++i) {
      // Repeated values add up, and a value that is no denomination is ignored.
      if (kYen[i] == yen) out[i] += count;
    }
  }
  return out;
}

bool PayAmount(int64_t amount, const Counts& have, const DenominationMask& usable, Counts* out) {
  if (amount < 0) return false;
  Counts paid{};
  int64_t rest = amount;
  for (int i = 0; i < kDenominationCount; ++i) {
    if (!usable[i] || have[i] <= 0) continue;
    // Takes as many as fit and never goes back: 6000 yen from one 5000 and three 2000 bills takes
    // the 5000, is left with 1000 and fails, although three 2000 bills would do.
    const int64_t n = std::min<int64_t>(rest / kYen[i], have[i]);
    paid[i] = static_cast<int>(n);
    rest -= n * kYen[i];
  }
  if (rest != 0) return false;
  *out = paid;
  return true;
}

std::vector<Counts> SplitOverPolls(const Counts& counts, int polls) {
  const int n = std::max(1, polls);
  std::vector<Counts> batches(static_cast<size_t>(n), Counts{});
  for (int d = 0; d < kDenominationCount; ++d) {
    for (int i = 0; i < n; ++i) {
      // The first counts[d] % n batches get one more: 7 over 3 polls gives 3, 2, 2.
      batches[static_cast<size_t>(i)][d] = counts[d] / n + (i < counts[d] % n ? 1 : 0);
    }
  }
  return batches;
}

}  // namespace sim
