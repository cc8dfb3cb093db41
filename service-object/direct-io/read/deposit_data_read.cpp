/*
 * Reads the deposit data and gives the reply text to both the caller and the record.
 */
#include "service-object/direct-io/read/deposit_data_read.h"

#include "machine-link/records/method_names.h"

DirectIODepositDataRead::DirectIODepositDataRead()
    : DirectIOCommand({.method_id = kMethodDiDepositDataRead}) {}

void DirectIODepositDataRead::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(39);
}

bool DirectIODepositDataRead::Execute(DirectIOCall& call) {
  CDepositDataRead read;
  read.SetSSWInfo(call.core.machine.settings);
  const bool read_ok = ReadWithRetries(
      call, read, [&] { return call.core.exec.ExecDepositDataRead(read, true, call.Record()); },
      [](const std::string& text) { return text; });
  // When the attempts fail, the caller's text is not set here; the reply is taken from the object
  // only after success.
  if (!read_ok) return false;
  const std::string text = read.GetReplyText();
  call.SetText(text);
  call.Record().SetParameterText(text);
  return true;
}
