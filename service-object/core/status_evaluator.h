#pragma once
// The status monitor's judgement of one cycle, as a plain function: the facts it has (the status
// byte, the sensor states, the deposit units, the service's state and what the last cycle found)
// go in; the property values, the remembered findings and the events to queue come out. The
// monitor only gathers the facts and applies the verdict, so the rules can be tested as tables.
//
// DeviceStatus and FullStatus are evaluated, and events found, only while the device is
// enabled; PowerState always follows PowerNotify and the status.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "machine-link/relay/relay_fields.h"
#include "service-object/config/registry_settings.h"

// The combined state of the deposit units, 0 to 7, from the bill unit's and the coin unit's
// states in a deposit-data reply. With `delayed` (DirectIOEventTiming "Delayed") a unit that is
// still counting (2) holds back the error states 3 to 6.
int32_t CombineUnitStates(int32_t bill, int32_t coin, bool delayed);

// The groups of status kinds: operating (SOH, EM) and normal (SOH, ACK, ETB, EM); every other
// kind, no reply (-1) included, is abnormal.
bool KindIsOneOf(int32_t kind, std::initializer_list<int32_t> kinds);
bool IsOperatingKind(int32_t kind);
bool IsNormalKind(int32_t kind);

struct StatusFacts {
  // The machine: the kept status (-1: no reply) and its sensors.
  int32_t last_status = -1;
  bool sensors = true;  // the model reports empty and full at all
  bool bills_counted = false;
  bool coins_counted = false;
  uint8_t coin_unit_state = 0;  // of the last inventory reply
  RelayFields fields;
  // This cycle and the last.
  int32_t unit_state = 0;
  int32_t prev_unit_state = 0;
  bool dc2 = false, prev_dc2 = false;
  bool dc4 = false, prev_dc4 = false;
  int32_t sticky_kind = 0, prev_sticky_kind = 0;
  // The service.
  bool enabled = false;
  bool idle = true;  // State 2
  bool power_notify = false;
  int32_t power_state = 2000;
  uint32_t compatibility = 0;
  RegistrySettings::DepositErrorEvent deposit_error_event =
      RegistrySettings::DepositErrorEvent::kDirectIO;
  RegistrySettings::BillFullStatusEvent bill_full = RegistrySettings::BillFullStatusEvent::kAsFull;
  // What the last evaluation found.
  int32_t jam = 0;
  int32_t empty = 0;
  int32_t full = 0;
  bool cassette_full_reported = false;
  bool deposit_error_reported = false;
};

struct StatusEvent {
  enum class Kind { kStatusUpdate, kDirectIO };
  Kind kind;
  int32_t number;
  bool operator==(const StatusEvent&) const = default;
};

struct StatusVerdict {
  // Set when DeviceStatus and FullStatus were evaluated (the device is enabled).
  bool evaluated = false;
  int32_t device_status = 0;
  int32_t full_status = 0;
  // The findings to remember for the next cycle.
  int32_t jam = 0;
  int32_t empty = 0;
  int32_t full = 0;
  int32_t power_state = 2000;
  bool cassette_full_reported = false;
  bool deposit_error_reported = false;
  // In the order they are to be queued.
  std::vector<StatusEvent> events;
};

StatusVerdict EvaluateStatus(const StatusFacts& facts);
