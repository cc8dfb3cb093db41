#pragma once
// Paying cash out: DispenseChange and DispenseCash run the dispense (or, to the collect exit,
// the collection) under the line; once the machine has accepted it the movement runner follows
// it to its end.
//
// The caller's thread (the control object's), one call at a time.

#include <cstdint>
#include <string>

#include "machine-link/records/method_record.h"
#include "service-object/core/call_scaffold.h"
#include "service-object/core/completion_job.h"
#include "service-object/core/device_call.h"
#include "service-object/core/movement_runner.h"
#include "service-object/core/service_core.h"

// Reads the inventory into the service once more, with the relay mode off so that the machine's
// own inventory command goes out: the inventory held may be stale when a dispense finds it cannot
// be paid. True when the inventory was stored; else the read's result goes into *failure when
// one is given. The line must be held.
bool RereadInventory(ServiceCore& core, CMethodRecord* failure);

class CashMethods {
 public:
  CashMethods(ServiceCore& core, CallScaffold& scaffold, MovementRunner& movements)
      : core_(core), scaffold_(scaffold), movements_(movements) {}

  int32_t DispenseChange(int32_t amount);
  int32_t DispenseCash(std::string cash_counts);

 private:
  // Both methods after their parameter text: the call to its return.
  int32_t RunDispense(CMethodRecord& record, const DispenseRequest& request);
  // The dispense or collection of one call, handed over once accepted.
  void MoveCash(const DispenseRequest& request, DeviceCall& call);
  bool RunMovementCommand(const DispenseRequest& request, bool collect, CSyukkin& dispense,
                          CKaisyuu& collector, CMethodRecord& record);

  ServiceCore& core_;
  CallScaffold& scaffold_;
  MovementRunner& movements_;
};
