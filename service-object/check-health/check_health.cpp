#include "service-object/check-health/check_health.h"

#include "machine-link/commands/cash-movement/movement_operations.h"
#include "machine-link/commands/cash-movement/syukkin.h"
#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/check-health/check_health_rows.h"

namespace {

// DeviceStatus and FullStatus values the internal test names.
constexpr int32_t kStatusEmpty = 11;
constexpr int32_t kStatusNearEmpty = 12;
constexpr int32_t kStatusJam = 31;
constexpr int32_t kStatusFull = 21;
constexpr int32_t kStatusNearFull = 22;

constexpr char kInternalWord[] = "Internal";
constexpr char kExternalWord[] = "External";
constexpr char kInteractiveWord[] = "Interactive";

// The device status is looked at first: a jammed machine is a jam whatever its fill.
const char* InternalResultWord(int32_t device_status, int32_t full_status) {
  switch (device_status) {
    case kStatusEmpty: return "Empty";
    case kStatusNearEmpty: return "NearEmpty";
    case kStatusJam: return "Jam";
    default: break;
  }
  switch (full_status) {
    case kStatusFull: return "Full";
    case kStatusNearFull: return "NearFull";
    default: return "Successful";
  }
}

}  // namespace

int32_t CheckHealthLevels::CheckHealth(int32_t level) {
  switch (level) {
    case kInternal: return Internal();
    case kExternal: return External();
    case kInteractive: return Interactive();
    default: return IllegalLevel(level);
  }
}

// No precondition is tested, and CheckHealthText keeps what the last test left.
int32_t CheckHealthLevels::IllegalLevel(int32_t level) {
  CMethodRecord record(kMethodCheckHealth, core_.clock);
  record.SetParameterText(platform::Format("%0d", level));
  scaffold_.BeginMethod(record);
  record.Finish(OposResult::kIllegal);
  return scaffold_.EndMethodResult(record);
}

bool CheckHealthLevels::BeginTest(CMethodRecord& record, std::string_view level_word,
                                  int32_t* result) {
  scaffold_.BeginMethod(record);
  if (scaffold_.CheckCallable(record)) return true;
  core_.props.SetCheckHealthText(record.ResultCode(), 0, level_word);
  *result = scaffold_.EndMethodResult(record);
  return false;
}

// The machine is not addressed and no lock is taken: the monitor keeps the statuses current.
int32_t CheckHealthLevels::Internal() {
  CMethodRecord record(kMethodChInternal, core_.clock);
  record.SetParameterText("1");
  int32_t result = 0;
  if (!BeginTest(record, kInternalWord, &result)) return result;
  const char* word = InternalResultWord(core_.props.GetPropertyNumber(PIDXChan_DeviceStatus),
                                        core_.props.GetPropertyNumber(PIDXChan_FullStatus));
  core_.props.SetString(PIDX_CheckHealthText, platform::Format("%s Hcheck:%s", kInternalWord, word));
  record.Finish(OposResult::kSuccess);
  return scaffold_.EndMethodResult(record);
}

int32_t CheckHealthLevels::External() {
  CMethodRecord record(kMethodChExternal, core_.clock);
  record.SetParameterText("2");
  int32_t result = 0;
  if (!BeginTest(record, kExternalWord, &result)) return result;
  if (core_.config.no_device) return EndRun(record, kExternalWord);
  {
    DeviceCall call(core_, record);
    PayCounts(OneOfEachText(record.ExitCashList()), call);
  }
  return EndRun(record, kExternalWord);
}

int32_t CheckHealthLevels::Interactive() {
  CMethodRecord record(kMethodChInteractive, core_.clock);
  record.SetParameterText("3");
  int32_t result = 0;
  if (!BeginTest(record, kInteractiveWord, &result)) return result;
  if (core_.config.no_device) return EndRun(record, kInteractiveWord);
  // The call is busy while the dialog is open, but the line stays free for the monitor.
  const CallProperties properties = core_.props.GetCallProperties();
  record.SetProperties(properties);
  core_.SetBusy();
  const std::string counts = ask_counts_(record.ExitCashList());
  if (counts.empty()) {
    record.Finish(OposResult::kIllegal);
    core_.props.SetCheckHealthText(record.ResultCode(), record.ResultCodeExtended(),
                                   kInteractiveWord);
    core_.ClearBusy();
    return scaffold_.EndMethodResult(record);
  }
  {
    DeviceCall call(core_, record);
    // The counts were typed for the lists the dialog showed.
    record.SetProperties(properties);
    PayCounts(counts, call);
  }
  return EndRun(record, kInteractiveWord);
}

void CheckHealthLevels::PayCounts(const std::string& counts_text, DeviceCall& call) {
  CMethodRecord& record = call.Record();
  CSyukkin command;
  command.SetSSWInfo(core_.machine.settings);
  if (!DispenseByCounts(core_.exec, command, counts_text, record)) {
    record.SetEndTime();
    return;
  }
  // A test payment is cash that left the machine like any other: the history keeps it.
  core_.hist_log.WriteDispense(command);
  movements_.WaitWithoutLine(call, command, record, &CompletionWaits::WaitDispenseDone);
}

int32_t CheckHealthLevels::EndRun(CMethodRecord& record, std::string_view level_word) {
  core_.props.SetCheckHealthText(record.ResultCode(), record.ResultCodeExtended(), level_word);
  record.Finish(OposResult::kSuccess);
  return scaffold_.EndMethodResult(record);
}
