/*
 * Runs one error guidance session on a completion thread while Start holds the caller. Complete
 * judges the machine's state and, if a unit has an error code, RunErrorRestore opens the pipe,
 * starts the helper process and repeats Round: evaluate, send the message, wait for the reply,
 * carry out a reset if asked. The session shares pipe_.message and marks_ between these steps, and
 * each evaluation builds on what the last one left there. A synchronous caller is released at the
 * end, an asynchronous one before the machine is read.
 */
#include "service-object/guidance/error_guidance.h"

#include <cstdlib>
#include <sstream>

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/com/com_server.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace {

constexpr int32_t kGuidanceFailed = 114;
constexpr int32_t kNoAnswerExtended = 205;
constexpr int32_t kHelperNotStartedExtended = 207;
constexpr int32_t kCancelledResult = 111;
constexpr int32_t kStatusAsync = 91;
constexpr int32_t kHelperTimeOutMs = 3000;
constexpr uint8_t kBuzzFirst = 48;
constexpr uint8_t kBuzzSecond = 0;

bool AlwaysGuided(int32_t model) { return model == 1 || model == 5 || model == 6; }

// The number at the start of `text` as a decimal number, reading up to the first non-digit
// (after an optional sign and leading blanks), 0 when there is none; never overflows.
int32_t LeadingNumber(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after each digit keeps the 64-bit value from overflowing however long the text is:
    // "99999999999" gives 2147483647, with a minus sign -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Runs of blanks give no empty words, so a line that begins with a blank, as CommandLine builds
  // without a comma, adds no empty argument.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

UnitReport CoinReport(const RelayFields& f) {
  return {f.coin_side_code, f.coin_side_state, f.coin_side_flags, f.coin_side_extra};
}

UnitReport BillReport(const RelayFields& f) {
  return {f.bill_side_code, f.bill_side_state, f.bill_side_flags, f.bill_side_extra};
}

// The pause after an accepted reset, as long as the machine's restart takes by its switches.
uint32_t ResetPauseMs(const CSSWInfo& settings) {
  const bool s51 = (settings.Bank0Switch(51) & 0x02) != 0;
  const bool s50 = (settings.Bank0Switch(50) & 0x02) != 0;
  if (s51 && s50) return 150;
  if (s51) return 450;
  if (s50) return 50;
  return 350;
}

}  // namespace

ErrorGuidance::ErrorGuidance(ServiceCore& core, EndMethod end_method)
    : core_(core), end_method_(std::move(end_method)), pipe_(core.clock) {}

// Data 1 with text "10,20" gives "/X10 /Y20 /A /T3000". Without a comma the position is left out
// altogether, and a part that does not start with a number counts as 0.
std::string ErrorGuidance::CommandLine(int32_t data, const std::string& text) {
  std::string line;
  const size_t comma = text.find(',');
  if (comma != std::string::npos) {
    line = platform::Format("/X%d", LeadingNumber(text.substr(0, comma)));
    line += platform::Format(" /Y%d", LeadingNumber(text.substr(comma + 1)));
  }
  if (data == 1) line += " /A";
  line += platform::Format(" /T%d", kHelperTimeOutMs);
  return line;
}

// The folder is found from the module that holds this code, not from the running program, which
// may be a different file in another place. The address of CommandLine serves only to identify
// that module.
std::string ErrorGuidance::HelperPath() {
  const std::string module =
      platform::ModulePathOf(reinterpret_cast<const void*>(&ErrorGuidance::CommandLine));
  const size_t slash = module.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : module.substr(0, slash);
  return folder + "/ERR/Sarnox";
}

// The job points at the caller's record and at the local status object, so Start must not return
// before Complete has set caller_may_return. The line is moved into the job and belongs to it from
// then on.
void ErrorGuidance::Start(CMethodRecord& record, LineSession line) {
  CStatusRead status;
  status.SetSSWInfo(core_.machine.settings);
  // Its result is not checked, but a failure stays in the record unless the session writes one.
  CBuzzer buzzer;
  buzzer.SetSSWInfo(core_.machine.settings);
  core_.exec.ExecBuzzer(buzzer, kBuzzFirst, kBuzzSecond, record);

  // Must come before the thread starts: a reset after that could wipe out a Set already given, and
  // the wait below would not end.
  core_.caller_may_return.ResetEvent();
  CompletionJob job;
  job.command = 'M';
  job.record = &record;
  job.caller_may_return = &core_.caller_may_return;
  job.command_object = &status;
  job.line = std::move(line);
  // Threads of earlier calls have ended their work by now; join them so that the list does not
  // grow.
  core_.completion.Join();
  if (core_.completion.Start(std::move(job), [this](CompletionJob& started) { Complete(started); })) {
    core_.caller_may_return.Wait();
    return;
  }
  // The job, and the line with it, was dropped on this thread.
  core_.ClearBusy();
  record.Finish(kGuidanceFailed, kHelperNotStartedExtended, 0);
}

void ErrorGuidance::Complete(CompletionJob& job) {
  CStatusRead command;
  // Works on copies, because in async mode the originals may be gone as soon as the caller is
  // released.
  command.CopyFrom(*job.command_object);
  CMethodRecord record;
  record.Copy(*job.record);
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateBusy);
  const bool async = record.AsyncMode() == 1;
  if (async) {
    record.SetAsync();
    // The caller's record ends with success and without a log entry; the real outcome goes into
    // the copy. After the Set, neither job.record nor job.command_object may be touched on this
    // path.
    job.record->SetNoLog();
    job.record->Finish(0, 0, 0);
    job.caller_may_return->Set();
  }
  RestoreMessage& m = pipe_.message;
  // A fresh message for each session, since the evaluation keeps the fields it does not reach and
  // would carry over values from the session before.
  m = RestoreMessage{RestoreMessage::kEnd, 8, 1, 3, 0, 0, 0, 0, 0};
  bool repoll = true;
  if (EvaluateErrorState(command, record, &repoll)) {
    const RelayFields f = CRelayData::Instance().Snapshot().Fields();
    // With both codes 0 there is nothing to guide.
    if (f.coin_side_code != 0 || f.bill_side_code != 0) RunErrorRestore(command, record);
  }
  // Busy and state are cleared before the outcome is reported, so a caller or event handler that
  // reacts at once does not find this session still marked as running.
  core_.ClearBusy();
  core_.props.SetNumber(PIDX_State, COPOSProperty::kStateIdle);
  if (async) {
    record.SetEndTime();
    end_method_(record);
    if (core_.events != nullptr) core_.events->QueueStatusUpdateEvent(kStatusAsync);
    return;
  }
  // The outcome must be in the caller's record before the Set, which lets Start return and the
  // caller read it.
  job.record->Finish(record.ResultCode(), record.ResultCodeExtended(), 0);
  job.caller_may_return->Set();
}

// Returns false only after writing the failure into the record, so callers need not finish it
// themselves.
bool ErrorGuidance::EvaluateErrorState(CStatusRead& command, CMethodRecord& record,
                                       bool* repoll) {
  const int32_t model = MachineProfile::Current().Model();
  const int32_t sub_code = model == 1 || model == 6 ? 0x01 : 0x80;
  if (!core_.exec.ExecStatusReadRepoll(command, sub_code, record, repoll)) {
    record.Finish(kGuidanceFailed, kNoAnswerExtended, 0);
    return false;
  }
  ErrorFacts facts;
  facts.model = model;
  if (AlwaysGuided(model)) {
    CCommon plain;
    int32_t kind = -1;
    // A sense that no byte answers in time is a completed poll all the same: its kind (-1) is
    // one the judgement knows only as "any other". Only a line fault ends the session.
    if (!core_.link.PollStatus(&kind, plain)) {
      record.Finish(kGuidanceFailed, kNoAnswerExtended, 0);
      return false;
    }
    facts.kind = kind;
  }
  // Taken after the status read and the poll, so that the facts do not come from a snapshot older
  // than those exchanges.
  const RelayFields f = CRelayData::Instance().Snapshot().Fields();
  facts.coin = CoinReport(f);
  facts.bill = BillReport(f);
  facts.mode_byte = f.mode_byte;
  facts.status_s1 = f.status_s1;
  if (!AlwaysGuided(model)) {
    facts.kind = f.status_code;
    facts.kind_from_relay = true;
  }
  facts.deposit_open = core_.deposit.Active();
  facts.deposit_amount = core_.props.GetPropertyNumber(PIDXChan_DepositAmount);
  facts.last_dispense_kind = core_.machine.last_dispense_kind.load();
  // Called only if the judgement needs the deposit data. The scratch record keeps a failed read
  // out of the session's result; such a read returns nullopt, which sets no guidance4 mark.
  EvaluateErrorFacts(facts, marks_, pipe_.message, [this]() -> std::optional<std::string> {
    CDepositDataRead read;
    read.SetSSWInfo(core_.machine.settings);
    CMethodRecord scratch(kMethodDiDepositDataRead, core_.clock);
    if (!core_.exec.ExecDepositDataRead(read, false, scratch)) return std::nullopt;
    return std::string(ReplyData(read));
  });
  return true;
}

// True means only that the process was started; whether the helper is ready is learnt from its
// first reply on the pipe.
bool ErrorGuidance::StartHelper(const std::string& command_line) {
  const std::string path = HelperPath();
  std::vector<std::string> argv{path};
  for (std::string& word : Words(command_line)) argv.push_back(std::move(word));
  int error = 0;
  return platform::StartDetachedProcess(path, argv, platform::Process::Streams::kNull, nullptr,
                                        &error);
}

void ErrorGuidance::RunErrorRestore(CStatusRead& command, CMethodRecord& record) {
  // The pipe is opened before the helper is started, so that it is there when the helper looks for
  // it. From here on each way out closes it.
  pipe_.Init(CRestorePipe::kServiceRole);
  if (pipe_.Open() == 0) {
    record.Finish(kGuidanceFailed, kNoAnswerExtended, 0);
    return;
  }
  if (!StartHelper(record.ParameterText())) {
    pipe_.Close();
    record.Finish(kGuidanceFailed, kHelperNotStartedExtended, 0);
    return;
  }
  // The first reply has to be the ready one; a different reply ends the session just as silence
  // does.
  if (pipe_.Read(kReplyLimitMs, &core_.closing) == 0 || pipe_.reply != kRestoreReplyReady) {
    pipe_.Close();
    FinishSilent(record);
    return;
  }
  RestoreMessage previous{};
  bool repoll = false;
  const RelayFields f = CRelayData::Instance().Snapshot().Fields();
  // The starting unit matters because the first evaluation judges the marks against it before
  // choosing a unit itself. Outside model 5 the coin unit goes first when both have a code.
  if (MachineProfile::Current().Model() == 5) {
    pipe_.message.unit = (f.mode_byte & 0x30) == 0x10 ? 1 : 2;
  } else {
    pipe_.message.unit = f.coin_side_code != 0 ? 1 : 2;
  }
  // Drops the marks left by an earlier session and by the evaluation made before the helper
  // started, reset_done included.
  marks_ = GuidanceMarks{};
  bool ok = true;
  while (Round(command, record, previous, &repoll, &ok)) {
  }
  pipe_.message.kind = RestoreMessage::kEnd;
  pipe_.Write();
  pipe_.Close();
  // When ok is false, Round has already written the result, and finishing here would overwrite it
  // with success.
  if (ok) record.Finish(0, 0, 0);
}

bool ErrorGuidance::Round(CStatusRead& command, CMethodRecord& record, RestoreMessage& previous,
                          bool* repoll, bool* ok) {
  RestoreMessage& m = pipe_.message;
  if (Stopping()) {
    record.Finish(kCancelledResult, 0, 0);
    *ok = false;
    return false;
  }
  if ((marks_.guidance4 != 0 || marks_.guidance56 != 0) &&
      core_.clock.MonotonicMs() - marks_.last_failed_reset_ms > kMarkExpiryMs) {
    // Clear leaves reset_done as it is, so an accepted reset is still remembered after the marks
    // expire.
    marks_.Clear();
  }
  // Both kinds are made equal so that MarkChange compares the content alone, not the kind that the
  // last round sent.
  m.kind = RestoreMessage::kUnchanged;
  previous.kind = RestoreMessage::kUnchanged;
  if (!EvaluateErrorState(command, record, repoll)) {
    CRelayData::Instance().SetRequest(1);
    *ok = false;
    return false;
  }
  // Code 8 comes only from an evaluation that also filled unit_code, so both belong to this round.
  // With code 8 but a unit code still standing, the session goes on.
  if (m.unit_code == 0 && m.code == 8) return false;  // the machine is well again
  if (m.code == 7) *repoll = true;
  // The kind travels in the message, so it has to be settled before the write. Each message
  // written is then answered by one reply.
  MarkChange(previous);
  pipe_.Write();
  if (pipe_.Read(kReplyLimitMs, &core_.closing) == 0) {
    FinishSilent(record);
    *ok = false;
    return false;
  }
  // The helper's own end leaves ok true, so the method finishes with success even if the error
  // still stands.
  if (pipe_.reply == kRestoreReplyEnd || pipe_.reply == kRestoreReplyEndOther) {
    CRelayData::Instance().SetRequest(1);
    return false;
  }
  if (pipe_.reply == kRestoreReplyReset) CarryOutReset(repoll);
  previous = m;
  core_.clock.Sleep(kRoundPauseMs);
  return true;
}

// A new unit, or a new error code of the same unit, is announced with the buzzer; any other
// change goes out as kind 2, no change as kind 1.
void ErrorGuidance::MarkChange(const RestoreMessage& previous) {
  RestoreMessage& m = pipe_.message;
  if (m.unit != previous.unit) {
    m.kind = RestoreMessage::kUnitChanged;
    Buzz();
  } else if (m.unit_code == previous.unit_code) {
    if (!(m == previous)) m.kind = RestoreMessage::kChanged;
  } else {
    m.kind = RestoreMessage::kChanged;
    Buzz();
  }
}

// No answer in time: the helper's silence, or the close that cut the wait short.
void ErrorGuidance::FinishSilent(CMethodRecord& record) {
  if (Stopping()) {
    record.Finish(kCancelledResult, 0, 0);
  } else {
    record.Finish(kGuidanceFailed, kNoAnswerExtended, 0);
  }
}

void ErrorGuidance::CarryOutReset(bool* repoll) {
  CDepositDataRead deposit;
  deposit.SetSSWInfo(core_.machine.settings);
  CMethodRecord scratch(kMethodDiDepositDataRead, core_.clock);
  core_.exec.ExecDepositDataRead(deposit, false, scratch);  // its result is not used

  // The reset goes out with a short reply time-out and without a status poll first.
  CReset reset;
  reset.SetSSWInfo(core_.machine.settings);
  // Cleared whether or not the reset is accepted: with no deposit open, the next full evaluation
  // then reports transaction state 3 instead of 2.
  core_.machine.last_dispense_kind.store(0);
  reset.Init();
  reset.Prepare();
  // Set after Init and Prepare, so that neither can replace the short time-out.
  reset.time_out = kResetReplyMs;
  core_.link.Transact(reset);
  if (reset.CheckReply()) {
    // From now on the evaluation neither re-judges the marks nor uses a relayed status kind, until
    // a code 7 takes reset_done back.
    marks_.reset_done = true;
    core_.clock.Sleep(ResetPauseMs(core_.machine.settings.Snapshot()));
    return;
  }
  const int32_t model = MachineProfile::Current().Model();
  const RelayFields f = CRelayData::Instance().Snapshot().Fields();
  // A refused reset leaves reset_done alone. If no earlier reset was accepted, the next evaluation
  // clears these marks and judges them anew; otherwise they stand until they expire, counted from
  // the time stored below.
  marks_.guidance4 = 1;
  if (model == 5) {
    marks_.guidance56 =
        Guidance56Mark(model, pipe_.message.unit, CoinReport(f), BillReport(f), marks_.guidance56);
  }
  marks_.last_failed_reset_ms = core_.clock.MonotonicMs();
  if (reset.result == 107) *repoll = true;
}

void ErrorGuidance::Buzz() {
  CBuzzer buzzer;
  buzzer.SetSSWInfo(core_.machine.settings);
  // A scratch record, so that a buzzer failure in the middle of a session does not change the
  // session's result.
  CMethodRecord scratch(kMethodDiErrGuidance, core_.clock);
  core_.exec.ExecBuzzer(buzzer, kBuzzFirst, kBuzzSecond, scratch);
}
