/*
 * Carries a call from its START line to its END line around the work the method classes do. A
 * method builds a CMethodRecord and passes it to BeginDeviceCall or, where a running movement is
 * no obstacle, to BeginDeviceCallAllowBusy. A refused call is finished and ended in there, so its
 * method only returns the result it was given; an accepted one still has to reach EndMethodResult.
 * The record holds the result until then, while ServiceCore holds the properties, flags and logs
 * that the calls share.
 */
#include "service-object/core/call_scaffold.h"

#include "machine-link/records/method_names.h"

namespace {

// Calls that may run while the device is disabled: mode change, switch set, status sense and
// switch read through DirectIO.
bool MayRunDisabled(int32_t method_id) {
  return method_id == kMethodDiChgMode || method_id == kMethodDiSswSet ||
         method_id == kMethodDiEnq || method_id == kMethodDiSswRead;
}

}  // namespace

void CallScaffold::SwitchMachineLogs() {
  const bool on = core_.config.write_log && !core_.op_log.IsFull();
  core_.trace.SetOn(on);
  core_.hist_log.SetOn(on);
}

void CallScaffold::BeginMethod(CMethodRecord& record) {
  // A call made on behalf of another (a switch write inside an enable) keeps out of the log.
  if (record.NoLog() == 0) core_.op_log.WriteMethod(record, false);
  // This only switches the logs on; they go off in SwitchMachineLogs at the end of a call, after
  // the END line, which may itself have filled the operation log.
  if (core_.config.write_log && !core_.op_log.IsFull()) {
    core_.trace.SetOn(true);
    core_.hist_log.SetOn(true);
  }
}

bool CallScaffold::CheckCallable(CMethodRecord& record) {
  Outcome refusal;
  // The first check that fails names the refusal: a service that is neither open nor enabled
  // answers 101, not 105.
  if (core_.opened.load() == 0) {
    refusal = OposResult::kClosed;
  } else if (core_.props.GetPropertyNumber(PIDX_Claimed) != 1 || core_.claimed.load() != 1) {
    refusal = OposResult::kNotClaimed;
  } else if (core_.props.GetPropertyNumber(PIDX_DeviceEnabled) == 0 &&
             !MayRunDisabled(record.Id())) {
    refusal = OposResult::kDisabled;
  } else if (core_.props.GetPropertyNumber(PIDX_State) == COPOSProperty::kStateBusy ||
             core_.IsBusy()) {
    refusal = OposResult::kBusy;
  }
  // An Outcome tests true when it is a success, so one that no branch has set lets the call go on.
  if (refusal) return true;
  record.Finish(refusal);
  return false;
}

int32_t CallScaffold::EndMethodResult(CMethodRecord& record) {
  COPOSProperty& props = core_.props;
  if (record.AsyncFlag() != 0) {
    props.SetNumber(PIDXChan_AsyncResultCode, record.AsyncResultCode());
    props.SetNumber(PIDXChan_AsyncResultCodeExtended, record.AsyncResultCodeExtended());
  } else {
    props.SetNumber(PIDX_ResultCode, record.ResultCode());
    props.SetNumber(PIDX_ResultCodeExtended, record.ResultCodeExtended());
  }
  if (record.Id() == kMethodOpen) props.SetOpenResult(record.OpenResult());
  if (record.NoLog() == 0) core_.op_log.WriteMethod(record, true);
  SwitchMachineLogs();
  // For an asynchronous record this is the ResultCode already in the properties, since only the
  // two async properties were written above.
  return props.GetPropertyNumber(PIDX_ResultCode);
}

bool CallScaffold::BeginDeviceCall(CMethodRecord& record, int32_t* result) {
  BeginMethod(record);
  if (CheckCallable(record)) return true;
  *result = EndMethodResult(record);
  return false;
}

int32_t CallScaffold::RefusalAllowingBusy() const {
  // Unlike CheckCallable, this makes no exception for methods that may run disabled.
  if (core_.opened.load() == 0) return 101;
  if (core_.claimed.load() != 1) return 103;
  if (core_.props.GetPropertyNumber(PIDX_DeviceEnabled) == 0) return 105;
  return 0;
}

bool CallScaffold::BeginDeviceCallAllowBusy(CMethodRecord& record, int32_t* result) {
  BeginMethod(record);
  const int32_t refusal = RefusalAllowingBusy();
  if (refusal == 0) return true;
  record.Finish(refusal, 0, 0);
  *result = EndMethodResult(record);
  return false;
}

int32_t CallScaffold::FinishWithoutMachine(CMethodRecord& record) {
  record.Finish(Outcome());
  return EndMethodResult(record);
}

int32_t CallScaffold::NotSupported(int32_t method_id, std::string parameter_text) {
  CMethodRecord record(method_id, core_.clock);
  record.SetParameterText(std::move(parameter_text));
  BeginMethod(record);
  const int32_t refusal = RefusalAllowingBusy();
  record.Finish(refusal != 0 ? refusal : 106, 0, 0);
  return EndMethodResult(record);
}
