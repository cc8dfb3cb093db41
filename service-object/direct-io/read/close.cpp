/*
 * Sends the closing command with a mode and an amount, and gives the reply text to both the caller
 * and the record.
 */
#include "service-object/direct-io/read/close.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOClose::DirectIOClose()
    : DirectIOCommand({.method_id = kMethodDiClose,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

std::string DirectIOClose::ParameterText(const DirectIORequest& request) const {
  // Two digits is a minimum width: mode 1 prints as "01", a negative one as eight digits.
  return platform::Format("%02X,%s", static_cast<unsigned>(request.Data()),
                          request.text != nullptr ? request.text->c_str() : "");
}

void DirectIOClose::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(88);
}

bool DirectIOClose::Execute(DirectIOCall& call) {
  CClose read;
  read.SetSSWInfo(call.core.machine.settings);
  read.SetMode(call.request.Data());
  read.SetAmount(call.request.text != nullptr ? *call.request.text : "");
  // The first lambda makes one attempt on the same command object, so each try reuses the mode and
  // amount set above.
  const bool ok = ReadWithRetries(
      call, read, [&] { return call.core.exec.ExecClose(read, call.Record()); },
      [](const std::string& text) { return text; });
  if (!ok) return false;
  const std::string text = read.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(text);
  return true;
}
