#pragma once
// What the SSW menu needs of the units: reading a unit's 200 switches and writing one switch
// over the transfer port, with the tool's error word. The tool's unit commands implement it;
// tests put a pair of images in its place. Called on the dialog thread only.

#include <cstddef>
#include <cstdint>

namespace vosik::ssw {

class SswUnits {
 public:
  virtual ~SswUnits() = default;
  // Clears the error word, opens the transfer port on the chosen port and rate, reads switches
  // 1 to 100 and then 101 to 200 of a unit (unit code 1: bill, 0: coin) into `buffer`, and
  // closes the port. A failed first block leaves the buffer untouched; a failed second block
  // leaves its first 100 bytes filled.
  virtual bool ReadUnitSsw(int unit_code, uint8_t* buffer, size_t length) = 0;
  // Closes the transfer port and opens it again on the chosen port and rate (7E1).
  virtual bool OpenTransferPort() = 0;
  virtual void CloseTransferPort() = 0;
  // Writes one switch (target 0: bill, 2: coin) over the open port with its own retries; a
  // failure leaves its cause in the error word.
  virtual bool SendSswWrite(int target, int number, uint8_t value) = 0;
  virtual void SetErrorCode(uint32_t word) = 0;
};

}  // namespace vosik::ssw
