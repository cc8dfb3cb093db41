/*
 * Derives store and unit states from the current fields on each call and stores nothing.
 */
#include "tools/machine-simulator/machine_state.h"

#include <cstddef>

namespace sim {
namespace {

bool Filling(uint8_t state) { return state == kStoreNearFull || state == kStoreFull; }

}  // namespace

uint8_t MachineState::StoreState(int index) const {
  // Forced states win over the count, so a test can report a full store that holds nothing; only a
  // negative entry falls through to the inventory.
  const int forced = store_state[static_cast<std::size_t>(index)];
  if (forced >= 0) return static_cast<uint8_t>(forced);
  const int count = inventory[static_cast<std::size_t>(index)];
  if (count <= 0) return kStoreEmpty;
  return count < 5 ? kStoreNearEmpty : kStoreNormal;
}

uint8_t MachineState::UnitStates() const {
  // Mask 0xCC keeps bits 2, 3, 6 and 7; 0xFF here still leaves bits 0, 1, 4 and 5 to the stores.
  uint8_t bits = unit_state_bits & 0xCC;
  if (Filling(seventh_coin_state)) bits |= 0x01;
  for (int i = kFirstCoin; i < kDenominationCount; ++i) {
    if (Filling(StoreState(i))) bits |= 0x02;
  }
  if (Filling(bill_state6)) bits |= 0x10;
  if (Filling(bill_state5)) bits |= 0x20;
  return bits;
}

}  // namespace sim
