/*
 * Reads the machine's inventory and gives the reply text to both the caller and the record;
 * without a machine it answers zeros in the length the settings select.
 */
#include "service-object/direct-io/read/inventory_read.h"

#include "machine-link/records/method_names.h"
#include "platform/sync/sync.h"
#include "service-object/core/relay_mode_off.h"

DirectIOSeisa::DirectIOSeisa() : DirectIOCommand({.method_id = kMethodDiSeisa}) {}

void DirectIOSeisa::AnswerWithoutMachine(ServiceCore& core, const DirectIORequest& request) {
  bool short_inventory = false;
  {
    // Without a machine the monitor keeps loading the default settings under the line lock.
    platform::CriticalSectionLock lock(core.link.LineLock());
    // Only the settings read needs the lock, which is released before the caller's text is
    // written.
    short_inventory = (core.machine.settings.Snapshot().Bank1Switch(23) & 0x80) != 0;
  }
  if (request.text != nullptr) *request.text = ZeroText(short_inventory ? 74 : 98);
}

bool DirectIOSeisa::Execute(DirectIOCall& call) {
  // Lives until Execute returns, so it spans all the attempts below.
  RelayModeOff relay_off;
  CAridakaRead read;
  read.SetSSWInfo(call.core.machine.settings);
  const bool read_ok = ReadWithRetries(
      call, read, [&] { return call.core.exec.ExecAridakaRead(read, call.Record()); },
      [](const std::string& text) { return text; });
  if (!read_ok) return false;
  const std::string text = read.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(text);
  return true;
}
