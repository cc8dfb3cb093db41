#pragma once
// Settings, lists and inventories for the cash-movement command tests.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/settings/tests/model_scope.h"
#include "machine-link/settings/ssw_info.h"

namespace movement_test {

inline constexpr const char* kFullList = "1,5,10,50,100,500;1000,2000,5000,10000";
inline constexpr const char* kCoinList = "1,5,10,50,100,500";

struct Switch {
  int number;
  uint8_t value;
};

// Sets ModelType, then a settings record with the given switches and mode byte, derived the way
// a command's copy is.
inline CSSWInfo MakeSettings(int model, std::initializer_list<Switch> bank0 = {},
                             std::initializer_list<Switch> bank1 = {}, uint8_t mode = 0) {
  SetMachineModel(model);
  std::array<uint8_t, CSSWInfo::kSwitchCount> image0{};
  std::array<uint8_t, CSSWInfo::kSwitchCount> image1{};
  for (const Switch& s : bank0) image0[static_cast<size_t>(s.number - 1)] = s.value;
  for (const Switch& s : bank1) image1[static_cast<size_t>(s.number - 1)] = s.value;
  CSSWInfo info;
  info.SetBank0Bytes(image0.data(), image0.size());
  info.SetBank1Bytes(image1.data(), image1.size());
  info.SetMode(mode);
  CSSWInfo copy;
  copy.Copy(info);
  return copy;
}

// An inventory with the same count of every denomination.
inline CCashCounts Inventory(int32_t each) {
  CCashCounts counts;
  counts.Set({each, each, each, each, each, each, each, each, each, each});
  return counts;
}

// '8', the two codes, then the counts (in field order: 2000, 10000, 5000, 1000, 500, 100, 50,
// 10, 5, 1 yen) as 3-digit fields.
inline std::string CollectText(const char* codes, const std::array<int, 10>& counts) {
  std::string text = std::string("8") + codes;
  for (int count : counts) {
    const std::string digits = std::to_string(count);
    text += std::string(3 - digits.size(), '0') + digits;
  }
  return text;
}

}  // namespace movement_test
