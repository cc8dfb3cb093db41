#pragma once
// One method call's machine work: the call record it reports in, the busy flag and the line.
// A device method makes one once its refusals have passed. Made, it begins the line session,
// sets the busy flag and copies the properties that govern the call (CurrentExit, AsyncMode and
// the cash lists) into the record; destroyed, it ends the line session if the call still holds
// it, then clears the busy flag.
//
// The line alone may be given up before the call ends (a wait for a movement runs without it),
// taken again, or moved out to a completion thread that ends it there. The caller's thread.

#include "machine-link/records/method_record.h"
#include "service-object/core/line_session.h"
#include "service-object/core/service_core.h"

class DeviceCall {
 public:
  DeviceCall(ServiceCore& core, CMethodRecord& record);
  ~DeviceCall();
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;

  CMethodRecord& Record() { return record_; }
  bool HoldsLine() const { return line_.Held(); }
  // Ends the line session now; the busy flag stays set.
  void ReleaseLine() { line_.End(); }
  // Begins a new line session after ReleaseLine (as long as the line is taken).
  void RetakeLine();
  // The line session, moved out: whoever takes it ends it.
  LineSession TakeLine() { return std::move(line_); }

 private:
  ServiceCore& core_;
  CMethodRecord& record_;
  LineSession line_;
};
