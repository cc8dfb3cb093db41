/*
 * Reads the detailed status for one sub-code; the caller gets the bare reply text, the record gets
 * it behind the request's data.
 */
#include "service-object/direct-io/read/status_read.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/core/relay_mode_off.h"

DirectIOStatusRead::DirectIOStatusRead() : DirectIOCommand({.method_id = kMethodDiStatusRead}) {}

std::string DirectIOStatusRead::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%02x", static_cast<unsigned>(request.Data()));
}

void DirectIOStatusRead::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(64);
}

bool DirectIOStatusRead::Execute(DirectIOCall& call) {
  // Must outlive the attempts below, so it is a local of the whole method.
  RelayModeOff relay_off;
  // Only the low byte goes to the machine, but the record prints the whole word: 0x105 asks for
  // sub-code 5 and is recorded as "105,".
  const int32_t sub_code = call.request.Data() & 0xFF;
  CStatusRead read;
  read.SetSSWInfo(call.core.machine.settings);
  const bool read_ok = ReadWithRetries(
      call, read, [&] { return call.core.exec.ExecStatusRead(read, sub_code, call.Record()); },
      [](const std::string& text) { return text; });
  if (!read_ok) return false;
  const std::string text = read.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(
      platform::Format("%02x,%s", static_cast<unsigned>(call.request.Data()), text.c_str()));
  return true;
}
