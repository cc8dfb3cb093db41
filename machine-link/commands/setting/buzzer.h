#pragma once
// CBuzzer: sounds the machine's buzzer ('Q') with two pattern bytes. Whether the machine has
// a buzzer is decided by the caller from the service object's own settings record before it
// sends; this class only builds the request.

#include <cstdint>

#include "machine-link/commands/common.h"

class CBuzzer final : public CCommon {
 public:
  // Letter 'Q', 4 data characters, 1500 ms.
  void Init();
  // The two bytes as four nibble characters; always true.
  bool Prepare(uint8_t first, uint8_t second);
  // Reply: ACK. (No status is sensed before the buzzer.)
  bool CheckReply();
};
