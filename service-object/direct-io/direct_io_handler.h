#pragma once
// One DirectIO command of the service object, and what it may use of the service.
//
// Each DirectIO command number gets one handler class in a file pair of its own, in a folder
// named for its group, as the machine commands do in machine-link/commands/ (for example
// `direct-io/read/mem_read.{h,cpp}` holding `class DirectIOMemRead final : public
// DirectIOHandler`). The dispatcher (direct_io_dispatcher.h) owns one handler per number and
// gives it each call of that number.
//
// A handler runs one whole call on the caller's thread (the control object's): its call record
// with the command's method id and log text, the START line and refusals
// (DirectIOService::BeginDeviceCall), the no-device answer, the machine work under a DeviceCall
// (service-object/core/device_call.h), and the END line (DirectIOService::EndMethodResult),
// whose ResultCode it returns.

#include <cstdint>
#include <string>

#include "machine-link/records/method_record.h"

struct ServiceCore;
class MovementRunner;

// The arguments of one DirectIO call: the command number, pData and pString. `data` and `text`
// may be null when the control object passed nothing; a handler writes `text` only where the
// command returns one.
struct DirectIORequest {
  int32_t command = 0;
  int32_t* data = nullptr;
  std::string* text = nullptr;
  // The call is made on behalf of another (a switch write of the service's own): it writes no
  // START and no END line.
  bool no_log = false;

  int32_t Data() const { return data != nullptr ? *data : 0; }
};

// The service object as a DirectIO handler sees it: the shared state of the open service and
// the steps of the call frame that every method runs.
class DirectIOService {
 public:
  virtual ServiceCore& Core() = 0;
  // Follows an accepted movement to its end: on a completion thread, or in the caller's thread.
  virtual MovementRunner& Movements() = 0;
  // Writes the START line (none for a record that carries the no-log flag).
  virtual void BeginMethod(CMethodRecord& record) = 0;
  // The common refusals (not open, not claimed, disabled, busy): false, with the record
  // finished with the refusal, when the call may not go on.
  virtual bool CheckCallable(CMethodRecord& record) = 0;
  // BeginMethod, then CheckCallable.
  // False when the call already ended: the END line is written and *result holds the ResultCode.
  virtual bool BeginDeviceCall(CMethodRecord& record, int32_t* result) = 0;
  // Copies the record's result into the properties and writes the END line; the ResultCode.
  virtual int32_t EndMethodResult(CMethodRecord& record) = 0;

 protected:
  ~DirectIOService() = default;
};

class DirectIOHandler {
 public:
  virtual ~DirectIOHandler() = default;
  // One call of the command, from its record to its END line; the ResultCode.
  virtual int32_t Run(DirectIOService& service, const DirectIORequest& request) = 0;
};
