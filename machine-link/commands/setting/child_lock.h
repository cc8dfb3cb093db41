#pragma once
// CChildLock: switches the machine's local operation lock on or off ('L').

#include <cstdint>

#include "machine-link/commands/common.h"

class CChildLock final : public CCommon {
 public:
  // Letter 'L', 2 data characters, 500 ms (1500 ms on models 5 and 6).
  void Init();
  // 0 (off) or 1 (on), sent as 0x30 + value and '0'. False with result 106, nothing to send,
  // otherwise.
  bool Prepare(int32_t on);
  // Reply: ACK. (No status is sensed before the lock.)
  bool CheckReply();
};
