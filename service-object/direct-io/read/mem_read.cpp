/*
 * Reads machine memory at a given address; the caller gets the bare reply text, while the record
 * gets it with the address in front.
 */
#include "service-object/direct-io/read/mem_read.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

namespace {

// Four digits is a minimum width: address 0x1f with text "00ff" gives "001f,00ff".
std::string WithAddress(int32_t data, const std::string& text) {
  return platform::Format("%04x,%s", static_cast<unsigned>(data), text.c_str());
}

}  // namespace

DirectIOMemRead::DirectIOMemRead() : DirectIOCommand({.method_id = kMethodDiMemRead}) {}

std::string DirectIOMemRead::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%04x", static_cast<unsigned>(request.Data()));
}

void DirectIOMemRead::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(64);
}

bool DirectIOMemRead::Execute(DirectIOCall& call) {
  // Taken once, so that the attempts and the record's text use the same address.
  const int32_t address = call.request.Data();
  CMemRead read;
  read.SetSSWInfo(call.core.machine.settings);
  const bool read_ok = ReadWithRetries(
      call, read, [&] { return call.core.exec.ExecMemRead(read, address, call.Record()); },
      [&](const std::string& text) { return WithAddress(address, text); });
  if (!read_ok) return false;
  const std::string text = read.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(WithAddress(address, text));
  return true;
}
