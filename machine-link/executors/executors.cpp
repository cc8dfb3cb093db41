#include "machine-link/executors/executors.h"

#include "machine-link/settings/machine_globals.h"

CommandExecutors::CommandExecutors(LineLink& link, MachineContext& context,
                                   platform::Clock& clock)
    : CompletionWaits(context), link_(link), context_(context), clock_(clock) {}

bool CommandExecutors::Fail(const CCommon& command, CMethodRecord& record) {
  int32_t code = 0;
  int32_t extended = 0;
  command.GetResult(&code, &extended);
  record.SetResult(code, extended, 0);
  return false;
}

bool CommandExecutors::Receive(CCommon& command, CMethodRecord& record) {
  if (!link_.ReceiveResponse(command)) return Fail(command, record);
  return true;
}

bool CommandExecutors::ExecOpenDrawer(COpenDrawer& command, int32_t number,
                                      CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(number)) return Fail(command, record);
  return Send(command, record);
}

bool CommandExecutors::ExecChildLock(CChildLock& command, int32_t on, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(on)) return Fail(command, record);
  return Send(command, record);
}

bool CommandExecutors::ExecBuzzer(CBuzzer& command, uint8_t first, uint8_t second,
                                  CMethodRecord& record) {
  const int32_t model = ModelType.load();
  const bool has_buzzer =
      context_.settings.BuzzerFlag() == 1 || model == 1 || model == 5 || model == 6;
  if (!has_buzzer) return true;
  command.Init();
  if (!command.Prepare(first, second)) return Fail(command, record);
  return Send(command, record);
}

bool CommandExecutors::ExecCounterClear(CCounterClear& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  return SenseAndSend(command, record);
}

bool CommandExecutors::ExecReset(CReset& command, bool sense, CMethodRecord& record) {
  context_.last_dispense_kind.store(0);
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  if (sense && !Sense(command, record)) return false;
  return Send(command, record);
}

bool CommandExecutors::ExecMode(CMode& command, int32_t mode, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(mode)) return Fail(command, record);
  if (!SenseAndSend(command, record)) return false;
  // The monitor repeats its first-contact reads after a mode change.
  context_.first_settings.store(0);
  return true;
}

bool CommandExecutors::ExecSetTime(CSetTime& command, std::string_view text,
                                   CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(text)) return Fail(command, record);
  return SenseAndSend(command, record);
}

bool CommandExecutors::ExecMemClear(CMemClear& command, int32_t area, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(area)) return Fail(command, record);
  return SenseAndSend(command, record);
}

bool CommandExecutors::ExecDepositMode(CDepositMode& command, int32_t word,
                                       CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(word)) return Fail(command, record);
  if (!SenseAndSend(command, record) || !Receive(command, record)) return false;
  if (command.AsksSwitchReread()) context_.switch_reread.deposit_mode = 1;
  return true;
}

bool CommandExecutors::ExecSSWSet(CSSWSet& command, int32_t bank, std::string_view text,
                                  CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(bank, text)) return Fail(command, record);
  if (!SenseAndSend(command, record)) return false;
  // The number as parsed: a re-parse of the text could read "08" as octal.
  context_.switch_reread.bank = command.Bank();
  context_.switch_reread.number = command.Number();
  return true;
}

bool CommandExecutors::ExecMemRead(CMemRead& command, int32_t address, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(address)) return Fail(command, record);
  return SenseAndSend(command, record) && Receive(command, record);
}

bool CommandExecutors::ExecVersionRead(CVersionRead& command, CMethodRecord& record) {
  return Read(command, true, record);
}

bool CommandExecutors::ExecLogRead(CLogRead& command, CMethodRecord& record) {
  if (!Read(command, true, record)) return false;
  command.ParseBlock();
  return true;
}

bool CommandExecutors::ExecSSWRead(CSSWRead& command, CMethodRecord& record) {
  return Read(command, true, record);
}

bool CommandExecutors::ExecClose(CClose& command, CMethodRecord& record) {
  return Read(command, true, record);
}

bool CommandExecutors::ExecCloseDataRead(CCloseDataRead& command, CMethodRecord& record) {
  return Read(command, true, record);
}

bool CommandExecutors::ExecDepositDataRead(CDepositDataRead& command, bool sense,
                                           CMethodRecord& record) {
  return Read(command, sense, record);
}
