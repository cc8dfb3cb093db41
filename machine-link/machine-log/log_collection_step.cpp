/*
 * Turns the collector's current step into one read command, runs it through the executors, stores
 * the reply in the collector and then lets the collector process it. Nothing is kept here between
 * calls: step, address and log pointer all live in the collector.
 */
#include "machine-link/machine-log/log_collection_step.h"

#include <string_view>

#include "machine-link/commands/read/log_read.h"
#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/setting/command_kit.h"

namespace {

constexpr int32_t kOperationLogMask = 0x10;

// Just steps 1 to 3 and 6 to 8 can be skipped; for any other step the flag is not consulted.
bool SkippedToday(const CKQMACHINELOG& log, int32_t step) {
  const bool history = step >= 1 && step <= 10 && step != 4 && step != 5 && step != 9 && step != 10;
  return history && log.TodayFlag(step);
}

// The reply with its two length characters, as the operation-log decoder takes it.
std::string_view WholeReply(const CCommon& command) {
  // The view borrows the command's reply buffer, so it must not outlive the command.
  return {reinterpret_cast<const char*>(command.reply), 2 + ReplyData(command).size()};
}

void OperationLogStep(CKQMACHINELOG& log, CommandExecutors& exec, const CSSWInfo& settings) {
  log.GetLogReadAddress();
  CLogRead read;
  read.SetSSWInfo(settings);
  switch (log.Step()) {
    case 11: read.SetKind(0); break;
    case 12:
      read.SetKind(1);
      read.SetParameter(log.GetLogPointer());
      break;
    case 15:
      read.SetKind(2);
      read.SetLogMask(kOperationLogMask);
      read.SetBlockNumber(0);
      break;
    default: return;
  }
  if (!exec.ExecLogRead(read) || !log.SetLogReadData(0, WholeReply(read))) {
    log.SetLogStep(11);
    return;
  }
  // A stored header needs no processing call; the run goes straight on to the information read.
  if (log.Step() == 15) {
    log.SetLogStep(11);
    return;
  }
  log.ProcMachineLogStep();
}

void MemoryLogStep(CKQMACHINELOG& log, CommandExecutors& exec, const CSSWInfo& settings) {
  const int32_t address = log.GetLogReadAddress();
  CMemRead read;
  read.SetSSWInfo(settings);
  if (!exec.ExecMemRead(read, address)) return;
  // Both branches pass the data without its length characters, unlike the operation log.
  if (log.Step() <= 10) {
    log.SetLogBlock(address, ReplyData(read));
    log.ProcHosyuLogStep();
  } else {
    log.SetLogReadData(address, ReplyData(read));
    log.ProcMachineLogStep();
  }
}

}  // namespace

void RunLogCollectionStep(CKQMACHINELOG& log, CommandExecutors& exec, const CSSWInfo& settings) {
  const int32_t step = log.Step();
  if (step == 0) return;
  if (SkippedToday(log, step)) {
    // One skip uses up the whole call: if areas 1 and 2 are done, step 3 is reached on the third.
    log.SetLogStep(step + 1);
    return;
  }
  if (log.ReadsOperationLog()) {
    OperationLogStep(log, exec, settings);
  } else {
    MemoryLogStep(log, exec, settings);
  }
}
