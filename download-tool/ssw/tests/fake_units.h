#pragma once
// Two units' switches in memory, in place of the line: reads copy them, writes change them, and
// a test can make a read, the port or the k-th write fail.

#include <vector>

#include "download-tool/ssw/ssw_images.h"
#include "download-tool/ssw/ssw_units.h"
#include "download-tool/ssw/tests/ssw_test_support.h"

namespace vosik::ssw::testing {

class FakeUnits : public SswUnits {
 public:
  SswImage bill{};
  SswImage coin{};
  int fail_reads = 0;       // so many next reads fail
  int fail_unit = -1;       // every read of this unit code fails
  bool fail_open = false;
  int fail_write_at = 0;    // the k-th write attempt (from 1) fails; 0: none
  std::vector<Write> writes;  // every attempt, failed ones too
  int reads = 0;
  uint32_t error = 0;
  bool port_open = false;

  bool ReadUnitSsw(int unit_code, uint8_t* buffer, size_t length) override {
    ++reads;
    error = 0;
    if (fail_reads > 0 || unit_code == fail_unit) {
      if (fail_reads > 0) --fail_reads;
      error = 0x1121;
      return false;
    }
    const SswImage& image = unit_code == kBillReadUnit ? bill : coin;
    for (size_t i = 0; i < length && i < image.size(); ++i) buffer[i] = image[i];
    return true;
  }
  bool OpenTransferPort() override { return port_open = !fail_open; }
  void CloseTransferPort() override { port_open = false; }
  bool SendSswWrite(int target, int number, uint8_t value) override {
    writes.push_back({target, number, value});
    if (!port_open || int(writes.size()) == fail_write_at) {
      error = 0x010D03;
      return false;
    }
    (target == kBillTarget ? bill : coin)[size_t(number - 1)] = value;
    return true;
  }
  void SetErrorCode(uint32_t word) override { error = word; }
};

}  // namespace vosik::ssw::testing
