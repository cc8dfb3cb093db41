/*
 * Fills in a call record. The constructor stamps the start time, and SetResult chooses the result
 * pair from the mode and flag held at that moment, so SetProperties and SetAsync have to run
 * before SetResult or Finish.
 */
#include "machine-link/records/method_record.h"

CMethodRecord::CMethodRecord(int32_t method_id, platform::Clock& clock)
    : clock_(&clock), method_id_(method_id), start_time_(clock.Now()) {}

void CMethodRecord::SetProperties(const CallProperties& properties) {
  async_mode_ = properties.async_mode;
  exit_ = properties.current_exit;
  exit_cash_list_ = properties.exit_cash_list;
  currency_cash_list_ = properties.currency_cash_list;
}

void CMethodRecord::SetResult(int32_t result_code, int32_t extended_code, int32_t open_result) {
  if (method_id_ == kMethodOpen) open_result_ = open_result;
  // Only the chosen pair is written; the other keeps what an earlier call stored.
  if (async_mode_ != 0 && async_flag_ != 0) {
    async_result_code_ = result_code;
    async_result_code_extended_ = extended_code;
  } else {
    result_code_ = result_code;
    result_code_extended_ = extended_code;
  }
}

void CMethodRecord::Finish(int32_t result_code, int32_t extended_code, int32_t open_result) {
  SetResult(result_code, extended_code, open_result);
  SetEndTime();
}
