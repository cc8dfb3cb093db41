// Paying cash out: DispenseChange and DispenseCash run the dispense (or, to the collect exit,
// the collection) under the line lock; once the machine has accepted it a completion thread
// follows the movement through the status monitor and reports its end.

#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/core/device_call.h"
#include "service-object/core/relay_mode_off.h"
#include "service-object/core/tassil.h"

namespace {

constexpr int32_t kOverDispense = 201;
constexpr int32_t kThreadFailedExtended = 207;
constexpr int32_t kCancelledResult = 111;
constexpr int32_t kCollectExit = 2;
constexpr int32_t kStatusAsync = 91;
constexpr int32_t kDirectIOCassetteWait = 1;

}  // namespace

int32_t CTassil::DispenseChange(int32_t amount) {
  CMethodRecord record(kMethodDispenseChange, core_.clock);
  record.SetParameterText(
      platform::Format("%d,%d", core_.props.GetPropertyNumber(PIDXChan_CurrentExit), amount));
  DispenseRequest request;
  request.amount = amount;
  return RunDispense(record, request);
}

int32_t CTassil::DispenseCash(std::string cash_counts) {
  CMethodRecord record(kMethodDispenseCash, core_.clock);
  record.SetParameterText(platform::Format(
      "%d,%s", core_.props.GetPropertyNumber(PIDXChan_CurrentExit), cash_counts.c_str()));
  DispenseRequest request;
  request.by_counts = true;
  request.counts_text = std::move(cash_counts);
  return RunDispense(record, request);
}

bool CTassil::RunMovementCommand(const DispenseRequest& request, bool collect,
                                 CSyukkin& dispense, CKaisyuu& collector, CMethodRecord& record) {
  dispense.SetSSWInfo(core_.machine.settings);
  collector.SetSSWInfo(core_.machine.settings);
  if (collect) {
    return request.by_counts ? KaisyuuByCounts(core_.exec, collector, request.counts_text, record)
                             : KaisyuuByAmount(core_.exec, collector, request.amount, record);
  }
  return request.by_counts ? DispenseByCounts(core_.exec, dispense, request.counts_text, record)
                           : DispenseByAmount(core_.exec, dispense, request.amount, record);
}

bool CTassil::RereadInventory(CMethodRecord* failure) {
  RelayModeOff relay_off;
  CMethodRecord record(kMethodDiSeisa, core_.clock);
  CAridakaRead read;
  read.SetSSWInfo(core_.machine.settings);
  if (!core_.exec.ExecAridakaRead(read, record)) {
    if (failure != nullptr) failure->SetResult(record.ResultCode(), record.ResultCodeExtended(), 0);
    return false;
  }
  read.GetCounts(core_.machine.inventory, false);
  return true;
}

int32_t CTassil::RunDispense(CMethodRecord& record, const DispenseRequest& request) {
  int32_t result = 0;
  if (!BeginDeviceCall(record, &result)) return result;
  if (core_.config.no_device) return FinishWithoutMachine(record);
  {
    DeviceCall call(core_, record);
    MoveCash(request, call);
  }
  return EndMethodResult(record);
}

void CTassil::MoveCash(const DispenseRequest& request, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  const bool collect = record.Exit() == kCollectExit;
  CSyukkin dispense;
  CKaisyuu collector;
  bool accepted = RunMovementCommand(request, collect, dispense, collector, record);
  // The inventory we hold may be stale: read it once and try again. A failed read keeps the
  // first failure.
  if (!accepted && record.ResultCodeExtended() == kOverDispense && RereadInventory(nullptr)) {
    accepted = RunMovementCommand(request, collect, dispense, collector, record);
  }
  if (!accepted) {
    record.SetEndTime();
    return;
  }
  const CCommon& command = collect ? static_cast<const CCommon&>(collector) : dispense;
  // Written now that the machine took the command, so that a line lost during the movement
  // loses nothing from the history.
  core_.hist_log.WriteDispense(command);
  const char character = collect ? CompletionJob::kCollect
                                 : (request.by_counts ? CompletionJob::kDispenseCounts
                                                      : CompletionJob::kDispenseAmount);
  HandOverMovement(character, command, call);
}

void CTassil::HandOverMovement(char character, const CCommon& command, DeviceCall& call) {
  CompletionJob job;
  job.service = this;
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

bool CTassil::StartCompletionThread(CompletionJob job) {
  // Threads of earlier movements have ended their waits by now (State went back to idle
  // before this call was let in); join them so that the list does not grow.
  core_.completion.Join();
  CMethodRecord* record = job.record;
  if (core_.completion.Start(std::move(job),
                             [this](CompletionJob& started) { CompletionThreadProc(started); })) {
    return true;
  }
  record->Finish(114, kThreadFailedExtended, 0);
  return false;
}

void CTassil::CompletionThreadProc(const CompletionJob& job) {
  switch (job.command) {
    case CompletionJob::kDispenseAmount:
    case CompletionJob::kDispenseCounts:
    case CompletionJob::kDispenseChangeOutside:
    case CompletionJob::kDispenseCashOutside:
      CompleteDispense(job);
      break;
    case CompletionJob::kCollect:
      CompleteCollect(job);
      break;
    case CompletionJob::kReset:
      CompleteReset(job);
      break;
    default:
      // Nothing to follow; the caller must not be left waiting for a thread that is gone.
      job.record->Finish(kCancelledResult, 0, 0);
      job.caller_may_return->Set();
      break;
  }
}

void CTassil::CompleteDispense(const CompletionJob& job) {
  CompleteMovement(job, &CTassil::WaitDispenseDone);
}

void CTassil::CompleteCollect(const CompletionJob& job) {
  CompleteMovement(job, &CTassil::WaitCollectEnd);
}

void CTassil::CompleteReset(const CompletionJob& job) {
  CompleteMovement(job, &CTassil::WaitResetDone);
}

bool CTassil::WaitDispenseDone(CCommon& command, CMethodRecord& record) {
  return core_.exec.WaitDispenseDone(command, record);
}

bool CTassil::WaitResetDone(CCommon& command, CMethodRecord& record) {
  return core_.exec.WaitResetDone(command, record);
}

void CTassil::CompleteMovement(const CompletionJob& job,
                               bool (CTassil::*wait)(CCommon&, CMethodRecord&)) {
  CCommon command;
  command.CopyFrom(*job.command_object);
  CMethodRecord record;
  record.Copy(*job.record);
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateBusy);
  const bool async = record.AsyncMode() == 1;
  if (async) {
    record.SetAsync();
    job.record->SetNoLog();
    job.record->Finish(0, 0, 0);
    job.caller_may_return->Set();
  }
  (this->*wait)(command, record);
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateIdle);
  if (async) {
    record.SetEndTime();
    EndMethodResult(record);
    if (core_.events != nullptr) core_.events->QueueStatusUpdateEvent(kStatusAsync);
    return;
  }
  job.record->Finish(record.ResultCode(), record.ResultCodeExtended(), 0);
  job.caller_may_return->Set();
}


namespace {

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

bool CTassil::WaitCollectEnd(CCommon& command, CMethodRecord& record) {
  MachineContext& machine = core_.machine;
  bool asked = false;
  bool use_own_reply = command.reply_kind != -1;
  int32_t previous = -1;
  CollectVerdict verdict = CollectVerdict::kWait;
  while (verdict == CollectVerdict::kWait) {
    if (!use_own_reply) {
      if (!AskMonitorForStatus(machine, command)) {
        machine.wait_in_progress.store(0);
        record.SetResult(kCancelledResult, 0, 0);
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

bool CTassil::FinishCollect(bool success, CCommon& command, CMethodRecord& record) {
  if (success) {
    core_.machine.last_dispense_kind.store(0);
    record.SetResult(0, 0, 0);
    return true;
  }
  if (command.reply_kind != -1) command.SetErrorFromReply();
  int32_t code = 0;
  int32_t extended = 0;
  command.GetResult(&code, &extended);
  record.SetResult(code, extended, 0);
  return false;
}
