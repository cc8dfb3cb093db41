/*
 * Passes the SSW menu's calls on to the tool's own unit commands and to g_CommPort;
 * OpenTransferPort comes before SendSswWrite, which writes through that port, and
 * CloseTransferPort ends the transfer.
 */
#include "download-tool/ssw/engine_units.h"

#include "download-tool/core/tool_state.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/unit/unit_commands.h"

namespace vosik::ssw {

bool EngineSswUnits::ReadUnitSsw(int unit_code, uint8_t* buffer, size_t length) {
  return vosik::ReadUnitSsw(unit_code, buffer, length);
}

bool EngineSswUnits::OpenTransferPort() {
  // Closing first lets Open start afresh with these settings.
  g_CommPort.Close();
  return g_CommPort.Open(g_PortName, g_BaudRate, kParityEven, 7, kOneStopBit, kLineOff, kLineOff);
}

void EngineSswUnits::CloseTransferPort() { g_CommPort.Close(); }

bool EngineSswUnits::SendSswWrite(int target, int number, uint8_t value) {
  return vosik::SendSswWrite(g_CommPort, target, number, value);
}

void EngineSswUnits::SetErrorCode(uint32_t word) { g_ErrorCode = word; }

}  // namespace vosik::ssw
