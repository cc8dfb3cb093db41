#pragma once
// The error-guidance session: while the machine stands in an error, the error-restore helper
// (ERR/Sarnox beside the library) guides the operator, and this side keeps it told about the
// machine's state and carries out what it asks for.
//
// Start runs on the caller's thread with the call's line session and the busy flag taken: it
// sounds the buzzer and hands the session to a completion thread ('M'), which keeps the line
// for the whole session, so the status monitor stays off the line. A synchronous caller waits
// for the end; an asynchronous one returns at once and learns of the end through the
// asynchronous result codes and status-update event 91.
//
// The session ends when the machine is well again, when the helper says so (reply 4 or 5),
// when the helper is silent past the time limit, or when the service closes (the closing
// flag is looked at between every step and during every wait for the helper).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine-link/commands/read/status_read.h"
#include "machine-link/records/method_record.h"
#include "service-object/core/completion_job.h"
#include "service-object/core/line_session.h"
#include "service-object/core/service_core.h"
#include "service-object/guidance/error_evaluation.h"
#include "service-object/guidance/restore_pipe.h"

class ErrorGuidance {
 public:
  // Copies a record's result into the properties and writes its END line.
  using EndMethod = std::function<void(CMethodRecord& record)>;

  // The time limits (on the service's clock).
  static constexpr uint32_t kReplyLimitMs = 10000;
  static constexpr uint32_t kMarkExpiryMs = 3000;
  static constexpr uint32_t kRoundPauseMs = 50;
  static constexpr uint32_t kResetReplyMs = 500;

  ErrorGuidance(ServiceCore& core, EndMethod end_method);

  // The helper's command line for the DirectIO arguments: "/X%d /Y%d" of the numbers before and
  // after a comma in `text` (each read as a decimal number up to its first non-digit) when it
  // holds one, " /A" when `data` is 1, then " /T3000".
  static std::string CommandLine(int32_t data, const std::string& text);
  // The path of the helper: ERR/Sarnox in the folder of the program or library that holds this
  // code.
  static std::string HelperPath();

  // The caller's part, with the record's parameter text already the command line.
  void Start(CMethodRecord& record, LineSession line);

 private:
  void Complete(CompletionJob& job);
  bool EvaluateErrorState(CStatusRead& command, CMethodRecord& record, bool* repoll);
  void RunErrorRestore(CStatusRead& command, CMethodRecord& record);
  bool StartHelper(const std::string& command_line);
  // One round of the session; false when the session ends (*ok tells how).
  bool Round(CStatusRead& command, CMethodRecord& record, RestoreMessage& previous, bool* repoll,
             bool* ok);
  void MarkChange(const RestoreMessage& previous);
  void FinishSilent(CMethodRecord& record);
  void CarryOutReset(bool* repoll);
  void Buzz();
  bool Stopping() const { return core_.closing.load() != 0; }

  ServiceCore& core_;
  EndMethod end_method_;
  CRestorePipe pipe_;
  GuidanceMarks marks_;
};
