#pragma once
// Settings records for the store's tests: a model's bank 1 with chosen switches 17 and 35 (the
// 2000-note base and the bill denomination code), bank 0 all zero.

#include <cstdint>
#include <string>

#include "machine-link/settings/tests/model_scope.h"
#include "machine-link/settings/ssw_info.h"

inline CSSWInfo MakeSettings(int32_t model, uint8_t sw17, uint8_t sw35) {
  SetMachineModel(model);
  std::string bank1;
  for (int n = 1; n <= CSSWInfo::kSwitchCount; ++n) {
    const uint8_t b = n == 17 ? sw17 : (n == 35 ? sw35 : 0);
    bank1 += static_cast<char>(0x30 + (b >> 4));
    bank1 += static_cast<char>(0x30 + (b & 0x0F));
  }
  CSSWInfo info;
  info.SetBank1(bank1);
  info.SetBank0(std::string(400, '0'));
  info.UpdateFlags();
  return info;
}

inline constexpr const char* kFullList = "1,5,10,50,100,500;1000,2000,5000,10000";
inline constexpr const char* kNo2000List = "1,5,10,50,100,500;1000,5000,10000";
inline constexpr const char* kCoinList = "1,5,10,50,100,500";
