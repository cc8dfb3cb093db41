#pragma once
// The software-switch writes that every enable makes, per model: which of the seven writes a
// model's row asks for, and the bits each one sets. A write is sent only when the machine's
// switch does not already hold those bits; that judgement is the caller's, against its settings
// record.

#include <cstdint>
#include <vector>

#include "machine-link/settings/machine_profile.h"
#include "service-object/config/registry_settings.h"

struct SwitchWrite {
  int32_t bank;
  int32_t number;
  uint8_t value;
  uint8_t mask;
  bool operator==(const SwitchWrite&) const = default;
};

// The writes of the model's row, in their order, for the registry's settings.
std::vector<SwitchWrite> ModelSwitchWrites(const MachineProfile& profile,
                                           const RegistrySettings& config);
