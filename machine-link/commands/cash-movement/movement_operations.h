#pragma once
// The dispense and collect paths of the service object: each prepares its command from the
// call record (exit cash list, currency cash list, method id) and the service object's
// inventory, then runs the command's executor. A refused preparation sends nothing and writes
// the command's result into the record; a failed run puts the executor's outcome there.
//
// The service object supplies its inventory, its executors and the fields these paths update
// through CashMovementHost. Called on the thread that holds the line lock, after the caller has
// given the command its copy of the machine settings. Each returns true when the machine has
// accepted the command, so that the caller goes on to wait for the end of the movement.

#include <cstdint>
#include <string_view>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/cash-movement/kaisyuu.h"
#include "machine-link/commands/cash-movement/syukkin.h"
#include "machine-link/records/method_record.h"

class CashMovementHost {
 public:
  virtual ~CashMovementHost() = default;

  virtual const CCashCounts& Inventory() const = 0;
  // Run a prepared command over the line for the call of `method_id`.
  virtual Outcome ExecSyukkin(CSyukkin& command, int32_t method_id) = 0;
  virtual Outcome ExecKaisyuu(CKaisyuu& command, int32_t method_id) = 0;
  // After an accepted dispense by amount: the amount.
  virtual void SetLastDispensedAmount(int32_t amount) = 0;
  // After an accepted dispense by counts: whether the requested counts were all zero.
  virtual void SetLastCountsAllZero(bool all_zero) = 0;
};

// DispenseChange, the repays by amount, CHAN_DI_DISPENSECHANGEOUTSIDE.
bool DispenseByAmount(CashMovementHost& host, CSyukkin& command, int32_t amount,
                      CMethodRecord& record);
// DispenseCash, the repay by cash list, CheckHealth, CHAN_DI_DISPENSECASHOUTSIDE. On models 1
// and 6 only the coin counts decide whether the request was all zero.
bool DispenseByCounts(CashMovementHost& host, CSyukkin& command, std::string_view text,
                      CMethodRecord& record);
// DispenseChange to the collect exit. An amount that moves nothing leaves ResultCode 0 in the
// record and returns false: nothing was sent.
bool KaisyuuByAmount(CashMovementHost& host, CKaisyuu& command, int32_t amount,
                     CMethodRecord& record);
// DispenseCash to the collect exit; counts that move nothing as above.
bool KaisyuuByCounts(CashMovementHost& host, CKaisyuu& command, std::string_view text,
                     CMethodRecord& record);
// CHAN_DI_COLLECT with its mode word.
bool KaisyuuByCode(CashMovementHost& host, CKaisyuu& command, int32_t mode_word,
                   CMethodRecord& record);
