#pragma once
// The OPOS setters behind SetPropertyNumber and SetPropertyString: which indices are writable,
// the checks and the effect of each, and the call frame around them (a call record with the
// setter's method id and parameter text, a START and an END line, the result left in the
// ResultCode property).
//
// The store cannot carry out what a setter means for the rest of the service object. That is
// asked of a PropertySetterHost: the open and claim state, the operation log, waking the event
// thread, and the whole DeviceEnabled setter, which talks to the machine.
//
// Threads: the control object's thread, one call at a time (as the OPOS calls arrive).

#include <cstdint>
#include <string>
#include <string_view>

#include "machine-link/records/method_record.h"
#include "platform/clock/clock.h"
#include "service-object/properties/opos_property.h"

class PropertySetterHost {
 public:
  virtual ~PropertySetterHost() = default;
  // The service object's opened flag and its own claim flag (the Claimed property alone does
  // not make a claim by this object).
  virtual bool IsOpened() const = 0;
  virtual bool HoldsClaim() const = 0;
  // The clock that stamps the call record.
  virtual platform::Clock& RecordClock() { return platform::SystemClock(); }
  // The call scaffold's START step, and its end: copy the record's result into the properties
  // and write the END line.
  virtual void BeginMethod(CMethodRecord& record) = 0;
  virtual void EndMethod(CMethodRecord& record) = 0;
  // A setter has changed a value that may let held-back events through. Called only while the
  // service is open, between BeginMethod and EndMethod.
  virtual void WakeEventThread() = 0;
  // The whole DeviceEnabled setter (its own call record, checks and machine traffic).
  virtual void SetDeviceEnabled(int32_t value) = 0;
};

// What one setter call came to: the ResultCode of the call, and whether the caller must wake
// the event thread (only ever true while the service is open).
struct SetterOutcome {
  int32_t result_code = 0;
  bool wake_event_thread = false;
  bool operator==(const SetterOutcome&) const = default;
};

// The method id of the setter behind a number index; -1 when SetPropertyNumber ignores it.
int32_t NumberSetterMethodId(int32_t pidx);
// The parameter text of a number setter's call: the absolute value for the BOOL-like
// properties, the signed value for BinaryConversion, PowerNotify and CurrentExit.
std::string NumberSetterParameterText(int32_t pidx, int32_t value);

// Checks and applies one number setter (any writable index but DeviceEnabled) to the store.
// `opened` and `holds_claim` are the service object's flags. An index without a setter, and
// DeviceEnabled, give 106 and change nothing.
SetterOutcome ApplyNumberSetter(COPOSProperty& store, int32_t pidx, int32_t value, bool opened,
                                bool holds_claim);
// The CurrencyCode setter: "JPY" in any letter case is accepted and nothing is stored (the
// property stays "JPY"); any other text gives 106.
SetterOutcome ApplyCurrencyCode(std::string_view text);

// SetPropertyNumber and SetPropertyString of the OPOS interface: an index without a setter is
// ignored without a record or a log line; DeviceEnabled goes to the host whole; every other
// setter runs in the call frame described above. Nothing is returned; the caller reads the
// ResultCode property.
void SetPropertyNumber(COPOSProperty& store, PropertySetterHost& host, int32_t pidx,
                       int32_t value);
void SetPropertyString(COPOSProperty& store, PropertySetterHost& host, int32_t pidx,
                       std::string_view text);
