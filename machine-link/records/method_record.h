#pragma once
// CMethodRecord: the record of one OPOS call of the service object. It names the call (method
// id, see method_names.h), holds the property values that govern it, its start and end times,
// and the results it produced; the operation log and the result properties are fed from it.
//
// A record belongs to one thread at a time: the caller's thread, or a completion thread that
// holds its own Copy. The only writes from another thread are a completion thread's SetResult
// and SetNoLog on the caller's record, made before it sets the event the caller waits on; that
// event orders them, so the record needs no lock.

#include <cstdint>
#include <string>

#include "machine-link/records/method_names.h"
#include "machine-link/records/results.h"
#include "platform/clock/clock.h"

// The property values a call copies in, taken by the property store in one go (under its own
// string lock, since the status-monitor thread rebuilds the cash lists).
struct CallProperties {
  int32_t async_mode = 0;
  int32_t current_exit = 1;
  std::string exit_cash_list;
  std::string currency_cash_list;
};

class CMethodRecord {
 public:
  // Method id 0 by default; exit 1, asynchronous mode 0, empty texts, all codes and flags 0,
  // the start time read from `clock` now. The end time stays zero until SetEndTime.
  explicit CMethodRecord(int32_t method_id = kMethodOpen,
                         platform::Clock& clock = platform::SystemClock());

  // AsyncMode, CurrentExit, ExitCashList and CurrencyCashList of the call.
  void SetProperties(const CallProperties& properties);
  // Marks the call as completing asynchronously.
  void SetAsync() { async_flag_ = 1; }
  // The open result is kept for method id 0 only. The pair goes to the asynchronous result
  // codes when both the asynchronous mode and the asynchronous flag are set, else to ResultCode
  // and ResultCodeExtended. The last call wins.
  void SetResult(int32_t result_code, int32_t extended_code, int32_t open_result);
  // The same for an outcome, with open result 0.
  void SetResult(const Outcome& outcome) {
    SetResult(outcome.ResultCode(), outcome.ExtendedCode(), 0);
  }
  // Keeps a failed outcome as the call's result (a success changes nothing); true when
  // `outcome` succeeded, so that a caller can stop at the first failure.
  bool Take(const Outcome& outcome) {
    if (!outcome) SetResult(outcome);
    return outcome.Ok();
  }
  void SetEndTime() { end_time_ = clock_->Now(); }
  // SetResult, then SetEndTime.
  void Finish(int32_t result_code, int32_t extended_code, int32_t open_result);
  void Finish(const Outcome& outcome) { Finish(outcome.ResultCode(), outcome.ExtendedCode(), 0); }
  // Every field of `other`, the texts by value.
  void Copy(const CMethodRecord& other) { *this = other; }

  void SetParameterText(std::string text) { parameter_text_ = std::move(text); }
  // Set when another thread writes this call's END line; the caller then writes none.
  void SetNoLog() { no_log_ = 1; }

  int32_t Id() const { return method_id_; }
  const char* Name() const { return MethodName(method_id_); }
  int32_t Exit() const { return exit_; }
  int32_t AsyncMode() const { return async_mode_; }
  const std::string& ExitCashList() const { return exit_cash_list_; }
  const std::string& CurrencyCashList() const { return currency_cash_list_; }
  const platform::LocalTime& StartTime() const { return start_time_; }
  const platform::LocalTime& EndTime() const { return end_time_; }
  int32_t AsyncFlag() const { return async_flag_; }
  int32_t OpenResult() const { return open_result_; }
  int32_t ResultCode() const { return result_code_; }
  int32_t ResultCodeExtended() const { return result_code_extended_; }
  // ResultCode and ResultCodeExtended as one outcome (not the asynchronous pair).
  Outcome GetOutcome() const { return Outcome::FromCodes(result_code_, result_code_extended_); }
  int32_t AsyncResultCode() const { return async_result_code_; }
  int32_t AsyncResultCodeExtended() const { return async_result_code_extended_; }
  const std::string& ParameterText() const { return parameter_text_; }
  int32_t NoLog() const { return no_log_; }

 private:
  platform::Clock* clock_;
  int32_t method_id_;
  int32_t exit_ = 1;
  int32_t async_mode_ = 0;
  std::string exit_cash_list_;
  std::string currency_cash_list_;
  platform::LocalTime start_time_;
  platform::LocalTime end_time_{0, 0, 0, 0, 0, 0, 0, 0};
  int32_t async_flag_ = 0;
  int32_t open_result_ = 0;
  int32_t result_code_ = 0;
  int32_t result_code_extended_ = 0;
  int32_t async_result_code_ = 0;
  int32_t async_result_code_extended_ = 0;
  std::string parameter_text_;
  int32_t no_log_ = 0;
};
