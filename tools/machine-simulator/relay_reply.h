#pragma once
// The packed reply to the relay request 'R' of a machine whose bill unit reports through its
// coin unit: every character carries 6 bits with bit 6 set (the length characters too, which
// the frame adds). Four selector characters and a status code come first, then one
// sub-record for each selector bit that is set, in selector order.

#include <cstdint>
#include <map>
#include <string>

#include "tools/machine-simulator/machine_state.h"

namespace sim {

// A selector bit: selector 0..3, bit 0..5.
struct RelayPart {
  int selector = 0;
  int bit = 0;
  auto operator<=>(const RelayPart&) const = default;
};

class RelayEncoder {
 public:
  // The reply's data characters. With everything (request byte 1) every part is sent;
  // otherwise only the parts whose characters differ from the last reply's.
  std::string Encode(const MachineState& state, uint8_t status, bool everything);
  // Forgets the last reply, so that the next one sends every part.
  void Forget() { last_.clear(); }

 private:
  std::map<RelayPart, std::string> last_;
};

// The 12 bits of a three-digit or 16 bits of a four-digit decimal value as BCD, spread over
// two or three characters of 6 bits (bit 6 set).
std::string PackedDecimal(int value, int digits);

}  // namespace sim
