/*
 * Polls the line once and gives the answer byte as two hexadecimal digits to both the caller's
 * text and the record; a failed poll leaves its own result codes instead.
 */
#include "service-object/direct-io/line/enq.h"

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"

DirectIOEnq::DirectIOEnq() : DirectIOCommand({.method_id = kMethodDiEnq}) {}

void DirectIOEnq::AnswerWithoutMachine(ServiceCore&, const DirectIORequest& request) {
  if (request.text != nullptr) *request.text = "ACK";
}

bool DirectIOEnq::Execute(DirectIOCall& call) {
  CCommon holder;
  int32_t kind = -1;
  if (!call.core.link.PollStatus(&kind, holder)) {
    int32_t code = 0;
    int32_t extended = 0;
    holder.GetResult(&code, &extended);
    call.Record().SetResult(code, extended, 0);
    return false;
  }
  // The mask keeps one byte, so -1 prints as "ff" rather than "ffffffff".
  const std::string text = platform::Format("%02x", static_cast<unsigned>(kind) & 0xFF);
  call.SetText(text);
  call.Record().SetParameterText(text);
  return true;
}
