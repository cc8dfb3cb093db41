// The frame every OPOS method of the service object runs in: call record, START line, the
// common refusals, END line with the result copied into the properties.

#include "machine-link/records/method_names.h"
#include "service-object/core/tassil.h"

namespace {

// Calls that may run while the device is disabled: mode change, switch set, status sense and
// switch read through DirectIO.
bool MayRunDisabled(int32_t method_id) {
  return method_id == kMethodDiChgMode || method_id == kMethodDiSswSet ||
         method_id == kMethodDiEnq || method_id == kMethodDiSswRead;
}

}  // namespace

void CTassil::SwitchMachineLogs() {
  const bool on = core_.config.write_log && !core_.op_log.IsFull();
  core_.trace.SetOn(on);
  core_.hist_log.SetOn(on);
}

void CTassil::BeginMethod(CMethodRecord& record) {
  core_.op_log.WriteMethod(record, false);
  if (core_.config.write_log && !core_.op_log.IsFull()) {
    core_.trace.SetOn(true);
    core_.hist_log.SetOn(true);
  }
}

bool CTassil::CheckCallable(CMethodRecord& record) {
  int32_t refusal = 0;
  if (core_.opened.load() == 0) {
    refusal = 101;
  } else if (core_.props.GetPropertyNumber(PIDX_Claimed) != 1 || core_.claimed.load() != 1) {
    refusal = 103;
  } else if (core_.props.GetPropertyNumber(PIDX_DeviceEnabled) == 0 &&
             !MayRunDisabled(record.Id())) {
    refusal = 105;
  } else if (core_.props.GetPropertyNumber(PIDX_State) == COPOSProperty::kStateBusy ||
             core_.IsBusy()) {
    refusal = 113;
  }
  if (refusal == 0) return true;
  record.Finish(refusal, 0, 0);
  return false;
}

int32_t CTassil::EndMethodResult(CMethodRecord& record) {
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
  return props.GetPropertyNumber(PIDX_ResultCode);
}

bool CTassil::BeginDeviceCall(CMethodRecord& record, int32_t* result) {
  BeginMethod(record);
  if (CheckCallable(record)) return true;
  *result = EndMethodResult(record);
  return false;
}

int32_t CTassil::NotSupported(int32_t method_id, std::string parameter_text) {
  CMethodRecord record(method_id, core_.clock);
  record.SetParameterText(std::move(parameter_text));
  BeginMethod(record);
  int32_t code = 106;
  if (core_.opened.load() == 0) {
    code = 101;
  } else if (core_.claimed.load() != 1) {
    code = 103;
  } else if (core_.props.GetPropertyNumber(PIDX_DeviceEnabled) == 0) {
    code = 105;
  }
  record.Finish(code, 0, 0);
  return EndMethodResult(record);
}

int32_t CTassil::CompareFirmwareVersion(std::string file_name, int32_t /*result*/) {
  return NotSupported(kMethodCompareFirmwareVersion, std::move(file_name));
}

int32_t CTassil::ResetStatistics(std::string names) {
  return NotSupported(kMethodResetStatistics, std::move(names));
}

int32_t CTassil::RetrieveStatistics(std::string* statistics) {
  // The argument is read as it came and left as it is.
  return NotSupported(kMethodRetrieveStatistics, statistics != nullptr ? *statistics : "");
}

int32_t CTassil::UpdateFirmware(std::string file_name) {
  return NotSupported(kMethodUpdateFirmware, std::move(file_name));
}

int32_t CTassil::UpdateStatistics(std::string statistics) {
  return NotSupported(kMethodUpdateStatistics, std::move(statistics));
}

int32_t CTassil::AdjustCashCounts(std::string cash_counts) {
  return NotSupported(kMethodAdjustCashCounts, std::move(cash_counts));
}

int32_t CTassil::FinishWithoutMachine(CMethodRecord& record) {
  record.Finish(0, 0, 0);
  return EndMethodResult(record);
}
