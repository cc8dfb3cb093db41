/*
 * Sends the mode word through ReadWithRetries and returns the reply text to the caller. The log
 * parameter starts as the word alone and becomes word and reply once the command has succeeded.
 */
#include "service-object/direct-io/settings/deposit_mode.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

namespace {

// Word 0x1a with reply "0010" gives "001a,0010".
std::string WithWord(int32_t word, const std::string& text) {
  return platform::Format("%04x,%s", static_cast<unsigned>(word), text.c_str());
}

}  // namespace

DirectIODepositMode::DirectIODepositMode()
    : DirectIOCommand({.method_id = kMethodDiDepositMode}) {}

std::string DirectIODepositMode::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%04x", static_cast<unsigned>(request.Data()));
}

void DirectIODepositMode::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(4);
}

bool DirectIODepositMode::Execute(DirectIOCall& call) {
  const int32_t word = call.request.Data();
  CDepositMode command;
  command.SetSSWInfo(call.core.machine.settings);
  // The same command object serves each attempt and still holds the reply afterwards; the second
  // lambda formats a reply text for the log.
  const bool ok = ReadWithRetries(
      call, command, [&] { return call.core.exec.ExecDepositMode(command, word, call.Record()); },
      [&](const std::string& text) { return WithWord(word, text); });
  if (!ok) return false;
  const std::string text = command.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(WithWord(word, text));
  return true;
}
