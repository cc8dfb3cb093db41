#pragma once
// The deposit properties that the status monitor derives from each deposit-data reply:
// DepositStatus, DepositAmount and DepositCounts, and the data events that DataEventTiming asks
// for. Called on the status-monitor thread; the deposit amount and counts are written under the
// property store's deposit lock.

#include <cstdint>

#include "machine-link/commands/common.h"
#include "service-object/config/registry_settings.h"
#include "service-object/core/service_core.h"

// DepositStatus values.
inline constexpr int32_t kDepositStatusStart = 1;
inline constexpr int32_t kDepositStatusEnd = 2;
inline constexpr int32_t kDepositStatusNone = 3;
inline constexpr int32_t kDepositStatusCount = 4;
inline constexpr int32_t kDepositStatusJam = 5;

// The unit states of a deposit-data reply (the low nibbles of reply characters 6 and 8, and the
// cancel nibble of reply character 3).
struct DepositUnitStates {
  int32_t bill = 0;
  int32_t coin = 0;
  int32_t cancel = 0;
};
DepositUnitStates UnitStatesOf(const CCommon& reply);

// The DepositStatus that a reply gives while the machine's last status is `last_status`.
int32_t NewDepositStatus(int32_t recheck_mode, int32_t last_status, const DepositUnitStates& units);

struct DepositEventDecision {
  bool queue_data_event = false;
  // Realtime only: the cancel nibble says the customer took the cash back, so the data events
  // still queued are void.
  bool clear_data_events = false;
};
// From the status and amount before (s0, a0) and after (s, a) the reply.
DepositEventDecision DecideDepositDataEvent(RegistrySettings::DataEventTiming timing, int32_t s0,
                                            int32_t s, int32_t a0, int32_t a,
                                            int32_t cancel_nibble, int32_t data_count);

// Applies one deposit-data reply to the properties and queues its data event. Returns true when
// the queued data events must be cleared as ClearInput clears them (the caller owns the queue).
bool UpdateDepositStatus(ServiceCore& core, const CCommon& reply);
