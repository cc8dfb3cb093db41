#pragma once
// The seven machine models by their device names (kDeviceNames, model numbers 0 to 6 in table
// order, kept with the value rules, whose DeviceName value names them). Plain data and pure
// functions: any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "service-object/config/value_rules.h"

// The model whose device name equals `name` byte for byte; nullopt for any other text.
std::optional<int32_t> ModelOfDeviceName(std::string_view name);
