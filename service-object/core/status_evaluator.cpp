/*
 * Works out one cycle's verdict from the facts alone, with no shared state, so equal facts give
 * equal results. EvaluateStatus copies the remembered findings into the verdict, then lets the
 * judging functions overwrite them and append events. Most events come from comparing a new
 * finding with the remembered one, so the caller must hand this verdict's findings back as the
 * next cycle's facts. The order of the calls is the order of the events: jam, empty, full, power,
 * machine, deposit unit.
 */
#include "service-object/core/status_evaluator.h"

#include "machine-link/link/line_link.h"

namespace {

constexpr int32_t kNone = -1;

constexpr int32_t kStatusJam = 31;
constexpr int32_t kStatusJamOk = 32;
constexpr int32_t kStatusEmpty = 11;
constexpr int32_t kStatusNearEmpty = 12;
constexpr int32_t kStatusEmptyOk = 13;
constexpr int32_t kStatusFull = 21;
constexpr int32_t kStatusNearFull = 22;
constexpr int32_t kStatusFullOk = 23;
constexpr int32_t kPowerUnknown = 2000;
constexpr int32_t kPowerOnline = 2001;
constexpr int32_t kPowerOff = 2002;
constexpr int32_t kPowerOffline = 2003;

constexpr int32_t kEventCassetteWait = 1;
constexpr int32_t kEventCharging = 2;
constexpr int32_t kEventDepositError = 3;
constexpr int32_t kEventDepositReject = 4;
constexpr int32_t kEventCassetteFull = 5;
constexpr int32_t kEventDepositSetError = 6;
constexpr int32_t kEventPullOut = 7;
constexpr int32_t kEventDepositReady = 8;

using DepositErrorEvent = RegistrySettings::DepositErrorEvent;

// Deposit errors that DepositErrorEvent sends as status updates, seen while the machine counts.
bool StatusUpdateErrors(const StatusFacts& f) {
  return f.deposit_error_event != DepositErrorEvent::kDirectIO && IsOperatingKind(f.last_status);
}

bool AnyBill(const StatusFacts& f, int state) {
  for (int i = 0; i < RelayFields::kBills; ++i) {
    if (f.fields.bill_states[static_cast<size_t>(i)] == state) return true;
  }
  return false;
}

bool AnyCoin(const StatusFacts& f, int state) {
  for (uint8_t s : f.fields.coin_states) {
    if (s == state) return true;
  }
  return false;
}

// Unit states 3 and 6 count as a jam only when deposit errors go out as status updates and the
// machine is operating. The first test needs no setting: DC3, NAK, CAN or no reply is a jam by
// itself.
int32_t JamOf(const StatusFacts& f) {
  if (KindIsOneOf(f.last_status, {kDc3, kNak, kCan, kNone})) return kStatusJam;
  if (StatusUpdateErrors(f) && (f.unit_state == 3 || f.unit_state == 6)) return kStatusJam;
  return 0;
}

// Empty wins over near empty across both units: a bill state of 1 with a coin state of 0 gives 11,
// not 12.
int32_t EmptyOf(const StatusFacts& f) {
  if (!f.sensors) return 0;
  const auto any = [&f](int state) {
    return (f.bills_counted && AnyBill(f, state)) || (f.coins_counted && AnyCoin(f, state));
  };
  if (any(0)) return kStatusEmpty;
  if (any(1)) return kStatusNearEmpty;
  return 0;
}

// A bill state of 4 gives 21 under kAsFull and otherwise 22, while a coin state of 4 gives 21
// under either setting. Full is tested before near full, so the stronger finding wins.
int32_t FullOf(const StatusFacts& f) {
  const bool as_full = f.bill_full == RegistrySettings::BillFullStatusEvent::kAsFull;
  const bool bill_full =
      f.bills_counted && ((f.coin_unit_state & 0x01) != 0 || (AnyBill(f, 4) && as_full) ||
                          (StatusUpdateErrors(f) && f.unit_state == 5));
  if (bill_full || (f.coins_counted && AnyCoin(f, 4))) return kStatusFull;
  const bool bill_near = f.bills_counted && ((AnyBill(f, 4) && !as_full) || AnyBill(f, 3));
  if (bill_near || (f.coins_counted && AnyCoin(f, 3))) return kStatusNearFull;
  return 0;
}

// The status-update event of a changed EMPTY or FULL evaluation; 0 when it did not change.
int32_t ChangeEvent(int32_t before, int32_t now, int32_t ok_event) {
  // A move between two findings reports the new one, and a return to 0 reports the OK number: 11
  // to 12 sends 12, and 12 to 0 sends 13.
  if (before == now) return 0;
  return now == 0 ? ok_event : now;
}

void AddStatusUpdate(StatusVerdict& v, int32_t number) {
  v.events.push_back({StatusEvent::Kind::kStatusUpdate, number});
}

void AddDirectIO(StatusVerdict& v, int32_t number) {
  v.events.push_back({StatusEvent::Kind::kDirectIO, number});
}

void JudgeDeviceStatus(const StatusFacts& f, StatusVerdict& v) {
  v.evaluated = true;
  v.jam = JamOf(f);
  // While jammed the EMPTY evaluation keeps its last value.
  v.empty = v.jam != 0 ? f.empty : EmptyOf(f);
  v.full = FullOf(f);
  // A jam hides the empty finding in the property but does not erase it. With 11 remembered, a jam
  // shows 31; if the sensors still read empty when it clears, the property returns to 11 and only
  // 32 is sent.
  v.device_status = v.jam != 0 ? v.jam : v.empty;
  v.full_status = v.full;
  if (f.jam == 0 && v.jam != 0) AddStatusUpdate(v, kStatusJam);
  if (f.jam != 0 && v.jam == 0) AddStatusUpdate(v, kStatusJamOk);
  if (const int32_t e = ChangeEvent(f.empty, v.empty, kStatusEmptyOk)) AddStatusUpdate(v, e);
  if (const int32_t e = ChangeEvent(f.full, v.full, kStatusFullOk)) AddStatusUpdate(v, e);
}

// Runs for a disabled device too, so the property stays current, but the event needs an enabled
// one. No reply gives 2002; an abnormal status such as DC3 gives 2003.
void JudgePowerState(const StatusFacts& f, StatusVerdict& v) {
  if (!f.power_notify) {
    v.power_state = kPowerUnknown;
    return;
  }
  const int32_t last = f.last_status;
  v.power_state = IsNormalKind(last) ? kPowerOnline : last == kNone ? kPowerOff : kPowerOffline;
  if (v.power_state != f.power_state && f.enabled) AddStatusUpdate(v, v.power_state);
}

// These events mark edges, so a status that lasts several cycles is reported once. An edge that
// falls in a cycle that is not idle raises nothing.
void JudgeMachineEvents(const StatusFacts& f, StatusVerdict& v) {
  if (!f.idle) return;
  if (f.dc2 && !f.prev_dc2) AddDirectIO(v, kEventCassetteWait);
  if (f.prev_dc4 && !f.dc4) AddDirectIO(v, kEventCharging);
  if ((f.compatibility & 0x04) != 0 && f.prev_sticky_kind == kDc2 &&
      (f.sticky_kind == kAck || f.sticky_kind == kEtb)) {
    AddDirectIO(v, kEventPullOut);
  }
}

// The deposit-unit event raised by a change of the unit state; 0 for none.
int32_t DepositUnitEvent(const StatusFacts& f) {
  // Acting on a change alone keeps a unit that stays in state 3 from raising its event again in
  // every cycle.
  if (f.unit_state == f.prev_unit_state) return 0;
  const bool direct_io = f.deposit_error_event != DepositErrorEvent::kStatusUpdate;
  switch (f.unit_state) {
    case 3: return direct_io ? kEventDepositError : 0;
    case 4: return kEventDepositReject;
    // The mark holds back a second cassette-full event when the unit leaves state 5 and comes back
    // without passing through state 1, which clears the mark.
    case 5: return direct_io && !f.cassette_full_reported ? kEventCassetteFull : 0;
    case 6: return direct_io ? kEventDepositSetError : 0;
    default: return 0;
  }
}

void JudgeDepositEvents(const StatusFacts& f, StatusVerdict& v) {
  if (const int32_t raised = DepositUnitEvent(f)) {
    AddDirectIO(v, raised);
    if (raised == kEventCassetteFull) v.cassette_full_reported = true;
    v.deposit_error_reported = true;
  }
  if (f.unit_state != 1) return;
  // The ready event follows an earlier deposit event, reject included, and needs compatibility bit
  // 0x08. Without that bit the error mark stays set.
  if (v.deposit_error_reported && (f.compatibility & 0x08) != 0) {
    AddDirectIO(v, kEventDepositReady);
    v.deposit_error_reported = false;
  }
  v.cassette_full_reported = false;
}

}  // namespace

bool KindIsOneOf(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds) {
    if (kind == k) return true;
  }
  return false;
}

bool IsOperatingKind(int32_t kind) { return KindIsOneOf(kind, {kSoh, kEm}); }

bool IsNormalKind(int32_t kind) { return KindIsOneOf(kind, {kSoh, kAck, kEtb, kEm}); }

// The order of the tests is the priority of the states. With bill 2 and coin 3 the result is 2
// when delayed and 3 when not. State 5 is taken from the bill unit alone, so bill 1 with coin 5
// gives 1.
int32_t CombineUnitStates(int32_t bill, int32_t coin, bool delayed) {
  const auto either = [bill, coin](int32_t state) { return bill == state || coin == state; };
  if (!(delayed && either(2))) {
    if (either(6)) return 6;
    if (either(3)) return 3;
    if (bill == 5) return 5;
    if (either(4)) return 4;
  }
  if (either(7)) return 7;
  if (either(2)) return 2;
  if (either(1)) return 1;
  return 0;
}

// For a disabled device the copied findings come back unchanged and evaluated stays false, which
// tells the caller not to apply the zero DeviceStatus and FullStatus.
StatusVerdict EvaluateStatus(const StatusFacts& facts) {
  StatusVerdict v;
  v.jam = facts.jam;
  v.empty = facts.empty;
  v.full = facts.full;
  v.cassette_full_reported = facts.cassette_full_reported;
  v.deposit_error_reported = facts.deposit_error_reported;
  if (facts.enabled) JudgeDeviceStatus(facts, v);
  JudgePowerState(facts, v);
  if (facts.enabled) {
    JudgeMachineEvents(facts, v);
    JudgeDepositEvents(facts, v);
  }
  return v;
}
