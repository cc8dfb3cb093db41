#pragma once
// For the registry's own tests, not for other callers.

#include <vector>

#include "platform/registry/registry.h"

namespace platform::registry_internal {

// Registry::SetValues without its check that the file can hold each value's name and text,
// so that a test can hand a save what the file cannot hold and see the save's read-back refuse
// it, as it would refuse whatever such a check might one day let through.
RegistryStatus SetValuesUnchecked(const Registry& registry, const std::vector<RegistryKeyValues>& keys);

}  // namespace platform::registry_internal
