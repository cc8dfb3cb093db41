#pragma once
// COpenDrawer: opens a cash drawer attached to the machine ('P'). The caller allows it only
// when the machine's settings have a drawer.

#include <cstdint>

#include "machine-link/commands/common.h"

class COpenDrawer final : public CCommon {
 public:
  // Letter 'P', 2 data characters, 500 ms (1500 ms on models 5 and 6).
  void Init();
  // The drawer number 0 to 255 as two upper-case hexadecimal digits ("%02X"). False with
  // result 106, nothing to send, for a number outside that range (it would not fit the two
  // characters).
  bool Prepare(int32_t number);
  // Reply: ACK, ETB. (No status is sensed before the drawer.)
  bool CheckReply();
};
