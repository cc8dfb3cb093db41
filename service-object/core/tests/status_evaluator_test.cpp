// The monitor's judgement of a cycle as a table: facts in, properties, findings and events out,
// without a thread or a machine.

#include "service-object/core/status_evaluator.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine-link/link/line_link.h"
#include "platform/text/text.h"

namespace {

using Kind = StatusEvent::Kind;
using Edit = std::function<void(StatusFacts&)>;

// Builds a small set of facts for one monitor cycle, changes a few of them per table row and
// compares what EvaluateStatus returns. The first table checks device, full and power status
// together with the queued events. The second checks deposit-unit and charging events plus the two
// "reported" marks that one cycle hands to the next. Facts such as jam, empty and the prev_ fields
// stand for earlier cycles, so a transition is tested without running two. CombineUnitStates is
// checked separately.
constexpr StatusEvent Su(int32_t number) { return {Kind::kStatusUpdate, number}; }
constexpr StatusEvent Dio(int32_t number) { return {Kind::kDirectIO, number}; }

// An enabled, idle service whose machine answers ACK with every sensor in its normal state.
StatusFacts Idle() {
  StatusFacts f;
  f.last_status = kAck;
  f.bills_counted = true;
  f.coins_counted = true;
  // State 2 yields neither an empty nor a full finding, so a row that overwrites one element shows
  // that element's effect alone: 1 leads to 12, 4 to 21.
  f.fields.bill_states.fill(2);
  f.fields.coin_states.fill(2);
  f.enabled = true;
  return f;
}

struct Case {
  const char* name;
  Edit edit;
  int32_t device_status;
  int32_t full_status;
  int32_t power_state;
  std::vector<StatusEvent> events;
};

TEST(StatusEvaluatorTest, FactsBecomePropertiesAndEvents) {
  const Case cases[] = {
      {"idle", nullptr, 0, 0, 2000, {}},
      {"a fault jams", [](StatusFacts& f) { f.last_status = kCan; }, 31, 0, 2000, {Su(31)}},
      {"no reply jams too", [](StatusFacts& f) { f.last_status = -1; }, 31, 0, 2000, {Su(31)}},
      {"the jam clears and a coin runs low",
       [](StatusFacts& f) {
         // The jam comes from an earlier cycle and the status is still kAck, so 32 is queued
         // first, then 12 for the low coin.
         f.jam = 31;
         f.fields.coin_states[3] = 1;
       },
       12, 0, 2000, {Su(32), Su(12)}},
      {"while jammed the empty finding waits",
       [](StatusFacts& f) {
         // kDc3 does not end the jam: the status stays 31, and neither 32 nor an event for the now
         // empty coin is queued.
         f.last_status = kDc3;
         f.jam = 31;
         f.empty = 12;
         f.fields.coin_states[3] = 0;
       },
       31, 0, 2000, {}},
      {"empty, then refilled",
       [](StatusFacts& f) { f.empty = 11; }, 0, 0, 2000, {Su(13)}},
      {"a model without sensor states",
       [](StatusFacts& f) {
         // Coin state 0 would otherwise count as empty; here it must leave the device status at 0.
         f.sensors = false;
         f.bills_counted = f.coins_counted = false;
         f.fields.coin_states[0] = 0;
       },
       0, 0, 2000, {}},
      {"a full coin", [](StatusFacts& f) { f.fields.coin_states[1] = 4; }, 0, 21, 2000, {Su(21)}},
      {"a full bill store reported as near full",
       [](StatusFacts& f) {
         // State 4 gives 21 for a coin, but this setting turns it into 22 for a bill.
         f.fields.bill_states[0] = 4;
         f.bill_full = RegistrySettings::BillFullStatusEvent::kAsNearFull;
       },
       0, 22, 2000, {Su(22)}},
      {"the coin unit says full", [](StatusFacts& f) { f.coin_unit_state = 0x01; }, 0, 21, 2000,
       {Su(21)}},
      {"deposit errors as status updates jam",
       [](StatusFacts& f) {
         // Unit state 3 alone produces the jam here, as 31 instead of a DirectIO event.
         f.last_status = kSoh;
         f.unit_state = 3;
         f.deposit_error_event = RegistrySettings::DepositErrorEvent::kStatusUpdate;
       },
       31, 0, 2000, {Su(31)}},
      {"power is reported once it changes",
       [](StatusFacts& f) {
         f.power_notify = true;
         f.power_state = 2001;
         f.last_status = -1;
       },
       31, 0, 2002, {Su(31), Su(2002)}},
      {"an unchanged power state says nothing",
       [](StatusFacts& f) {
         // kDc2 gives 2003 again, so no power event follows, and dc2 equal to prev_dc2 keeps the
         // wait from counting as newly begun.
         f.power_notify = true;
         f.power_state = 2003;
         f.last_status = kDc2;
         f.dc2 = f.prev_dc2 = true;
       },
       0, 0, 2003, {}},
      {"a disabled device is only judged for power",
       [](StatusFacts& f) {
         // The expected zeros for device and full status are not compared in this row, because
         // evaluated is false; the power state still is.
         f.enabled = false;
         f.power_notify = true;
         f.last_status = kCan;
         f.dc2 = true;
       },
       0, 0, 2003, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusFacts f = Idle();
    // The idle row has a null edit, and calling an empty std::function throws.
    if (c.edit) c.edit(f);
    const StatusVerdict v = EvaluateStatus(f);
    EXPECT_EQ(v.evaluated, f.enabled);
    if (v.evaluated) {
      EXPECT_EQ(v.device_status, c.device_status);
      EXPECT_EQ(v.full_status, c.full_status);
    }
    EXPECT_EQ(v.power_state, c.power_state);
    // Vector equality also checks the order, such as 31 before 2002.
    EXPECT_EQ(v.events, c.events);
  }
}

// The two flags are the marks expected after the cycle. Every row needs an edit, since this loop
// calls it unchecked.
struct EventCase {
  const char* name;
  Edit edit;
  std::vector<StatusEvent> events;
  bool cassette_full_reported;
  bool deposit_error_reported;
};

TEST(StatusEvaluatorTest, MachineAndDepositUnitEvents) {
  const EventCase cases[] = {
      {"the cassette wait begins", [](StatusFacts& f) { f.dc2 = true; }, {Dio(1)}, false, false},
      {"not while a movement runs",
       [](StatusFacts& f) {
         f.dc2 = true;
         f.idle = false;
       },
       {}, false, false},
      {"charging ends", [](StatusFacts& f) { f.prev_dc4 = true; }, {Dio(2)}, false, false},
      {"the cassette is pulled out (Compatibility 0x04)",
       [](StatusFacts& f) {
         f.compatibility = 0x04;
         f.prev_sticky_kind = kDc2;
         f.sticky_kind = kEtb;
       },
       {Dio(7)}, false, false},
      {"the cassette runs full once",
       [](StatusFacts& f) {
         f.unit_state = 5;
         f.prev_unit_state = 2;
       },
       {Dio(5)}, true, true},
      {"and not again until ready",
       [](StatusFacts& f) {
         // The mark set earlier suppresses a second event although the unit state changed from 1
         // to 5.
         f.unit_state = 5;
         f.prev_unit_state = 1;
         f.cassette_full_reported = true;
       },
       {}, true, false},
      {"a reject is raised whatever reports errors",
       [](StatusFacts& f) {
         // Unlike state 3, state 4 still raises its DirectIO event in status-update mode.
         f.unit_state = 4;
         f.deposit_error_event = RegistrySettings::DepositErrorEvent::kStatusUpdate;
       },
       {Dio(4)}, false, true},
      {"ready after an error (Compatibility 0x08)",
       [](StatusFacts& f) {
         // Reaching state 1 raises 8 and clears both marks, so a later full cassette can be
         // reported again.
         f.compatibility = 0x08;
         f.unit_state = 1;
         f.prev_unit_state = 3;
         f.deposit_error_reported = true;
         f.cassette_full_reported = true;
       },
       {Dio(8)}, false, false},
      {"ready without Compatibility 0x08 keeps the error mark",
       [](StatusFacts& f) {
         f.unit_state = 1;
         f.deposit_error_reported = true;
       },
       {}, false, true},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatusFacts f = Idle();
    c.edit(f);
    const StatusVerdict v = EvaluateStatus(f);
    EXPECT_EQ(v.events, c.events);
    EXPECT_EQ(v.cassette_full_reported, c.cassette_full_reported);
    EXPECT_EQ(v.deposit_error_reported, c.deposit_error_reported);
  }
}

TEST(StatusEvaluatorTest, CombinedUnitStates) {
  struct Case {
    int bill, coin;
    bool delayed;
    int want;
  };
  // Coin state 6 wins over bill states 1 and 3, while bill states 3, 4 and 5 hold against coin
  // states 4 and 5. With bill 2 and coin 3, delayed decides: false gives 3, true gives 2.
  const Case cases[] = {
      {1, 6, false, 6}, {3, 6, false, 6}, {3, 4, false, 3}, {5, 4, false, 5}, {4, 5, false, 4},
      {1, 5, false, 1}, {2, 3, false, 3}, {2, 3, true, 2},  {7, 2, true, 7}, {0, 0, false, 0},
      {1, 4, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Format("bill %d coin %d delayed %d", c.bill, c.coin, c.delayed));
    EXPECT_EQ(CombineUnitStates(c.bill, c.coin, c.delayed), c.want);
  }
}

}  // namespace
