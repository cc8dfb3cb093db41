#pragma once
// The seven machine models by their device names, model numbers 0 to 6 in table order.
// Plain data and pure functions: any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr std::array<std::string_view, 7> kDeviceNames = {
    "BelmiVEK-90-E/QN-90",  "BelmiQN-520",     "BelmiVEK-520/QN-520", "BelmiVEK-520/QN-90",
    "BelmiVEK-90-E/QN-520", "BelmiVEK/QN-710", "BelmiQN-710",
};

// The model whose device name equals `name` byte for byte; nullopt for any other text.
std::optional<int32_t> ModelOfDeviceName(std::string_view name);

// True when `name` is one of the seven device names in any letter case.
bool IsDeviceNameAnyCase(std::string_view name);
