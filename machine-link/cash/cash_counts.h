#pragma once
// CCashCounts: one count per yen denomination, the value that carries inventories, dispense and
// collect counts, deposit counts and the result of the change calculation through the driver.
//
// Index order (fixed; everything relies on it): 0 = 10000, 1 = 5000, 2 = 2000, 3 = 1000 yen
// (the bills), 4 = 500, 5 = 100, 6 = 50, 7 = 10, 8 = 5, 9 = 1 yen (the coins). Counts are signed
// and unbounded; negative values pass through unchanged. A plain value: no lock, no heap, copy
// it freely; one thread at a time per object.

#include <array>
#include <cstdint>

class CCashCounts {
 public:
  static constexpr int kDenominations = 10;
  static constexpr int kFirstCoin = 4;
  // IsZero selectors.
  static constexpr int kCoinsOnly = 11;
  static constexpr int kBillsOnly = 12;
  // Get's answer for an index outside 0 to 9.
  static constexpr int32_t kBadIndexCount = -50000;
  static constexpr std::array<int32_t, kDenominations> kFaceValues = {
      10000, 5000, 2000, 1000, 500, 100, 50, 10, 5, 1};

  // Zeroed, so that a record read before Clear holds nothing by chance.
  CCashCounts() = default;

  // All counts and the flag to 0.
  void Clear();
  // The ten counts in index order (10000 first); the flag to 0.
  void Set(const std::array<int32_t, kDenominations>& counts);
  // The counts to 0; the flag keeps its value.
  void ClearCounts() { counts_.fill(0); }
  // Replaces one count; an index outside 0 to 9 changes nothing.
  void SetAt(int index, int32_t count);
  // The count at the index; kBadIndexCount outside 0 to 9.
  int32_t Get(int index) const;
  // Count times face value; -1 outside 0 to 9. 64-bit, so that no count can overflow it.
  int64_t GetAmount(int index) const;
  // Sum of GetAmount over all ten indices.
  int64_t GetTotalAmount() const;
  // True when every count of the selected part is 0 (kCoinsOnly, kBillsOnly, anything else =
  // all ten). Counts of opposite sign do not cancel out.
  bool IsZero(int selector) const;
  // The counts and the flag of `other`.
  void Copy(const CCashCounts& other) { *this = other; }
  // Per-index sums (saturated to the 32-bit range), flag 0.
  static CCashCounts Add(const CCashCounts& a, const CCashCounts& b);

  // A word that travels with the counts. Clear, Set and Add make it 0, Copy carries it; the
  // driver never gives it another value, so only a raw transfer of a record sets it.
  int32_t Flag() const { return flag_; }
  void SetFlag(int32_t flag) { flag_ = flag; }

  bool operator==(const CCashCounts&) const = default;

 private:
  static bool IsIndex(int index) { return static_cast<unsigned>(index) < kDenominations; }

  std::array<int32_t, kDenominations> counts_{};
  int32_t flag_ = 0;
};
