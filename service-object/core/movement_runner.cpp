#include "service-object/core/movement_runner.h"

#include "machine-link/link/line_link.h"

namespace {

constexpr Outcome kThreadFailed = OposExtended::kError;
constexpr Outcome kCancelled = OposResult::kFailure;
constexpr int32_t kStatusAsync = 91;
constexpr int32_t kDirectIOCassetteWait = 1;

enum class CollectVerdict { kWait, kSuccess, kFailure };

// SUB and DC2 keep a collection going. A DC2 right after SUB is the cassette wait: with
// Compatibility 0x04 it is reported (always with 0x40, which also ends the wait there; without
// it only to an asynchronous caller, who is not blocked in the call).
CollectVerdict JudgeCollect(int32_t kind, int32_t previous, uint32_t compatibility,
                            const CMethodRecord& record, EventQueue* events) {
  if (kind == kAck || kind == kEtb) return CollectVerdict::kSuccess;
  if (kind == kSub) return CollectVerdict::kWait;
  if (kind != kDc2) return CollectVerdict::kFailure;
  if (previous != kSub || (compatibility & 0x04) == 0) return CollectVerdict::kWait;
  const bool end_here = (compatibility & 0x40) != 0;
  if ((end_here || record.AsyncMode() == 1) && events != nullptr) {
    events->QueueDirectIOEvent(kDirectIOCassetteWait, 0, "");
  }
  return end_here ? CollectVerdict::kSuccess : CollectVerdict::kWait;
}

}  // namespace

void MovementRunner::HandOver(char character, const CCommon& command, DeviceCall& call) {
  CompletionJob job;
  job.command = character;
  job.record = &call.Record();
  job.caller_may_return = &core_.caller_may_return;
  job.command_object = &command;
  core_.caller_may_return.ResetEvent();
  core_.machine.wait_in_progress.store(1);
  core_.machine.monitor_may_poll.ResetEvent();
  // The completion thread never takes the line: it follows the movement through the monitor.
  call.ReleaseLine();
  if (StartCompletionThread(std::move(job))) {
    core_.caller_may_return.Wait();
    return;
  }
  // No thread to serve the wait: let the monitor run on.
  core_.machine.wait_in_progress.store(0);
  core_.machine.monitor_may_poll.Set();
}

bool MovementRunner::StartCompletionThread(CompletionJob job) {
  // Threads of earlier movements have ended their waits by now (State went back to idle
  // before this call was let in); join them so that the list does not grow.
  core_.completion.Join();
  CMethodRecord* record = job.record;
  if (core_.completion.Start(std::move(job),
                             [this](CompletionJob& started) { Complete(started); })) {
    return true;
  }
  record->Finish(kThreadFailed);
  return false;
}

bool MovementRunner::WaitWithoutLine(DeviceCall& call, CCommon& command, CMethodRecord& record,
                                     CallerWait wait) {
  core_.machine.wait_in_progress.store(1);
  core_.machine.monitor_may_poll.ResetEvent();
  call.ReleaseLine();
  return (core_.exec.*wait)(command, record);
}

void MovementRunner::Complete(const CompletionJob& job) {
  switch (job.command) {
    case CompletionJob::kDispenseAmount:
    case CompletionJob::kDispenseCounts:
    case CompletionJob::kDispenseChangeOutside:
    case CompletionJob::kDispenseCashOutside:
      CompleteMovement(job, &MovementRunner::WaitDispenseDone);
      break;
    case CompletionJob::kCollect:
      CompleteMovement(job, &MovementRunner::WaitCollectEnd);
      break;
    case CompletionJob::kReset:
      CompleteMovement(job, &MovementRunner::WaitResetDone);
      break;
    default:
      // Nothing to follow; the caller must not be left waiting for a thread that is gone.
      job.record->Finish(kCancelled);
      job.caller_may_return->Set();
      break;
  }
}

bool MovementRunner::WaitDispenseDone(CCommon& command, CMethodRecord& record) {
  return core_.exec.WaitDispenseDone(command, record);
}

bool MovementRunner::WaitResetDone(CCommon& command, CMethodRecord& record) {
  return core_.exec.WaitResetDone(command, record);
}

void MovementRunner::CompleteMovement(const CompletionJob& job, Wait wait) {
  CCommon command;
  command.CopyFrom(*job.command_object);
  CMethodRecord record;
  record.Copy(*job.record);
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateBusy);
  const bool async = record.AsyncMode() == 1;
  if (async) {
    record.SetAsync();
    job.record->SetNoLog();
    job.record->Finish(Outcome());
    job.caller_may_return->Set();
  }
  (this->*wait)(command, record);
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateIdle);
  if (async) {
    ReportAsync(record);
    return;
  }
  job.record->Finish(record.GetOutcome());
  job.caller_may_return->Set();
}

// The END line comes from this thread, and the application learns of the end by the event.
void MovementRunner::ReportAsync(CMethodRecord& record) {
  record.SetEndTime();
  end_method_(record);
  if (core_.events != nullptr) core_.events->QueueStatusUpdateEvent(kStatusAsync);
}

bool MovementRunner::WaitCollectEnd(CCommon& command, CMethodRecord& record) {
  MachineContext& machine = core_.machine;
  bool asked = false;
  bool use_own_reply = command.reply_kind != -1;
  int32_t previous = -1;
  CollectVerdict verdict = CollectVerdict::kWait;
  while (verdict == CollectVerdict::kWait) {
    if (!use_own_reply) {
      if (!AskMonitorForStatus(machine, command)) {
        machine.wait_in_progress.store(0);
        record.SetResult(kCancelled);
        return false;
      }
      asked = true;
    }
    use_own_reply = false;
    verdict = JudgeCollect(command.reply_kind, previous, core_.config.compatibility, record,
                           core_.events);
    previous = command.reply_kind;
    if (verdict == CollectVerdict::kWait && asked) machine.status_taken.Set();
  }
  machine.wait_in_progress.store(0);
  if (asked) {
    machine.status_taken.Set();
  } else {
    machine.monitor_may_poll.Set();
  }
  return FinishCollect(verdict == CollectVerdict::kSuccess, command, record);
}

bool MovementRunner::FinishCollect(bool success, CCommon& command, CMethodRecord& record) {
  if (success) {
    core_.machine.last_dispense_kind.store(0);
    record.SetResult(Outcome());
    return true;
  }
  if (command.reply_kind != -1) command.SetErrorFromReply();
  record.SetResult(command.GetOutcome());
  return false;
}
