#include "machine-link/executors/executors.h"

#include "machine-link/settings/machine_profile.h"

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
  const bool has_buzzer =
      context_.settings.BuzzerFlag() == 1 || MachineProfile::Current().AlwaysHasBuzzer();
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

bool CommandExecutors::ExecAridakaRead(CAridakaRead& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  int32_t kind = -1;
  if (!link_.PollStatus(&kind, command)) return Fail(command, record);
  if (!command.CheckStatus(kind, context_.seisa_command_precheck != 0)) {
    return Fail(command, record);
  }
  if (!Send(command, record) || !Receive(command, record)) return false;
  command.AnalyseReply();
  return true;
}

bool CommandExecutors::ExecStatusRead(CStatusRead& command, int32_t sub_code,
                                      CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(sub_code)) return Fail(command, record);
  int32_t kind = -1;
  if (!link_.PollStatus(&kind, command)) return Fail(command, record);
  if (!command.CheckStatus(kind, context_.statusread_command_precheck != 0)) {
    return Fail(command, record);
  }
  if (!Send(command, record) || !Receive(command, record)) return false;
  command.AnalyseReply();
  return true;
}

bool CommandExecutors::ExecStatusReadRepoll(CStatusRead& command, int32_t sub_code,
                                            CMethodRecord& record, bool* retry) {
  command.Init();
  if (!command.Prepare(sub_code)) return Fail(command, record);
  link_.Transact(command);
  const int32_t kind = command.reply_kind;
  if (*retry && kind != kDle && kind != kDc2 && kind != kSub) {
    Serial& serial = link_.Link();
    serial.SetTimeOut(LineLink::kEnqTimeOutMs);
    command.reply_kind = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const int byte = serial.ReadByte();
      if (byte == -1) continue;
      command.reply_kind = byte;
      *retry = false;
      break;
    }
    // Nothing after the stray byte is no reply at all, not a success.
    if (command.reply_kind == -1) {
      command.result = serial.ErrorWord() == kSerialErrorTimeout ? 107 : 205;
    }
  }
  if (!command.CheckReply()) return Fail(command, record);
  if (!Receive(command, record)) return false;
  command.AnalyseReply();
  return true;
}

bool CommandExecutors::ExecSupplyCounts(CSupplyCounts& command, int32_t argument,
                                        CMethodRecord& record) {
  command.Init();
  if (!command.Prepare(argument)) return Fail(command, record);
  return SenseAndSend(command, record) && Receive(command, record);
}

bool CommandExecutors::FailRemapped(const CCommon& command, CMethodRecord& record,
                                    const Remap& remap) {
  int32_t code = 0;
  int32_t extended = 0;
  command.GetResult(&code, &extended);
  const auto has = [](std::initializer_list<int32_t> list, int32_t value) {
    for (int32_t v : list) {
      if (v == value) return true;
    }
    return false;
  };
  if (has(remap.method_ids, record.Id()) && has(remap.extended, extended)) {
    if (remap.to_extended != 0) {
      code = 114;
      extended = remap.to_extended;
    } else {
      code = 106;
    }
  }
  record.SetResult(code, extended, 0);
  return false;
}

bool CommandExecutors::RecheckAfterRefusal(CCommon& command, CMethodRecord& record) {
  if (command.settings.DepositRecheckMode() == 0) return true;
  clock_.Sleep(10);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (attempt > 0) clock_.Sleep(50);
    CAridakaRead inventory;
    inventory.SetSSWInfo(context_.settings);
    CMethodRecord scratch(kMethodDiSeisa, clock_);
    if (!ExecAridakaRead(inventory, scratch)) continue;
    if ((inventory.GetCoinUnitState() & 0x02) != 0) {
      record.SetResult(114, 212, 0);
      return false;
    }
    return true;
  }
  record.SetResult(114, 205, 0);
  return false;
}

bool CommandExecutors::ExecSyukkin(CSyukkin& command, CMethodRecord& record) {
  const Remap remap{{kMethodDispenseCash, kMethodDispenseChange, kMethodEndDeposit}, {225, 226}, 0};
  if (!Move(command, record, remap, {})) return false;
  context_.last_dispense_kind.store(1);
  return true;
}

bool CommandExecutors::ExecKaisyuu(CKaisyuu& command, CMethodRecord& record) {
  const Remap remap{{kMethodDispenseCash, kMethodDispenseChange}, {225, 226}, 0};
  if (!Move(command, record, remap, {})) return false;
  context_.last_dispense_kind.store(2);
  return true;
}

bool CommandExecutors::ExecNyukin(CNyukin& command, CMethodRecord& record) {
  command.Init(record.Id());
  if (!command.Prepare(record.Id())) return Fail(command, record);
  return Move(command, record, Remap{{kMethodBeginDeposit}, {225, 226}, 0}, {kNak, kBel});
}

bool CommandExecutors::ExecKeisuuteishi(CKeisuuteishi& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  return Move(command, record, Remap{{kMethodFixDeposit, kMethodPauseDeposit}, {226, 224}, 0},
              {});
}

bool CommandExecutors::ExecEndDeposit(CEndDeposit& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  return Move(command, record, Remap{{kMethodFixDeposit}, {225, 224}, 215}, {});
}

bool CommandExecutors::ExecRestartDeposit(CRestartDeposit& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  return Move(command, record, Remap{{kMethodPauseDeposit}, {225, 224}, 0}, {});
}

bool CommandExecutors::ExecSupply(CSupply& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  return Move(command, record, Remap{{}, {}, 0}, {kNak});
}

bool CommandExecutors::ExecReturn(CReturn& command, CMethodRecord& record) {
  command.Init();
  if (!command.Prepare()) return Fail(command, record);
  return Move(command, record, Remap{{}, {}, 0}, {kNak});
}
