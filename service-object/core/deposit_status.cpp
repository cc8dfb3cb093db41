/*
 * Turns one deposit-data reply into property values and a decision about data events.
 * UpdateDepositStatus saves the old status and amount, stores the new ones, then passes both pairs
 * to DecideDepositDataEvent, which touches no shared state. Queuing happens here, while clearing
 * is left to the caller through the return value.
 */
#include "service-object/core/deposit_status.h"

#include <cstring>

#include "machine-link/link/line_link.h"

namespace {

int32_t LowNibble(const CCommon& reply, size_t index) { return reply.reply[index] & 0x0F; }

}  // namespace

DepositUnitStates UnitStatesOf(const CCommon& reply) {
  return {LowNibble(reply, 6), LowNibble(reply, 8), LowNibble(reply, 3)};
}

// The order sets the priority: recheck mode 0 wins over everything, and a last status other than
// kSoh hides the unit states. With bill 2 and coin 3 the jam wins, giving 5.
int32_t NewDepositStatus(int32_t recheck_mode, int32_t last_status,
                         const DepositUnitStates& units) {
  if (recheck_mode == 0) return kDepositStatusNone;
  if (last_status != kSoh) return kDepositStatusEnd;
  if (units.bill == 3 || units.coin == 3) return kDepositStatusJam;
  if (units.bill == 2 || units.coin == 2) return kDepositStatusCount;
  return kDepositStatusStart;
}

DepositEventDecision DecideDepositDataEvent(RegistrySettings::DataEventTiming timing, int32_t s0,
                                            int32_t s, int32_t a0, int32_t a,
                                            int32_t cancel_nibble, int32_t data_count) {
  using Timing = RegistrySettings::DataEventTiming;
  const bool amount_changed = a != a0;
  const bool counting_ended = s0 == kDepositStatusCount && s != kDepositStatusCount;
  const bool settled = s != kDepositStatusCount && s != kDepositStatusJam;
  // Going from 4 to 1 counts even with an unchanged amount; staying at 1 needs a changed one.
  const bool once = counting_ended || (s == s0 && settled && amount_changed);
  const bool realtime = amount_changed && cancel_nibble == 0;
  DepositEventDecision decision;
  switch (timing) {
    case Timing::kOnce:
      decision.queue_data_event = once;
      break;
    case Timing::kRealtime:
      decision.queue_data_event = realtime;
      // Nibble 1 already makes realtime false, so a reply never both queues and clears; other
      // nonzero nibbles do neither.
      decision.clear_data_events = !realtime && cancel_nibble == 1 && data_count != 0;
      break;
    case Timing::kRealtimeAndNotify:
      // Staying at 4 while the amount goes from 1000 to 2000 with nibble 0 queues through the
      // second half.
      decision.queue_data_event = once || ((s != s0 || !settled) && realtime);
      break;
  }
  return decision;
}

bool UpdateDepositStatus(ServiceCore& core, const CCommon& reply) {
  COPOSProperty& props = core.props;
  const int32_t a0 = props.GetPropertyNumber(PIDXChan_DepositAmount);
  const int32_t s0 = props.GetPropertyNumber(PIDXChan_DepositStatus);
  const int32_t last_status = core.machine.monitor_status.reply_kind;
  const DepositUnitStates units = UnitStatesOf(reply);
  const int32_t s = NewDepositStatus(core.machine.settings.Snapshot().DepositRecheckMode(), last_status, units);
  props.SetNumber(PIDXChan_DepositStatus, s);
  const bool real_time = props.GetPropertyNumber(PIDXChan_RealTimeDataEnabled) == 1 &&
                         props.GetPropertyNumber(PIDXChan_CapRealTimeData) == 1;
  // Without real-time data the stored counts stay as they were while the last status is kSoh or
  // kEm.
  if (real_time || (last_status != kSoh && last_status != kEm)) {
    const char* text = reinterpret_cast<const char*>(reply.reply);
    props.SetDepositCounts(std::string_view(text, ::strnlen(text, sizeof(reply.reply))));
  }
  // Read after SetDepositCounts, so that a change shows against a0.
  const int32_t a = props.GetPropertyNumber(PIDXChan_DepositAmount);
  const DepositEventDecision decision =
      DecideDepositDataEvent(core.config.data_event_timing, s0, s, a0, a, units.cancel,
                             props.GetPropertyNumber(PIDX_DataCount));
  if (decision.queue_data_event && core.events != nullptr) core.events->QueueDataEvent(0);
  return decision.clear_data_events;
}
