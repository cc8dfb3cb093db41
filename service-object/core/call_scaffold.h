#pragma once
// The frame every OPOS method of the service object runs in: the START line, the common
// refusals (not open 101, not claimed 103, disabled 105, busy 113), and the end of the call,
// which copies the record's result into the result properties and writes the END line. Methods
// that the service does not support, or whose machine work is not built, answer through it too.
//
// The caller's thread; a completion thread ends an asynchronous call through EndMethodResult.

#include <cstdint>
#include <string>

#include "machine-link/records/method_record.h"
#include "service-object/core/service_core.h"

class CallScaffold {
 public:
  explicit CallScaffold(ServiceCore& core) : core_(core) {}

  // Writes the START line (unless the record carries the no-log flag) and lets the trace and history logs follow WriteLog.
  void BeginMethod(CMethodRecord& record);
  // True when the call may go on; otherwise the record is finished with the refusal code.
  bool CheckCallable(CMethodRecord& record);
  // Copies the record's result into the properties and writes the END line; the ResultCode.
  int32_t EndMethodResult(CMethodRecord& record);

  // START line and the refusals of a device method; false when the call already ended (its
  // result is in the properties and returned through *result).
  bool BeginDeviceCall(CMethodRecord& record, int32_t* result);
  // The same for a call that may run while a movement is under way: not open, not claimed,
  // disabled.
  bool BeginDeviceCallAllowBusy(CMethodRecord& record, int32_t* result);
  // The refusals of a call that may run while a movement is under way; 0 when it may go on.
  int32_t RefusalAllowingBusy() const;
  // No-device mode: the call succeeds without any machine traffic.
  int32_t FinishWithoutMachine(CMethodRecord& record);
  // A method the service does not support: not open 101, not claimed 103, disabled 105, else
  // 106.
  int32_t NotSupported(int32_t method_id, std::string parameter_text);

 private:
  // The trace and history logs follow WriteLog and the operation log's daily limit.
  void SwitchMachineLogs();

  ServiceCore& core_;
};
