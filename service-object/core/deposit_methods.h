#pragma once
// Deposit sessions (BeginDeposit, PauseDeposit, FixDeposit, EndDeposit with its repay), the
// clean-up of a deposit left open at the first enable, ReadCashCounts, and the deposit data that
// the monitor reads while the machine counts. The waits of the deposit methods run in the
// calling thread through the status exchange with the monitor, with the line released.
//
// The methods run on the caller's thread, one call at a time; UpdateDepositStatus runs on the
// monitor's thread with the line held.

#include <cstdint>
#include <functional>
#include <string>

#include "machine-link/commands/common.h"
#include "machine-link/records/method_record.h"
#include "service-object/core/call_scaffold.h"
#include "service-object/core/device_call.h"
#include "service-object/core/movement_runner.h"
#include "service-object/core/service_core.h"

class DepositMethods {
 public:
  // `clear_data_events` removes the queued data events as ClearInput does.
  DepositMethods(ServiceCore& core, CallScaffold& scaffold, MovementRunner& movements,
                 std::function<void()> clear_data_events)
      : core_(core),
        scaffold_(scaffold),
        movements_(movements),
        clear_data_events_(std::move(clear_data_events)) {}

  int32_t BeginDeposit();
  int32_t PauseDeposit(int32_t control);
  int32_t FixDeposit();
  int32_t EndDeposit(int32_t success);
  int32_t ReadCashCounts(std::string* cash_counts, bool* discrepancy);

  // EnabledMode's clean-up at the first enable: ends a deposit left open in the machine and,
  // with kRepay, pays it back.
  void CleanUpOpenDeposit(RegistrySettings::EnabledMode mode);

  // DepositStatus, DepositAmount, DepositCounts and the data event from a deposit-data reply.
  void UpdateDepositStatus(const CCommon& reply);

 private:
  bool BeginDepositPreCheck(CMethodRecord& record);
  // The pre-check's reads: whether the inventory, or the status read with `sub_code` judged by
  // `full_if`, finds the machine too full to take more cash. False when the read failed.
  bool InventoryFull(CMethodRecord& record, bool* full);
  bool StatusFull(int32_t sub_code, bool (*full_if)(), CMethodRecord& record, bool* full);
  bool StartDeposit(CMethodRecord& record);
  void PauseCounting(DeviceCall& call);
  bool CheckedCountStop(CKeisuuteishi& stop, CMethodRecord& record);
  // The status poll of the "AsyncStd" stop; *stopped when the machine has stopped counting.
  bool SenseBeforeStop(CKeisuuteishi& stop, CMethodRecord& record, bool* stopped);
  bool StopAndEndDeposit(bool checked, DeviceCall& call);
  void FixCounting(CMethodRecord& record);
  bool WaitFirstDepositState(CMethodRecord& record);
  void CloseDeposit(int32_t success, CMethodRecord& record);
  int32_t EndDepositCheckCounting(DeviceCall& call);
  bool Repay(int32_t amount, const std::string& counts_text, DeviceCall& call);
  bool RunRepayCommand(int32_t amount, const std::string& counts_text, CSyukkin& command,
                       CMethodRecord& record);
  bool WaitRepay(DeviceCall& call, CSyukkin& command);
  bool DepositLeftOpen();
  bool EndDepositLeftOpen();
  void RepayAfterCleanUp();
  bool RunEnableRepayCommand(int32_t amount, const std::string& counts_text, CSyukkin& command,
                             CMethodRecord& record);
  bool ReadCashCountsUnderLine(std::string* text, bool* discrepancy, CMethodRecord& record);
  bool ReadCashCountsFromMachine(std::string* text, bool* discrepancy, CMethodRecord& record);
  // The data events voided by a deposit the customer cancelled, cleared as ClearInput clears
  // them (with its refusals) and logged as a ClearInput call.
  void ClearDataEventsForCancel();

  ServiceCore& core_;
  CallScaffold& scaffold_;
  MovementRunner& movements_;
  std::function<void()> clear_data_events_;
};
