#pragma once
// CheckHealth: the three tests the application can ask for. The internal test (level 1) judges
// the status the monitor keeps in DeviceStatus and FullStatus; the external test (level 2) pays
// one of each denomination of ExitCashList and follows the movement to its end; the interactive
// test (level 3) lets the user type the counts to pay into the check-health dialog. Each leaves
// its outcome in CheckHealthText as "<level word> Hcheck:<result name>"; once a test has run,
// a dispense that failed is reported there only, and the call returns 0 (the interactive test
// returns 106 when the dialog was cancelled). Any other level answers 106 at once.
//
// The caller's thread (the control object's), one call at a time. The dialog runs modally in
// that thread, which must be the thread of the host's window-system application; in a host
// without one the interactive test ends as a cancel. The busy flag is held for the whole of the
// external and interactive tests, the line only until the machine has taken or refused the
// dispense, so the monitor keeps polling while the dialog is open and while the movement runs.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "machine-link/records/method_record.h"
#include "service-object/core/call_scaffold.h"
#include "service-object/core/device_call.h"
#include "service-object/core/movement_runner.h"
#include "service-object/core/service_core.h"

class CheckHealthLevels {
 public:
  // Shows the check-health dialog for a cash list and returns the counts text the user chose to
  // pay; "" when the dialog was cancelled, offered no row, or cannot be shown here.
  using AskCounts = std::function<std::string(std::string_view exit_cash_list)>;

  static constexpr int32_t kInternal = 1;
  static constexpr int32_t kExternal = 2;
  static constexpr int32_t kInteractive = 3;

  CheckHealthLevels(ServiceCore& core, CallScaffold& scaffold, MovementRunner& movements,
                    AskCounts ask_counts)
      : core_(core), scaffold_(scaffold), movements_(movements), ask_counts_(std::move(ask_counts)) {}

  int32_t CheckHealth(int32_t level);

 private:
  int32_t Internal();
  int32_t External();
  int32_t Interactive();
  int32_t IllegalLevel(int32_t level);

  // The START line and the refusals; false when the call already ended, with its refusal in
  // CheckHealthText and *result.
  bool BeginTest(CMethodRecord& record, std::string_view level_word, int32_t* result);
  // Pays `counts_text` under the call and follows the movement to its end; the record holds
  // the outcome.
  void PayCounts(const std::string& counts_text, DeviceCall& call);
  // Reports the record's outcome in CheckHealthText; the call itself succeeds.
  int32_t EndRun(CMethodRecord& record, std::string_view level_word);

  ServiceCore& core_;
  CallScaffold& scaffold_;
  MovementRunner& movements_;
  AskCounts ask_counts_;
};

// The check-health dialog's question for the service object: shows the dialog for the cash list
// in this thread when the host has its window-system application here, else answers "" at once.
std::string AskCheckHealthCounts(std::string_view exit_cash_list);
