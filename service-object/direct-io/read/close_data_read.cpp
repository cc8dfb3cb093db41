/*
 * Reads the closing data of one hour and gives the reply text to both the caller and the record.
 */
#include "service-object/direct-io/read/close_data_read.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOCloseDataRead::DirectIOCloseDataRead()
    : DirectIOCommand({.method_id = kMethodCloseDataRead,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

std::string DirectIOCloseDataRead::ParameterText(const DirectIORequest& request) const {
  return platform::Format("%d", request.Data());
}

void DirectIOCloseDataRead::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  // As many zeros as a real reply has digits, so the caller sees the usual length.
  if (request.text != nullptr) *request.text = ZeroText(90);
}

bool DirectIOCloseDataRead::Execute(DirectIOCall& call) {
  CCloseDataRead read;
  read.SetSSWInfo(call.core.machine.settings);
  // Set once before the attempts; each try sends from the same object and so asks for the same
  // hour.
  read.SetHour(call.request.Data());
  const bool ok = ReadWithRetries(
      call, read, [&] { return call.core.exec.ExecCloseDataRead(read, call.Record()); },
      [](const std::string& text) { return text; });
  if (!ok) return false;
  const std::string text = read.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(text);
  return true;
}
