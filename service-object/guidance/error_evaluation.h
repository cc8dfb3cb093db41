#pragma once
// The judgement of the machine's error for the error-restore helper: from the detailed status
// that the machine reported (both units' code, state, flags and extra byte, the mode byte,
// status byte S1), the status kind, the deposit and dispense situation and the marks the
// session keeps, the RestoreMessage's guidance code, unit, transaction state, error flags,
// amount, unit code and unit flag. A pure function: the one machine read it may need (the
// deposit data, on some models) is asked of the caller.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service-object/guidance/restore_message.h"

// What the machine reported, as the status read decoded it.
struct UnitReport {
  uint16_t code = 0;
  uint8_t state = 0;
  uint8_t flags = 0;
  uint8_t extra = 0;
};

struct ErrorFacts {
  int32_t model = 0;
  UnitReport coin;
  UnitReport bill;
  uint8_t mode_byte = 0;
  uint8_t status_s1 = 0;
  // The status kind: the ENQ answer on models 1, 5 and 6, else the relayed status code.
  int32_t kind = 0;
  // The relayed status code stands for the kind (models that run here only in RelayMode): it is
  // taken only while no reset has been done.
  bool kind_from_relay = false;
  bool deposit_open = false;
  int32_t deposit_amount = 0;
  int32_t last_dispense_kind = 0;
};

// The marks a session keeps between evaluations.
struct GuidanceMarks {
  int32_t guidance4 = 0;   // 0 or 1
  int32_t guidance56 = 0;  // 0, 1 or 2
  bool reset_done = false;
  uint64_t last_failed_reset_ms = 0;

  void Clear() {
    guidance4 = 0;
    guidance56 = 0;
  }
};

// Reads the deposit data: the reply's data characters, or nullopt when the read failed.
using DepositDataRead = std::function<std::optional<std::string>()>;

// Updates `message` (and `marks`) from the facts. The fields that the judgement does not reach
// keep their values.
void EvaluateErrorFacts(const ErrorFacts& facts, GuidanceMarks& marks, RestoreMessage& message,
                        const DepositDataRead& read_deposit_data);

// The guidance-5/6 mark that a unit's extra bytes give on model 5 (and 6), used by the
// evaluation and after a refused reset.
int32_t Guidance56Mark(int32_t model, int32_t unit, const UnitReport& coin, const UnitReport& bill,
                       int32_t current);
