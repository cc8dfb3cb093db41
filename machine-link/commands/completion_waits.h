#pragma once
// Following a long machine operation after its command was accepted: the waiting thread and the
// status monitor exchange one status at a time (monitor-may-poll, poll-done, status-taken) while
// the wait-in-progress flag is set. The waits hold no line lock. A shutdown (cancel_waits) ends
// any wait with a failure (111) instead of leaving a thread blocked on a monitor that is gone.

#include <cstdint>

#include "machine-link/commands/common.h"
#include "machine-link/commands/machine_context.h"
#include "machine-link/records/method_record.h"

// One status from the status monitor: hands it the leave to poll, waits for the poll, and takes
// the status (with the poll's result when nothing came) into the command. False when the
// service shuts down first. The caller sets status_taken once it has judged the status.
bool AskMonitorForStatus(MachineContext& context, CCommon& command);

class CompletionWaits {
 public:
  // Milliseconds each judgement of a status counts towards the dispense time-out.
  static constexpr uint32_t kCycleMs = 500;
  // How often a blocked handshake looks at the cancel flag.
  static constexpr uint32_t kCancelPollMs = 20;

  explicit CompletionWaits(MachineContext& context) : context_(context) {}

  // After stop counting, pause or fix: waits while the machine reports SOH or ACK. Never fails
  // on a status (only a shutdown fails it).
  bool WaitCountStop(CCommon& command, CMethodRecord& record);
  // After the end of a deposit: waits while the machine reports EM.
  bool WaitDepositEnd(CCommon& command, CMethodRecord& record);
  // After a reset: waits through SOH, DC2, EM and SUB for ACK or ETB.
  bool WaitResetDone(CCommon& command, CMethodRecord& record);
  // After a dispense: waits through DC2 and SUB for ACK or ETB. Returns whether ACK or ETB was
  // seen. A cycle that sees ACK or ETB is a success even when the counted time-out ran out in it.
  bool WaitDispenseDone(CCommon& command, CMethodRecord& record);

 private:
  enum class Verdict { kWait, kSuccess, kFailure };
  using Judge = Verdict (*)(int32_t kind);

  bool Run(CCommon& command, CMethodRecord& record, Judge judge, bool judge_own_reply,
           bool dispense_time_out);
  void Finish(bool handshaken);
  bool DispenseTimeOutApplies(const CMethodRecord& record) const;

  MachineContext& context_;
};
