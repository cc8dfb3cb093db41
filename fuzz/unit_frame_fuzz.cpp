// Whatever the machine's side of the line may send: a command is sent and its reply kind read,
// and after DLE the reply frame, through the link's test seam (a device opener that gives the
// link a scripted line on a manual clock, so that silences cost no time).
//
// Input: the reply mask ('0' or 0x40 by the low bit of the first byte), the expected data
// length (the second byte; 255 for any), then the bytes the line delivers; after them it stays
// silent.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "machine-link/commands/common.h"
#include "machine-link/link/comm_trace_log.h"
#include "machine-link/link/line_link.h"
#include "machine-link/link/serial.h"
#include "machine-link/link/tests/fake_device.h"

namespace {

class StatusRead : public CCommon {
 public:
  StatusRead(uint8_t mask_byte, uint8_t expected) {
    request[1] = ';';
    std::memcpy(request + 4, "01", 2);
    data_length = 2;
    time_out = 1500;
    mask = mask_byte;
    expected_length = expected;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  platform::ManualClock clock;
  Serial serial(clock);
  serial.SetDeviceOpener([&](const std::string&, int*) {
    auto device = std::make_unique<FakeDevice>(clock);
    for (size_t i = 2; i < size; ++i) device->incoming_.push_back(data[i]);
    return device;
  });
  serial.SetPort("COM1", "/dev/fuzz");
  if (!serial.Open()) return 0;
  CCOMMTRACELOG trace;
  LineLink link(serial, trace, clock);
  StatusRead command((data[0] & 1) != 0 ? 0x40 : '0', data[1]);
  if (link.Transact(command) == kDle) link.ReceiveResponse(command);
  return 0;
}
