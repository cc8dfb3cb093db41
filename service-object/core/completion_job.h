#pragma once
// What a method of the service object hands to a completion thread once the machine has
// accepted a movement, and what a dispense call asks for.
//
// The job is moved to the thread. The thread copies the command and the call record before it
// sets the caller-may-return event; after that it touches neither the caller's command nor its
// record again. A job may carry the caller's line session: the thread then holds the line until
// its body is done and ends the session there.

#include <cstdint>
#include <string>

#include "machine-link/commands/common.h"
#include "machine-link/records/method_record.h"
#include "platform/sync/sync.h"
#include "service-object/core/line_session.h"

class CTassil;

struct CompletionJob {
  // Command characters: what the thread waits for.
  static constexpr char kReset = '0';
  static constexpr char kDispenseAmount = '1';
  static constexpr char kDispenseCounts = '5';
  static constexpr char kDispenseChangeOutside = 'U';
  static constexpr char kDispenseCashOutside = 'V';
  static constexpr char kCollect = '8';

  CTassil* service = nullptr;
  char command = 0;
  CMethodRecord* record = nullptr;
  platform::Event* caller_may_return = nullptr;
  const CCommon* command_object = nullptr;
  // Held only when the line stays taken until the thread's work is done.
  LineSession line;
};

// A dispense by amount (DispenseChange) or by a cash-count text (DispenseCash).
struct DispenseRequest {
  bool by_counts = false;
  int32_t amount = 0;
  std::string counts_text;
};
