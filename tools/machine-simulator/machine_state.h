#pragma once
// What the simulated machine reports about itself: its cash, the states of its stores and
// units, and the less common values of its replies. The reply encoders read it; tests set any
// field through CashMachine::Edit. Plain values, no lock.

#include <array>
#include <cstdint>
#include <vector>

#include "tools/machine-simulator/cash_model.h"

namespace sim {

// Store states as the machine reports them.
inline constexpr uint8_t kStoreEmpty = 0;
inline constexpr uint8_t kStoreNearEmpty = 1;
inline constexpr uint8_t kStoreNormal = 2;
inline constexpr uint8_t kStoreNearFull = 3;
inline constexpr uint8_t kStoreFull = 4;

// One unit's side of the detailed status: code, state, flags and extra byte.
struct UnitSide {
  uint16_t code = 0;
  uint8_t state = 0;
  uint8_t flags = 0;
  uint8_t extra = 0;
};

struct MachineState {
  Counts inventory{};     // in record order (kYen)
  Counts deposit{};       // counted in the open deposit session
  Counts replenished{};   // counted by the last replenishment
  std::array<int, 2> supply_extra{};  // the two values after the counts of '<'

  // Stores per denomination: -1 follows the count (0 empty, below 5 near empty, else normal).
  std::array<int, kDenominationCount> store_state{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t bill_state5 = kStoreNormal;
  uint8_t bill_state6 = kStoreNormal;
  uint8_t seventh_coin_state = kStoreNormal;

  // Less common values, in the orders of the records they fill: bills 10000 .. 1000,
  // coins 500 .. 1.
  std::array<int, 4> second_bill{};
  std::array<int, 6> second_coin{};
  std::array<int, 6> extra_coin{};
  std::array<int, 4> third_bill{};
  std::array<int, 4> fourth_bill{};
  int extra_a = 0;
  int extra_b = 0;
  std::array<uint8_t, 6> two_bit_values{};  // 0..3 each
  uint8_t value_v = 0;                      // 0..3
  uint8_t s1 = 0;
  uint8_t s2 = 0;
  uint8_t unit_state_bits = 0;  // unit-state bits 2, 3, 6, 7; the others follow the stores
  uint8_t mode = 0;             // bit 0 coin side out of use, bit 1 bill side out of use
  UnitSide bill_side;
  UnitSide coin_side;
  uint8_t pending = 0;  // status sub-code 1: a nibble that marks pending work

  // Deposit data: the cancel nibble and, when not -1, the units' states (1 ready, 2 counting,
  // 3 error, 4 reject, 5 cassette full, 6 set error, 7 reset).
  int cancel_nibble = 0;
  int bill_unit_state = -1;
  int coin_unit_state = -1;

  uint8_t StoreState(int index) const;
  // High nibble bill unit, low nibble coin unit: bit 0 the seventh coin store, bit 1 any coin
  // store, bit 4 bill store 6, bit 5 bill store 5 near full or full; the rest unit_state_bits.
  uint8_t UnitStates() const;
};

}  // namespace sim
