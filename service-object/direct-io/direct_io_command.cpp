/*
 * Takes a DirectIO command through one fixed sequence in which every return from Run goes through
 * EndMethodResult, so a method that was begun is also ended. Refusals and the no-device answer
 * return before Execute; after it, its result decides whether Run finishes the record with 0 or
 * keeps the codes already there.
 */
#include "service-object/direct-io/direct_io_command.h"

#include <cstring>

#include "machine-link/settings/machine_profile.h"

namespace {

constexpr int32_t kIllegal = 106;

}  // namespace

bool ModelIn(ModelSet models) {
  const int32_t model = MachineProfile::Current().Model();
  // The range test comes first because a shift by a negative count is undefined. With models 5 and
  // 6 the set is 0x60: model 5 gives 0x60 >> 5 = 3, low bit set; model 4 gives 6, low bit clear.
  return model >= 0 && model < 7 && ((models >> model) & 1u) != 0;
}

void DirectIOCall::SetText(const std::string& text) const {
  if (request.text != nullptr) *request.text = text;
}

int32_t DirectIOCommand::EndWith(DirectIOService& service, CMethodRecord& record, int32_t code) {
  record.Finish(code, 0, 0);
  return service.EndMethodResult(record);
}

int32_t DirectIOCommand::Run(DirectIOService& service, const DirectIORequest& request) {
  ServiceCore& core = service.Core();
  CMethodRecord record(frame_.method_id, core.clock);
  record.SetParameterText(ParameterText(request));
  if (request.no_log) record.SetNoLog();
  service.BeginMethod(record);
  if (frame_.model_test == ModelTest::kBeforeChecks) {
    if (!ModelIn(frame_.models)) return EndWith(service, record, kIllegal);
    if (!PrepareBeforeChecks(service, request)) return EndWith(service, record, kIllegal);
  }
  if (!service.CheckCallable(record)) return service.EndMethodResult(record);
  if (frame_.model_test == ModelTest::kAfterChecks && !ModelIn(frame_.models)) {
    return EndWith(service, record, kIllegal);
  }
  if (core.config.no_device && !frame_.runs_without_device) {
    AnswerWithoutMachine(core, request);
    return EndWith(service, record, 0);
  }
  bool succeeded = false;
  {
    // The inner block destroys the DeviceCall before the record is finished and EndMethodResult
    // runs.
    DeviceCall device(core, record);
    DirectIOCall call{service, core, request, device};
    succeeded = Execute(call);
  }
  if (succeeded) {
    record.Finish(0, 0, 0);
  } else {
    // Execute left its result in the record; Finish would overwrite it.
    record.SetEndTime();
  }
  return service.EndMethodResult(record);
}

bool HasStoredReply(const CCommon& command) {
  // Stops at a zero byte or the array's end, so a reply without a terminator is not read past its
  // end.
  return ::strnlen(reinterpret_cast<const char*>(command.reply), sizeof(command.reply)) > 1;
}

bool ReadWithRetries(DirectIOCall& call, const CCommon& command, const std::function<bool()>& run,
                     const std::function<std::string(const std::string&)>& failure_text,
                     int tries) {
  for (int i = 0; i < tries; ++i) {
    if (run()) return true;
  }
  if (HasStoredReply(command)) {
    call.Record().SetParameterText(failure_text(command.GetReplyText()));
  }
  return false;
}

std::string ZeroText(int digits) { return std::string(static_cast<size_t>(digits), '0'); }
