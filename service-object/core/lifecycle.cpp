// Opening, claiming, enabling, releasing and closing the service.

#include <cstdlib>

#include "machine-link/commands/setting/set_time.h"
#include "machine-link/commands/setting/ssw_set.h"
#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"
#include "service-object/config/device_names.h"
#include "service-object/config/registry_config.h"
#include "service-object/core/device_call.h"
#include "service-object/core/model_switches.h"
#include "service-object/core/tassil.h"
#include "service-object/direct-io/settings/ssw_bits.h"

namespace {

// These codes go into the record as the third value of Finish. StartEvents also returns two of
// them directly, with 0 standing for success.
constexpr int32_t kOpenResultAlreadyOpen = 301;
constexpr int32_t kOpenResultPort = 401;
constexpr int32_t kOpenResultWindow = 451;
constexpr int32_t kOpenResultEventMethods = 452;
constexpr int32_t kOpenResultEventThread = 454;
constexpr int32_t kOpenResultMonitorThread = 455;
constexpr uint32_t kClaimPollMs = 50;

}  // namespace

// Hands the values in core_.config to the logs, the serial port and the machine context. It must
// run after ReadRegistry and before serial.Open, which needs the port name and baud rate set here.
void CTassil::ApplyConfiguration() {
  const RegistrySettings& config = core_.config;
  core_.op_log.SetDirectory(config.log_save_dir);
  core_.op_log.SetLineLimit(config.log_save_count);
  core_.op_log.SetDaysKept(config.log_save_date);
  core_.op_log.SetOn(config.write_log);
  core_.trace.SetDirectory(config.log_save_dir);
  core_.hist_log.SetDirectory(config.log_save_dir);
  core_.serial.SetPort(config.port_name, config.port_path);
  core_.serial.SetBaudRate(config.baud_rate);
  core_.serial.SetCallLog(config.serial_log_path, config.serial_log_size_kb,
                          config.serial_log_history);
  core_.machine.seisa_command_precheck = config.seisa_command_pre_check ? 1 : 0;
  core_.machine.statusread_command_precheck = config.statusread_command_pre_check ? 1 : 0;
  core_.machine.dispense_time_out = config.dispense_time_out;
}

// Ends the record with 104 and the given open result. It undoes nothing itself: it neither stops
// the events nor closes the port.
int32_t CTassil::FailOpen(CMethodRecord& record, int32_t open_result, const char8_t* text) {
  record.SetParameterText(platform::Sjis(text));
  record.Finish(104, 0, open_result);
  return EndMethodResult(record);
}

int32_t CTassil::OpenService(std::string /*device_class*/, std::string device_name,
                             platform::IDispatch* control_object) {
  CMethodRecord record(kMethodOpen, core_.clock);
  // A second open is refused before the device name or the configuration is touched, so the
  // running service keeps its own.
  if (core_.opened.load() != 0) {
    record.SetParameterText(platform::Sjis(u8"ﾆｼﾞｭｳOpenｴﾗｰ"));
    record.Finish(106, 0, kOpenResultAlreadyOpen);
    return EndMethodResult(record);
  }
  core_.device_name = device_name;
  // Starting from the defaults keeps settings of an earlier open from carrying over into this one.
  core_.config = RegistrySettings{};
  const bool read = ReadRegistry(device_name, record, &core_.config);
  // Even a refused open writes its END line where the registry says, at the time it ends.
  ApplyConfiguration();
  if (!read) {
    record.SetEndTime();
    return EndMethodResult(record);
  }
  // Arms the deposit clean-up once per open; EnableDevice disarms it when it has run.
  enable_clean_up_ = core_.config.enabled_mode;

  // The text the record holds after ReadRegistry is set aside, so that BeginMethod runs with the
  // device name and a successful open ends with the registry text.
  const std::string registry_text = record.ParameterText();
  record.SetParameterText(device_name);
  BeginMethod(record);
  record.SetParameterText(registry_text);

  if (const int32_t failed = StartEvents(control_object); failed != 0) {
    return FailOpen(record, failed,
                    failed == kOpenResultWindow ? u8"Windowｻｸｾｲｴﾗｰ" : u8"Eventﾒｿｯﾄﾞﾃﾞｨｽﾊﾟｯﾁｴﾗｰ");
  }
  if (!core_.config.no_device) {
    if (!core_.serial.Open()) {
      StopEvents();
      return FailOpen(record, kOpenResultPort, u8"Portｵｰﾌﾟﾝｴﾗｰ");
    }
    core_.serial.Purge();
  }
  // The stop flags and events must be cleared before the threads start, as Shutdown leaves closing
  // and cancel_waits at 1.
  ResetServiceEvents();
  if (!events_.StartEventThread()) {
    core_.serial.Close();
    StopEvents();
    return FailOpen(record, kOpenResultEventThread, u8"ｲﾍﾞﾝﾄｽﾚｯﾄﾞｻｸｾｲｴﾗｰ");
  }
  // The monitor reads the model and the open properties from its first cycle on.
  if (const auto model = ModelOfDeviceName(device_name)) SetMachineModel(*model);
  InitOpenProperties();
  if (!StartServiceThreads()) {
    // InitOpenProperties has already set the state to idle, so a failure here must put it back to
    // closed.
    core_.props.SetNumber(PIDX_State, COPOSProperty::kStateClosed);
    core_.serial.Close();
    StopEvents();
    return FailOpen(record, kOpenResultMonitorThread, u8"ｾﾝｽｽﾚｯﾄﾞｻｸｾｲｴﾗｰ");
  }
  // Set last, once everything has started: claim, enable and release test this flag, so a failed
  // open still counts as closed to them.
  core_.opened.store(1);
  record.Finish(Outcome());
  return EndMethodResult(record);
}

// InitAtOpen runs first so that the values set after it are the ones that stand. DeviceExits is
// replaced only when the configuration holds a value for it.
void CTassil::InitOpenProperties() {
  COPOSProperty& props = core_.props;
  props.InitAtOpen(core_.machine.settings.Snapshot());
  if (core_.config.device_exits) props.SetNumber(PIDXChan_DeviceExits, *core_.config.device_exits);
  props.SetString(PIDX_DeviceName, core_.config.device_name);
  props.SetString(PIDX_DeviceDescription, core_.config.description);
  props.SetNumber(PIDX_State, COPOSProperty::kStateIdle);
}

// Returns 0 or the open result to report. core_.events is set only after both steps succeed, since
// other code takes a non-null pointer as leave to queue events.
int32_t CTassil::StartEvents(platform::IDispatch* control_object) {
  if (!events_.CreateEventWindow()) return kOpenResultWindow;
  if (!events_.AttachControlObject(control_object)) return kOpenResultEventMethods;
  core_.events = this;
  return 0;
}

// The pointer is cleared first, so that code testing core_.events finds null before the event
// thread and window go.
void CTassil::StopEvents() {
  core_.events = nullptr;
  events_.StopEventThread();
  events_.CloseEventWindow();
}

void CTassil::ResetServiceEvents() {
  for (platform::Event* event :
       {&core_.event_thread_ended, &core_.monitor_ended, &core_.machine.status_taken,
        &core_.machine.monitor_may_poll, &core_.machine.poll_done, &core_.caller_may_return}) {
    event->ResetEvent();
  }
  core_.monitor_stop.store(0);
  core_.event_thread_stop.store(0);
  core_.machine.cancel_waits.store(0);
  core_.closing.store(0);
  core_.log_read_stop.store(0);
}

// The machine's clock as the claim sets it: to the minute or to the second, as the model keeps it.
std::string CTassil::ClockText() const {
  const platform::LocalTime t = core_.clock.Now();
  if (!MachineProfile::Current().ClockWithSeconds()) {
    // Each field is padded to two digits and the year keeps its last two, so the text has 10
    // digits here and 12 with seconds.
    return platform::Format("%02d%02d%02d%02d%02d", t.year % 100, t.month, t.day, t.hour,
                            t.minute);
  }
  return platform::Format("%02d%02d%02d%02d%02d%02d", t.year % 100, t.month, t.day, t.hour,
                          t.minute, t.second);
}

// Polls until both the first status and the first inventory are in; Compatibility 0x01 makes the
// wait succeed at once. A time-out of -1 returns only when that condition holds.
bool CTassil::WaitForFirstContact(int32_t timeout) {
  const auto ready = [this] {
    return (core_.first_status.load() != 0 && core_.first_inventory.load() != 0) ||
           (core_.config.compatibility & 0x01) != 0;
  };
  if (timeout == -1) {
    while (!ready()) core_.clock.Sleep(kClaimPollMs);
    return true;
  }
  // Computed in 64 bits: the time-out may be any 32-bit number.
  const int64_t checks = (static_cast<int64_t>(timeout) + 5000) / kClaimPollMs + 1;
  // A time-out of 1000 gives (1000 + 5000) / 50 + 1 = 121 checks, about six seconds, so the caller
  // gets some five seconds beyond the time asked for. At -5050 or below the count is zero or less,
  // and the wait fails without a check.
  for (int64_t i = 0; i < checks; ++i) {
    if (ready()) return true;
    core_.clock.Sleep(kClaimPollMs);
  }
  return false;
}

int32_t CTassil::ClaimDevice(int32_t timeout) {
  CMethodRecord record(kMethodClaimDevice, core_.clock);
  record.SetParameterText(platform::Format("%d", timeout));
  BeginMethod(record);
  if (core_.opened.load() == 0) {
    record.Finish(OposResult::kClosed);
    return EndMethodResult(record);
  }
  if (!WaitForFirstContact(timeout)) {
    record.Finish(OposResult::kTimeout);
    return EndMethodResult(record);
  }
  SetMachineClock();
  // The flag and the property are set together because EnableDevice demands both.
  core_.claimed.store(1);
  core_.props.SetNumber(PIDX_Claimed, 1);
  record.Finish(Outcome());
  return EndMethodResult(record);
}

void CTassil::SetMachineClock() {
  if (core_.config.no_device) return;
  // The clock setting has a record of its own, so a failure here does not reach the claim's
  // result.
  CMethodRecord record(kMethodDiTimeSet, core_.clock);
  record.SetParameterText(ClockText());
  DeviceCall call(core_, record);
  CSetTime command;
  command.SetSSWInfo(core_.machine.settings);
  // Its result does not matter to the claim.
  core_.exec.ExecSetTime(command, record.ParameterText());
}

int32_t CTassil::ReleaseDevice() {
  CMethodRecord record(kMethodReleaseDevice, core_.clock);
  BeginMethod(record);
  // A default Outcome is success and stays so unless one of the checks below refuses the release.
  Outcome released;
  if (core_.opened.load() == 0) {
    released = OposResult::kClosed;
  } else if (core_.claimed.load() != 1) {
    released = OposResult::kIllegal;
  } else if (core_.props.GetPropertyNumber(PIDX_State) == COPOSProperty::kStateBusy) {
    released = OposResult::kBusy;
  } else {
    core_.props.SetNumber(PIDX_DeviceEnabled, 0);
    core_.props.SetNumber(PIDX_Claimed, 0);
    core_.claimed.store(0);
  }
  record.Finish(released);
  return EndMethodResult(record);
}

int32_t CTassil::CloseService() {
  CMethodRecord record(kMethodClose, core_.clock);
  BeginMethod(record);
  if (core_.opened.load() != 0) {
    // The result is not looked at: a release refused as busy does not stop the close, because
    // Shutdown cancels the waits and clears the claimed flag itself.
    if (core_.claimed.load() == 1) ReleaseDevice();
    Shutdown();
  }
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateClosed);
  record.Finish(Outcome());
  return EndMethodResult(record);
}

void CTassil::Shutdown() {
  core_.closing.store(1);
  // Completion waits end at once; their threads are joined before anything they use goes.
  core_.machine.cancel_waits.store(1);
  core_.completion.Join();
  // Completion threads follow a movement through the monitor and may queue events, so they are
  // joined before the service threads and the events stop. The port closes last.
  StopServiceThreads();
  StopEvents();
  core_.serial.Close();
  core_.opened.store(0);
  core_.claimed.store(0);
}

bool CTassil::SetSSWBits(int32_t bank, int32_t number, uint8_t value, uint8_t mask) {
  // The leading :: is needed: without it the name would find this member instead of the free
  // function, whose 0 means success.
  return ::SetSSWBits(*this, bank, number, value, mask) == 0;
}

bool CTassil::ApplyModelSwitches() {
  bool ok = true;
  for (const SwitchWrite& w : ModelSwitchWrites(MachineProfile::Current(), core_.config)) {
    // The call stands left of && so that the remaining switches are still written after one has
    // failed.
    ok = SetSSWBits(w.bank, w.number, w.value, w.mask) && ok;
  }
  return ok;
}

void CTassil::SetDeviceEnabled(int32_t value) {
  CMethodRecord record(kMethodDeviceEnabled, core_.clock);
  // Widening to 64 bits first keeps the absolute value defined for the lowest 32-bit number. A COM
  // true of -1 is logged as 1.
  record.SetParameterText(platform::Format("%lld", std::llabs(static_cast<long long>(value))));
  BeginMethod(record);
  record.Finish(EnableDevice(value));
  EndMethodResult(record);
}

// Without a device the value is stored as given and nothing is checked. Otherwise a disable only
// changes the property, while an enable sets it to 1 only after the clean-up step and every switch
// write.
Outcome CTassil::EnableDevice(int32_t value) {
  COPOSProperty& props = core_.props;
  if (core_.config.no_device) {
    props.SetNumber(PIDX_DeviceEnabled, value);
    return {};
  }
  if (core_.opened.load() == 0 || props.GetPropertyNumber(PIDX_Claimed) != 1 ||
      core_.claimed.load() != 1) {
    return OposResult::kNotClaimed;
  }
  if (value == 0) {
    props.SetNumber(PIDX_DeviceEnabled, 0);
    return {};
  }
  // A claim can succeed without first contact under Compatibility 0x01, so the two flags are
  // tested again here.
  if (core_.first_status.load() == 0 || core_.first_inventory.load() == 0) {
    return OposResult::kFailure;
  }
  if (enable_clean_up_ != RegistrySettings::EnabledMode::kNone) {
    deposits_.CleanUpOpenDeposit(enable_clean_up_);
    // Disarmed before the switches are written, so an enable repeated after a failed write does
    // not run the clean-up again.
    enable_clean_up_ = RegistrySettings::EnabledMode::kNone;
  }
  if (!ApplyModelSwitches()) return OposResult::kFailure;
  props.SetNumber(PIDX_DeviceEnabled, 1);
  return {};
}

int32_t CTassil::ClearInput() {
  CMethodRecord record(kMethodClearInput, core_.clock);
  int32_t result = 0;
  // On a refusal the scaffold has supplied the result, and the record is not ended here.
  if (!scaffold_.BeginDeviceCallAllowBusy(record, &result)) return result;
  ClearQueuedDataEvents();
  record.Finish(Outcome());
  return EndMethodResult(record);
}
