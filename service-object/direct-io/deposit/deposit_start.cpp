/*
 * Clears the figures only after `start` returned true, so a failed start loses nothing.
 */
#include "service-object/direct-io/deposit/deposit_start.h"

bool StartCounting(DirectIOCall& call, const std::function<bool()>& start) {
  if (!start()) return false;
  call.core.props.ClearDepositCounts();
  call.core.deposit.SetUnitState(0);
  return true;
}
