// The DirectIO settings commands against a simulated changer: switch writes and reads, the
// bit setter the enable and the local lock use, the clock, the mode, the clears, the drawer and
// the local lock with its switch preparation; per model, with what goes out on the wire.

#include <functional>

#include "service-object/direct-io/settings/ssw_bits.h"
#include "service-object/direct-io/tests/direct_io_fixture.h"

namespace cash_test {
namespace {

// The fields a successful end line begins with; the logged arguments and texts follow.
constexpr const char* kOk = "OPOS_SUCCESS,0,OPOS_SUCCESS,0,";

// One settings call. An empty end_line is not compared, but wire always is, so an empty wire
// demands that nothing was sent.
struct SettingCase {
  const char* name;
  int32_t command;
  int32_t data;
  std::string text;
  int32_t code;
  std::string wire;  // letter and data of every request, space-separated
  std::string end_line;
};

// Joins the requests in the order received, so ":007108 L10" means the switch write came before
// the lock.
std::string Wire(const std::vector<sim::Request>& requests) {
  std::string wire;
  for (const sim::Request& r : requests) {
    if (!wire.empty()) wire += ' ';
    wire += r.letter;
    wire += r.data;
  }
  return wire;
}

class DirectIOSettingsTest : public DirectIOTest {
 public:
  // The cases of one model, on one service object (model 2 with a drawer: bank-1 switch 13
  // bit 0).
  void RunCases(int model, const std::vector<SettingCase>& cases) {
    // One object serves all the cases, so what a case changes on the machine is still there for
    // the next one. The drawer bit is handed to the start, which leaves model 0 below without a
    // drawer.
    Start(model, {}, DefaultCash(), [model](sim::CashMachine& cash) {
      if (model == 2) cash.SetSwitch(1, 13, 0x01);
    });
    for (const SettingCase& c : cases) {
      SCOPED_TRACE(c.name);
      machine_.ClearLog();
      const Outcome out = Call(c.command, c.data, c.text);
      EXPECT_EQ(out.code, c.code);
      EXPECT_EQ(Wire(machine_.Requests()), c.wire);
      if (!c.end_line.empty()) {
        EXPECT_EQ(EndLine(MethodName(DirectIoMethodId(c.command))), c.end_line);
      }
    }
  }
};

// On this model a switch write is two digits each for bank, number and value: bank 1 with "23,80"
// gives 012380, which is why number 123 does not fit. The mode 0x1F goes out as "1?", since '?' is
// 0x30 plus 15. The drawer number 0x1A is sent in hexadecimal but logged in decimal as 26.
TEST_F(DirectIOSettingsTest, CommandsOnModel2) {
  RunCases(2, {
      {"switch write", CHAN_DI_SSWSET, 1, "23,80", 0, ":012380", std::string(kOk) + "1,23,80"},
      {"switch write: a number too wide for the model", CHAN_DI_SSWSET, 0, "123,80", 106, "",
       "OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,0,123,80"},
      {"switch write: no text", CHAN_DI_SSWSET, 0, "", 106, "", ""},
      {"clock: ten digits get the seconds", CHAN_DI_TIMESET, 0, "2612171230", 0,
       "7261217123000", std::string(kOk) + "2612171230"},
      {"clock: a bad month is refused", CHAN_DI_TIMESET, 0, "261317123000", 106, "", ""},
      {"mode", CHAN_DI_CHGMODE, 0x1F, "", 0, "61?", std::string(kOk) + "1f"},
      {"memory clear", CHAN_DI_MEMCLR, 2, "", 0, "302", std::string(kOk) + "2"},
      {"counting mode", CHAN_DI_DEPOSITMODE, 1, "", 0, "I0001", ""},
      {"drawer", CHAN_DI_OPENDRAWER, 0x1A, "", 0, "P1A", std::string(kOk) + "26"},
      {"drawer number beyond a byte", CHAN_DI_OPENDRAWER, 256, "", 106, "", ""},
      {"drawer number negative", CHAN_DI_OPENDRAWER, -1, "", 106, "", ""},
      {"counter clear does not exist on model 2", CHAN_DI_COUNTCLEAR, 0, "", 106, "", ""},
      {"switch read does not exist on model 2", CHAN_DI_SSWREAD, 2, "16", 106, "", ""},
  });
}

// The opposite of model 2, which adds "00" for missing seconds: here the last two of twelve digits
// are dropped.
TEST_F(DirectIOSettingsTest, CommandsOnModel0) {
  RunCases(0, {
      {"clock: twelve digits lose the seconds", CHAN_DI_TIMESET, 0, "261217123045", 0,
       "72612171230", ""},
      {"drawer without a drawer", CHAN_DI_OPENDRAWER, 1, "", 106, "", ""},
  });
}

TEST_F(DirectIOSettingsTest, CommandsOnModel1) {
  RunCases(1, {
      {"counter clear", CHAN_DI_COUNTCLEAR, 0, "", 0, "6", ""},
      {"switch write: bank 1 does not exist on model 1", CHAN_DI_SSWSET, 1, "23,80", 106, "", ""},
      {"memory clear: only area 1 on model 1", CHAN_DI_MEMCLR, 2, "", 106, "", ""},
  });
  // The refused cases must not count, so exactly one clear reached the machine.
  EXPECT_EQ(cash_->Record().counter_clears, 1);
}

// This model sends the switch number in hexadecimal: 150 is 0x96, so "150,8" in bank 0 becomes 00,
// 96 and 08.
TEST_F(DirectIOSettingsTest, CommandsOnModel6) {
  RunCases(6, {
      {"mode does not exist on model 6", CHAN_DI_CHGMODE, 1, "", 106, "", ""},
      {"switch write of a three-digit number", CHAN_DI_SSWSET, 0, "150,8", 0, "?009608", ""},
  });
}

// Data 1 is binary 01 and goes out as "01", kind before bank; the second "01" is the number from
// the text. The end line stops after the first pair.
TEST_F(DirectIOSettingsTest, CommandsOnModel5) {
  RunCases(5, {
      {"switch read of a page: the log keeps the kind and bank", CHAN_DI_SSWREAD, 1, "1", 0,
       ">0101", std::string(kOk) + "01"},
  });
}

TEST_F(DirectIOSettingsTest, SwitchReadReadsWithAutomaticBaseAndFailsWithZeros) {
  Start(6);
  cash_->SetSwitch(0, 16, 0xA5);
  machine_.ClearLog();
  const Outcome out = Call(CHAN_DI_SSWREAD, 2, "0x10");
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(Wire(machine_.Requests()), ">1010");
  // The reply text repeats the kind, bank and number (10 and 10) and ends with the value a5 set
  // above.
  EXPECT_EQ(out.text, "1010a5");
  EXPECT_EQ(EndLine("CHAN_DI_SSWREAD"), std::string(kOk) + "10,1010a5");
  const Outcome page = Call(CHAN_DI_SSWREAD, 0, "0");
  EXPECT_EQ(page.text.size(), 204u);
  // Bit 0 of the data selects the bank, so 1 and 3 both ask for bank 1, once for each kind of
  // read.
  for (int32_t bank_1 : {1, 3}) {
    machine_.ClearLog();
    const Outcome refused = Call(CHAN_DI_SSWREAD, bank_1, "1");
    EXPECT_EQ(refused.code, 106) << "model 6 has no bank 1";
    // A failed switch read replaces pString with zeros instead of leaving the caller's text in
    // place.
    EXPECT_EQ(refused.text, std::string(64, '0'));
    EXPECT_TRUE(machine_.Requests().empty());
  }
  // The number reads as the C library reads it with automatic base: leading blanks, a sign,
  // the base prefix, digits up to the first other character.
  for (const char* text : {"16 ", " 16", "+0x10", "020", "16,1"}) {
    SCOPED_TRACE(text);
    machine_.ClearLog();
    EXPECT_EQ(Call(CHAN_DI_SSWREAD, 2, text).code, 0);
    EXPECT_EQ(Wire(machine_.Requests()), ">1010");
  }
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
  EXPECT_EQ(Call(CHAN_DI_SSWREAD, 2, "16").code, 0) << "a disabled device reads its switches";
  EXPECT_EQ(Call(CHAN_DI_SSWSET, 0, "16,A4").code, 0) << "and writes them";
  // The device is still disabled, so 106 instead of 105 shows that the missing command is noticed
  // first. The clock, which this model has, is refused with 105.
  EXPECT_EQ(Call(CHAN_DI_CHGMODE, 0, "").code, 106) << "model 6 has no mode change";
  EXPECT_EQ(Call(CHAN_DI_TIMESET, 0, "261217123000").code, 105);
}

// A closed object gives 101 and a command the model lacks gives 106, so the code tells which test
// came first. The counter clear exists on model 1 and can therefore only fail on the closed state.
TEST_F(DirectIOSettingsTest, ModelTestsComeBeforeOrAfterTheRefusalsAsEachCommandSays) {
  Start(1);
  tassil_->CloseService();
  EXPECT_EQ(Call(CHAN_DI_CHGMODE, 1).code, 101) << "the refusals first";
  EXPECT_EQ(Call(CHAN_DI_SSWREAD, 2, "1").code, 106) << "the model first";
  EXPECT_EQ(Call(CHAN_DI_CLOSE, 0, "0").code, 106);
  EXPECT_EQ(Call(CHAN_DI_COUNTCLEAR, 0).code, 101);
}

TEST_F(DirectIOSettingsTest, SetSSWBitsWritesOnlyWhatIsMissingAndKeepsOutOfTheLog) {
  Start(2, {}, DefaultCash(), [](sim::CashMachine& cash) { cash.SetSwitch(0, 71, 0x0C); });
  // Counted beforehand and compared afterwards, so that start lines already in the log do not
  // matter.
  const int starts = CountLines("START", "CHAN_DI_SSWSET");
  // The switch holds 0x0C, which already contains 0x08, so there is nothing to write.
  EXPECT_EQ(SetSSWBits(*tassil_, 0, 71, 0x08, 0x08), 0);
  EXPECT_TRUE(machine_.Requests().empty()) << "the bit is set already";
  // Of the two bits in 0x03 only 0x01 is to be set: 0x0C becomes 0x0D, sent as "0=" because '=' is
  // 0x30 plus 13.
  EXPECT_EQ(SetSSWBits(*tassil_, 0, 71, 0x01, 0x03), 0);
  EXPECT_EQ(Wire(machine_.Requests()), ":00710=") << "the other bits kept";
  // The service object's own copy must follow a successful write, since the next call compares
  // against that copy.
  EXPECT_EQ(Core().machine.settings.Snapshot().Bank0Switch(71), 0x0D);
  EXPECT_EQ(cash_->Settings().Switch(0, 71), 0x0D);
  EXPECT_EQ(CountLines("START", "CHAN_DI_SSWSET"), starts);
  EXPECT_EQ(CountLines("END  ", "CHAN_DI_SSWSET"), 0);
  machine_.ClearLog();
  // Banks other than 0 and 1 and numbers outside 1 to 200 end with 111 before anything is sent.
  for (auto [bank, number] : {std::pair{2, 1}, {-1, 1}, {0, 0}, {1, 201}}) {
    EXPECT_EQ(SetSSWBits(*tassil_, bank, number, 1, 1), 111);
  }
  EXPECT_TRUE(machine_.Requests().empty());
}

// The lock needs bit 0x08 of bank-0 switch 71 and bit 0x10 of bank-1 switch 29. Both start cleared
// here, so both writes must go out, and before the lock request.
TEST_F(DirectIOSettingsTest, LocalLockPreparesItsSwitchesFirst) {
  Start(2, {}, DefaultCash(), [](sim::CashMachine& cash) {
    cash.SetSwitch(0, 71, 0x00);
    cash.SetSwitch(1, 29, 0x00);
  });
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 1).code, 0);
  EXPECT_EQ(Wire(machine_.Requests()), ":007108 :012910 L10");
  EXPECT_TRUE(cash_->Record().local_lock);
  EXPECT_EQ(EndLine("CHAN_DI_CHILDLOCK"), std::string(kOk) + "1");
  EXPECT_EQ(CountLines("START", "CHAN_DI_SSWSET"), 0) << "the switch writes keep out of the log";

  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 0).code, 0);
  EXPECT_EQ(Wire(machine_.Requests()), "L00") << "both bits are set now";

  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 2).code, 106);
  EXPECT_TRUE(machine_.Requests().empty());

  // A refused switch write ends the call with 106 whatever the write's own result.
  Core().machine.settings.Update([](CSSWInfo& info) { info.SetSwitch(1, 29, "00"); });
  for (int i = 0; i < 5; ++i) machine_.PushReply(':', sim::Reply::Byte(0x15));  // NAK, resent
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 1).code, 106);
  EXPECT_EQ(RequestsOf('L').size(), 0u);

  // On a disabled device the call is refused and changes nothing on the machine: no switch is
  // written for a lock that will not be sent.
  machine_.ClearFaults();
  // Makes switch 71 look unprepared again. Without this the lock would have no switch to write,
  // and the empty wire below would prove nothing.
  Core().machine.settings.Update([](CSSWInfo& info) {
    info.SetSwitch(0, 71, "00");
    info.DeriveBank0();
  });
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 1).code, 105);
  EXPECT_EQ(Wire(machine_.Requests()), "");
  EXPECT_EQ(Core().machine.settings.Snapshot().Bank0Switch(71), 0x00);
}

TEST_F(DirectIOSettingsTest, LocalLockOnAClosedObjectEndsWith106) {
  // The cleared switch gives the lock call a write to do, and that write is what fails on the
  // closed object.
  Start(1, {}, DefaultCash(), [](sim::CashMachine& cash) { cash.SetSwitch(0, 71, 0x00); });
  tassil_->CloseService();
  machine_.ClearLog();
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 1).code, 106) << "the switch write was refused";
  // The second call must fail in the same way: a refused write may not be taken for a switch that
  // is set.
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 1).code, 106);
  EXPECT_TRUE(machine_.Requests().empty());
}

TEST_F(DirectIOSettingsTest, LocalLockDoesNotExistOnModel0) {
  Start(0);
  EXPECT_EQ(Call(CHAN_DI_CHILDLOCK, 1).code, 106);
  EXPECT_TRUE(machine_.Requests().empty());
}

}  // namespace
}  // namespace cash_test
