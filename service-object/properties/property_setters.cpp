/*
 * Applies the OPOS property setters to the store and reports each outcome through a call record.
 * SetPropertyNumber looks the index up in a table, hands DeviceEnabled to the host, and runs the
 * other setters in RunSetter, whose lambda calls ApplyNumberSetter for the checks and the write.
 * SetPropertyString takes the same frame for CurrencyCode. A setter never wakes the event thread
 * itself: it returns a SetterOutcome, and RunSetter asks the host for the wake before closing the
 * record.
 */
#include "service-object/properties/property_setters.h"

#include <cstdlib>

#include "machine-link/records/method_names.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"

namespace {

// These are OPOS ResultCode values that reach the application through the record, so the numbers
// are part of the interface.
constexpr int32_t kSuccess = 0;
constexpr int32_t kClosed = 101;
constexpr int32_t kNotClaimed = 103;
constexpr int32_t kDisabled = 105;
constexpr int32_t kIllegal = 106;

struct NumberSetter {
  int32_t pidx;
  int32_t method_id;
  bool absolute_parameter;  // BOOL-like values are logged without their sign
};

// A row makes an index writable, and an index without one is ignored silently. A new setter also
// needs a case in ApplyNumberSetter, or its calls are recorded with 106.
constexpr NumberSetter kNumberSetters[] = {
    {PIDX_DataEventEnabled, kMethodDataEventEnabled, true},
    {PIDX_DeviceEnabled, kMethodDeviceEnabled, true},
    {PIDX_FreezeEvents, kMethodFreezeEvents, true},
    {PIDX_BinaryConversion, kMethodBinaryConversion, false},
    {PIDX_PowerNotify, kMethodPowerNotify, false},
    {PIDXChan_AsyncMode, kMethodAsyncMode, true},
    {PIDXChan_CurrentExit, kMethodCurrentExit, false},
    {PIDXChan_CurrentService, kMethodCurrentService, true},
    {PIDXChan_RealTimeDataEnabled, kMethodRealTimeDataEnabled, true},
};

const NumberSetter* FindNumberSetter(int32_t pidx) {
  for (const NumberSetter& setter : kNumberSetters) {
    if (setter.pidx == pidx) return &setter;
  }
  return nullptr;
}

SetterOutcome Result(int32_t code) { return SetterOutcome{code, false}; }

// Sets the property and gives 0, asking for the event thread to be woken when `wake` holds and
// the service is open.
SetterOutcome Store(COPOSProperty& store, int32_t pidx, int32_t value, bool wake, bool opened) {
  // The old value is not compared, so writing the same value again can ask for another wake.
  store.SetNumber(pidx, value);
  return SetterOutcome{kSuccess, wake && opened};
}

// The checks of the setters that need an enabled device claimed by this object.
int32_t EnabledClaimCheck(const COPOSProperty& store, bool opened, bool holds_claim) {
  // The order decides which code wins: a closed object gives 101 even when it is also unclaimed,
  // and a missing claim gives 103 before the enabled state is looked at.
  if (!opened) return kClosed;
  if (store.GetPropertyNumber(PIDX_Claimed) != 1 || !holds_claim) return kNotClaimed;
  if (store.GetPropertyNumber(PIDX_DeviceEnabled) == 0) return kDisabled;
  return kSuccess;
}

bool ExitAccepted(const COPOSProperty& store, int32_t value) {
  // With a single exit the machine profile decides alone, so 1 is accepted even before the open.
  // Otherwise the DeviceExits property is the upper bound, and while it is still 0 no value
  // passes.
  if (MachineProfile::Current().DeviceExits() == 1) return value == 1;
  return value >= 1 && value <= store.GetPropertyNumber(PIDXChan_DeviceExits);
}

SetterOutcome ApplyPowerNotify(COPOSProperty& store, int32_t value, bool opened) {
  // PowerNotify can change only while the device is disabled; on an enabled device even a valid 0
  // or 1 gives 106.
  if (store.GetPropertyNumber(PIDX_DeviceEnabled) == 1) return Result(kIllegal);
  if (value != 0 && value != 1) return Result(kIllegal);
  return Store(store, PIDX_PowerNotify, value, value == 1, opened);
}

SetterOutcome ApplyGuarded(COPOSProperty& store, int32_t pidx, int32_t value, bool opened,
                           bool holds_claim) {
  const int32_t refusal = EnabledClaimCheck(store, opened, holds_claim);
  if (refusal != kSuccess) return Result(refusal);
  // CurrentService takes 0 alone. RealTimeDataEnabled takes 0 or 1 and refuses 2, where AsyncMode
  // would turn a 2 into 1.
  const bool accepted = pidx == PIDXChan_CurrentService ? value == 0 : (value == 0 || value == 1);
  if (!accepted) return Result(kIllegal);
  return Store(store, pidx, value, false, opened);
}

// Runs one setter in the call frame: record, START, checks and effect, END.
template <typename Apply>
void RunSetter(PropertySetterHost& host, int32_t method_id, std::string parameter_text,
               Apply apply) {
  CMethodRecord record(method_id, host.RecordClock());
  record.SetParameterText(std::move(parameter_text));
  host.BeginMethod(record);
  const SetterOutcome outcome = apply();
  // The wake comes after apply has stored the new value, so the woken thread can find it.
  if (outcome.wake_event_thread) host.WakeEventThread();
  record.Finish(outcome.result_code, 0, 0);
  host.EndMethod(record);
}

}  // namespace

int32_t NumberSetterMethodId(int32_t pidx) {
  const NumberSetter* setter = FindNumberSetter(pidx);
  return setter == nullptr ? -1 : setter->method_id;
}

std::string NumberSetterParameterText(int32_t pidx, int32_t value) {
  const NumberSetter* setter = FindNumberSetter(pidx);
  // In 64 bits, so that the lowest 32-bit value has an absolute value too.
  const int64_t shown = setter != nullptr && setter->absolute_parameter
                            ? std::llabs(static_cast<int64_t>(value))
                            : value;
  return platform::Format("%0lld", static_cast<long long>(shown));
}

SetterOutcome ApplyNumberSetter(COPOSProperty& store, int32_t pidx, int32_t value, bool opened,
                                bool holds_claim) {
  switch (pidx) {
    case PIDX_DataEventEnabled:
      return Store(store, pidx, value != 0 ? 1 : 0, value != 0, opened);
    case PIDX_FreezeEvents:
      // Only 1 freezes. A 2 is stored as 0 and wakes the thread like a 0, whereas DataEventEnabled
      // treats any nonzero value as 1.
      return Store(store, pidx, value == 1 ? 1 : 0, value != 1, opened);
    case PIDX_BinaryConversion:
      return value == 0 ? Store(store, pidx, 0, false, opened) : Result(kIllegal);
    case PIDX_PowerNotify:
      return ApplyPowerNotify(store, value, opened);
    case PIDXChan_AsyncMode:
      return Store(store, pidx, value != 0 ? 1 : 0, false, opened);
    case PIDXChan_CurrentExit:
      return ExitAccepted(store, value) ? Store(store, pidx, value, false, opened)
                                        : Result(kIllegal);
    case PIDXChan_CurrentService:
    case PIDXChan_RealTimeDataEnabled:
      return ApplyGuarded(store, pidx, value, opened, holds_claim);
    default:
      return Result(kIllegal);
  }
}

SetterOutcome ApplyCurrencyCode(std::string_view text) {
  return Result(platform::EqualsIgnoreCase(text, "JPY") ? kSuccess : kIllegal);
}

void SetPropertyNumber(COPOSProperty& store, PropertySetterHost& host, int32_t pidx,
                       int32_t value) {
  const int32_t method_id = NumberSetterMethodId(pidx);
  if (method_id < 0) return;
  // This branch comes before RunSetter because the host's setter makes its own call record;
  // running it in the frame too would record the call twice.
  if (pidx == PIDX_DeviceEnabled) {
    host.SetDeviceEnabled(value);
    return;
  }
  // The lambda runs before RunSetter returns, so its captured references stay valid. The open and
  // claim flags are read inside the frame, after BeginMethod.
  RunSetter(host, method_id, NumberSetterParameterText(pidx, value), [&] {
    return ApplyNumberSetter(store, pidx, value, host.IsOpened(), host.HoldsClaim());
  });
}

void SetPropertyString(COPOSProperty& /*store*/, PropertySetterHost& host, int32_t pidx,
                       std::string_view text) {
  if (pidx != PIDXChan_CurrencyCode) return;
  RunSetter(host, kMethodCurrencyCode, std::string(text), [&] { return ApplyCurrencyCode(text); });
}
