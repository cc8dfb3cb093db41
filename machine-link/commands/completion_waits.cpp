/*
 * Waits for a machine operation to end by judging one status after another. Each public wait
 * supplies a judge that sorts a reply kind into wait, success or failure, and Run loops over it,
 * getting statuses from the monitor through AskMonitorForStatus. The order of a round is: leave to
 * poll, poll done, judge, status taken. The flag wait_in_progress must be set before a wait
 * starts, since Run only clears it.
 */
#include "machine-link/commands/completion_waits.h"

#include "machine-link/link/line_link.h"
#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"

namespace {

constexpr Outcome kCancelled = OposResult::kFailure;

bool Is(int32_t kind, std::initializer_list<uint8_t> kinds) {
  for (uint8_t k : kinds) {
    if (kind == k) return true;
  }
  return false;
}

}  // namespace

bool AskMonitorForStatus(MachineContext& context, CCommon& command) {
  // Reset before the monitor gets its leave, so that a signal left from an earlier poll is not
  // taken for the new one.
  context.poll_done.ResetEvent();
  context.monitor_may_poll.Set();
  while (!context.poll_done.Wait(CompletionWaits::kCancelPollMs)) {
    if (context.cancel_waits.load() != 0) return false;
  }
  context.poll_done.ResetEvent();
  command.reply_kind = context.monitor_status.reply_kind;
  if (command.reply_kind == -1) command.result = context.monitor_status.result;
  return true;
}

void CompletionWaits::Finish(bool handshaken) {
  // Cleared before the event is set, so a monitor woken by it finds the wait already over.
  context_.wait_in_progress.store(0);
  if (handshaken) {
    context_.status_taken.Set();
  } else {
    // The monitor may already be waiting for leave to poll; do not leave it hanging.
    context_.monitor_may_poll.Set();
  }
}

// Covers dispenses by amount only, not by counts. A setting of zero or less turns the time-out
// off, which also keeps a negative value, huge once cast in Run, from being used.
bool CompletionWaits::DispenseTimeOutApplies(const CMethodRecord& record) const {
  const int32_t id = record.Id();
  return (id == kMethodDispenseChange || id == kMethodDiDispenseChangeOutside) &&
         MachineProfile::Current().Series710() && context_.dispense_time_out > 0;
}

bool CompletionWaits::Run(CCommon& command, CMethodRecord& record, Judge judge,
                          bool judge_own_reply, bool dispense_time_out) {
  const bool timed = dispense_time_out && DispenseTimeOutApplies(record);
  const uint64_t limit_ms = static_cast<uint64_t>(context_.dispense_time_out) * 1000;
  bool handshaken = false;
  // The command's own reply may already settle the wait, without asking the monitor.
  bool use_own_reply = judge_own_reply && command.reply_kind != -1;
  uint64_t counted_ms = 0;
  for (;;) {
    if (!use_own_reply) {
      if (!AskMonitorForStatus(context_, command)) {
        context_.wait_in_progress.store(0);
        record.SetResult(kCancelled);
        return false;
      }
      handshaken = true;
    }
    // Every judgement counts, the one on the command's own reply too.
    counted_ms += kCycleMs;
    use_own_reply = false;
    const Verdict verdict = judge(command.reply_kind);
    // The time-out only cuts a movement that is still running: a cycle that saw the end is a
    // success, or the POS would be told a paid dispense failed.
    const bool timed_out = verdict == Verdict::kWait && timed && counted_ms > limit_ms;
    if (verdict == Verdict::kWait && !timed_out) {
      // Lets the monitor replace its status. After a judgement on the command's own reply nothing
      // was taken from it, so there is nothing to release.
      if (handshaken) context_.status_taken.Set();
      continue;
    }
    Finish(handshaken);
    if (timed_out) {
      record.SetResult(OposResult::kTimeout);
      return false;
    }
    if (verdict == Verdict::kSuccess) {
      record.SetResult(Outcome());
      return true;
    }
    // For kind -1 the result copied from the monitor is kept, as it tells more than the table's
    // entry for a missing reply.
    if (command.reply_kind != -1) command.SetErrorFromReply();
    record.SetResult(command.GetOutcome());
    return false;
  }
}

// Any other kind ends the wait as a success, -1 included.
bool CompletionWaits::WaitCountStop(CCommon& command, CMethodRecord& record) {
  const Judge judge = [](int32_t kind) {
    return Is(kind, {kSoh, kAck}) ? Verdict::kWait : Verdict::kSuccess;
  };
  return Run(command, record, judge, false, false);
}

// The command's own reply is not judged, because any kind but EM, such as ACK, would end the wait
// at once.
bool CompletionWaits::WaitDepositEnd(CCommon& command, CMethodRecord& record) {
  const Judge judge = [](int32_t kind) {
    return kind == kEm ? Verdict::kWait : Verdict::kSuccess;
  };
  return Run(command, record, judge, false, false);
}

bool CompletionWaits::WaitResetDone(CCommon& command, CMethodRecord& record) {
  const Judge judge = [](int32_t kind) {
    if (Is(kind, {kSoh, kDc2, kEm, kSub})) return Verdict::kWait;
    return Is(kind, {kAck, kEtb}) ? Verdict::kSuccess : Verdict::kFailure;
  };
  return Run(command, record, judge, true, false);
}

// Unlike after a reset, SOH and EM count as failures here. The last dispense kind is cleared only
// on success and survives a failure, time-out or shutdown.
bool CompletionWaits::WaitDispenseDone(CCommon& command, CMethodRecord& record) {
  const Judge judge = [](int32_t kind) {
    if (Is(kind, {kDc2, kSub})) return Verdict::kWait;
    return Is(kind, {kAck, kEtb}) ? Verdict::kSuccess : Verdict::kFailure;
  };
  const bool done = Run(command, record, judge, true, true);
  if (done) context_.last_dispense_kind.store(0);
  return done;
}
