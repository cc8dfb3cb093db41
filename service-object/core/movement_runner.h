#pragma once
// Following a movement the machine has accepted to its end. A method hands the accepted command
// over: on a completion thread (dispense, collection, reset), which reports the end as the call's
// result or, for an asynchronous call, through the asynchronous result codes and the
// status-update event; or in the caller's own thread (the deposit stops and the repay). Either
// way the wait runs without the line, through the status exchange with the monitor.
//
// HandOver and WaitWithoutLine from the caller's thread; the completion bodies run on the
// completion threads that CompletionThreads starts.

#include <cstdint>
#include <functional>

#include "machine-link/commands/common.h"
#include "machine-link/executors/executors.h"
#include "machine-link/records/method_record.h"
#include "service-object/core/completion_job.h"
#include "service-object/core/device_call.h"
#include "service-object/core/service_core.h"

class MovementRunner {
 public:
  // Copies a record's result into the properties and writes its END line (the call scaffold's
  // end of a call); a completion thread uses it for an asynchronous call.
  using EndMethod = std::function<void(CMethodRecord& record)>;
  using CallerWait = bool (CompletionWaits::*)(CCommon& command, CMethodRecord& record);

  MovementRunner(ServiceCore& core, EndMethod end_method)
      : core_(core), end_method_(std::move(end_method)) {}

  // Hands the call's accepted `command` to a completion thread that waits as `character` says
  // (CompletionJob), and returns once the thread lets the caller go: at the end of the movement,
  // or at once for an asynchronous call. The call's line is released first. When no thread can
  // be started the record holds 114/207 and the monitor runs on.
  void HandOver(char character, const CCommon& command, DeviceCall& call);
  // Releases the call's line and waits for the end of the movement in this thread.
  bool WaitWithoutLine(DeviceCall& call, CCommon& command, CMethodRecord& record, CallerWait wait);

  // A collection: ends at ACK or ETB, waits through SUB and DC2; at DC2 after SUB it is the
  // cassette wait, reported with Compatibility 0x04 and ending the wait with 0x40.
  bool WaitCollectEnd(CCommon& command, CMethodRecord& record);

 private:
  using Wait = bool (MovementRunner::*)(CCommon& command, CMethodRecord& record);

  bool StartCompletionThread(CompletionJob job);
  void Complete(const CompletionJob& job);
  void CompleteMovement(const CompletionJob& job, Wait wait);
  void ReportAsync(CMethodRecord& record);
  bool WaitDispenseDone(CCommon& command, CMethodRecord& record);
  bool WaitResetDone(CCommon& command, CMethodRecord& record);
  bool FinishCollect(bool success, CCommon& command, CMethodRecord& record);

  ServiceCore& core_;
  EndMethod end_method_;
};
