// CheckHealth, whose machine work is not built yet: it runs the call scaffold's refusals and
// otherwise answers that the call is not available (106); and DirectIO, which hands each call
// to the handler of its command number.

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/core/tassil.h"

int32_t CTassil::Unavailable(int32_t method_id, std::string parameter_text) {
  CMethodRecord record(method_id, core_.clock);
  record.SetParameterText(std::move(parameter_text));
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  record.Finish(106, 0, 0);
  return EndMethodResult(record);
}

int32_t CTassil::CheckHealth(int32_t level) {
  return Unavailable(kMethodCheckHealth, platform::Format("%d", level));
}

int32_t CTassil::DirectIO(int32_t command, int32_t* data, std::string* text) {
  return direct_io_.Dispatch(*this, {command, data, text});
}
