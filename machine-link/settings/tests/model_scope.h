#pragma once
// Tests: the machine model and inventory layout that an open and its first contact would set,
// for the life of one scope. At its end a fresh process's state comes back (model 0, layout not
// known), so that no test leaves its model to the next.

#include <cstdint>

#include "machine-link/settings/machine_profile.h"

class ModelScope {
 public:
  explicit ModelScope(int32_t model = 0, int32_t inventory_layout = 0) {
    SetMachineModel(model);
    SetInventoryLayout(inventory_layout);
  }
  ~ModelScope() {
    SetMachineModel(0);
    SetInventoryLayout(0);
  }
  ModelScope(const ModelScope&) = delete;
  ModelScope& operator=(const ModelScope&) = delete;

  // Another model (the layout stays).
  void Set(int32_t model) { SetMachineModel(model); }
  void SetLayout(int32_t inventory_layout) { SetInventoryLayout(inventory_layout); }
};
