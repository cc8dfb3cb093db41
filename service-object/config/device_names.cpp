/*
 * Finds the model number of a device name by searching the name table.
 */
#include "service-object/config/device_names.h"

std::optional<int32_t> ModelOfDeviceName(std::string_view name) {
  for (size_t model = 0; model < kDeviceNames.size(); ++model) {
    if (kDeviceNames[model] == name) return static_cast<int32_t>(model);
  }
  return std::nullopt;
}
