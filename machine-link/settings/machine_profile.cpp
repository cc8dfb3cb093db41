/*
 * Turns a model number and an inventory layout into answers looked up in a constant table with one
 * row per model. The setters store the two process-wide values, and each Current() call builds a
 * fresh profile from them, so a profile already held does not follow a later store.
 */
#include "machine-link/settings/machine_profile.h"

#include <array>

#include "machine-link/settings/machine_globals.h"

namespace {

using P = DepositPreCheck;

// clang-format off
constexpr std::array<ModelFacts, 7> kModels = {{
  // bill  710    buzzer 0x80   secs   sensor 2000   code10 relay  exits pre-check               unreported coin log
  {true,  false, false, false, false, false, false, false, false, 2, P::kNone,           0, "QN"  },  // 0
  {false, false, true,  false, true,  true,  false, false, false, 1, P::kCoinStatus,     0, "QN"  },  // 1
  {true,  false, false, true,  true,  true,  false, true,  true,  2, P::kExtendedStatus, 0, "QN"  },  // 2
  {true,  false, false, true,  true,  true,  false, false, false, 2, P::kExtendedStatus, 0, "QN90"},  // 3
  {true,  false, false, true,  false, true,  false, false, false, 2, P::kInventory,      0, "QN"  },  // 4
  {true,  true,  true,  true,  true,  true,  true,  true,  false, 2, P::kExtendedStatus, 8, "QN"  },  // 5
  {false, true,  true,  false, true,  true,  false, true,  false, 0, P::kCoinStatus,     0, "QN"  },  // 6
}};
// clang-format on

}  // namespace

// An out-of-range model becomes 0 before it indexes the table; model_ must stay declared ahead of
// facts_, whose initialiser uses it.
MachineProfile::MachineProfile(int32_t model, int32_t inventory_layout)
    : model_(model >= 0 && model < static_cast<int32_t>(kModels.size()) ? model : 0),
      inventory_layout_(inventory_layout),
      facts_(&kModels[static_cast<size_t>(model_)]) {}

MachineProfile MachineProfile::Current() {
  // The :: reaches the global, which the member function of the same name would otherwise hide.
  return MachineProfile(ModelType.load(), ::InventoryLayout.load());
}

MachineProfile MachineProfile::Of(int32_t model, int32_t inventory_layout) {
  return MachineProfile(model, inventory_layout);
}

size_t MachineProfile::InventoryReplyLength() const {
  return ::InventoryReplyLength(inventory_layout_);
}

size_t InventoryReplyLength(int32_t layout) {
  switch (layout) {
    case 1: return 74;
    case 2: return 98;
    case 3: return 118;
    case 4: return 18;
    case 5: return 39;
    default: return 0;
  }
}

// Stored unchecked; the range check happens when a profile is built.
void SetMachineModel(int32_t model) { ModelType.store(model); }

void SetInventoryLayout(int32_t layout) { ::InventoryLayout.store(layout); }
