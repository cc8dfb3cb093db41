#pragma once
// The SSW menu's units over the tool's own unit commands and transfer port: switch images are
// read with the unit switch-image reader, switches written with the switch write on
// g_CommPort, opened on g_PortName and g_BaudRate. Main thread.

#include "download-tool/ssw/ssw_units.h"

namespace vosik::ssw {

class EngineSswUnits : public SswUnits {
 public:
  bool ReadUnitSsw(int unit_code, uint8_t* buffer, size_t length) override;
  bool OpenTransferPort() override;
  void CloseTransferPort() override;
  bool SendSswWrite(int target, int number, uint8_t value) override;
  void SetErrorCode(uint32_t word) override;
};

}  // namespace vosik::ssw
