/*
 * Reads switches as selected by pData and pString, then puts the reply text in pString. The log
 * parameter carries the selector and the text, which is the request before the read and the reply
 * after it.
 */
#include "service-object/direct-io/settings/ssw_read.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

namespace {

// Splits the selector into kind and bank digits: data 3 with text "16" gives "11,16".
std::string SwitchReadText(int32_t data, const std::string& text) {
  return platform::Format("%d%d,%s", data / 2, data % 2, text.c_str());
}

}  // namespace

DirectIOSSWRead::DirectIOSSWRead()
    : DirectIOCommand({.method_id = kMethodDiSswRead,
                       .models = ModelsOf({5, 6}),
                       .model_test = ModelTest::kBeforeChecks}) {}

std::string DirectIOSSWRead::ParameterText(const DirectIORequest& request) const {
  return SwitchReadText(request.Data(), request.text != nullptr ? *request.text : "");
}

void DirectIOSSWRead::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = ZeroText(64);
}

bool DirectIOSSWRead::Execute(DirectIOCall& call) {
  const int32_t data = call.request.Data();
  CSSWRead read;
  read.SetSSWInfo(call.core.machine.settings);
  read.SetIndex(data);
  read.SetData(call.request.text != nullptr ? *call.request.text : "");
  if (!call.core.exec.ExecSSWRead(read, call.Record())) {
    // The caller's text held the requested number, so a failed read replaces it with zeros.
    call.SetText(ZeroText(64));
    return false;
  }
  const std::string text = read.GetReplyText();
  call.SetText(text);
  // For data 1 this starts with "01," and the cut below leaves "01".
  std::string parameter = SwitchReadText(data, text);
  // A page would fill the log line; its number is in the START line.
  if (data / 2 == 0) parameter = parameter.substr(0, parameter.find(','));
  call.Record().SetParameterText(parameter);
  return true;
}
