// The commands run through their executors against the simulated machine of each model: its
// settings read as the monitor reads them at first contact, then reads, cash movements,
// deposits and settings, with the replies decoded and compared with the machine's own state.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/cash/cash_text.h"
#include "machine-link/executors/executors.h"
#include "machine-link/executors/tests/settings_reads.h"
#include "machine-link/link/tests/sim_device.h"
#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/tests/model_scope.h"
#include "tools/machine-simulator/cash_machine.h"

namespace {

// Counts in our order: 10000, 5000, 2000, 1000, 500, 100, 50, 10, 5, 1.
sim::Counts SimCounts(std::initializer_list<int> counts) {
  // The array starts zeroed, so a list shorter than the ten denominations leaves the rest at none.
  sim::Counts out{};
  int i = 0;
  for (int c : counts) out[i++] = c;
  return out;
}

// Each test runs on a new simulated machine, serial line and manual clock, and holds the line from
// the end of SetUp to TearDown. The helpers can therefore call the executors directly without a
// transaction of their own.
class MachineCommandsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    model_ = GetParam();
    model_scope_.Set(model_);
    CRelayData::Instance().SetRelayMode(false);
    // Built with the model's own settings before the port opens, because ReadSettings at the end
    // of SetUp already reads them back over the line.
    cash_ = std::make_unique<sim::CashMachine>(machine_, sim::MachineSettings::ForModel(model_));
    // The opener must be in place before Open. It ignores the port name it gets, so COM1 is only a
    // label and the bytes go to machine_.
    serial_.SetDeviceOpener([this](const std::string&, int*) {
      return std::make_unique<SimDevice>(machine_, clock_);
    });
    serial_.SetPortName("COM1");
    ASSERT_TRUE(serial_.Open());
    // Taken before ReadSettings, whose reader expects its caller to hold the line.
    link_.BeginTransaction();
    ReadSettings();
  }
  void TearDown() override {
    link_.EndTransaction();
  }

  // What the monitor does at first contact: both banks, then the inventory layout.
  void ReadSettings() { SettingsReads(exec_, context_.settings, clock_).Read(model_); }

  // Asks the machine anew each time instead of using context_.inventory. A failed read marks the
  // test as failed but does not stop it, since gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  CCashCounts ReadInventory() {
    CAridakaRead read;
    read.SetSSWInfo(context_.settings);
    CMethodRecord record(kMethodDiSeisa, clock_);
    EXPECT_TRUE(exec_.ExecAridakaRead(read, record)) << record.ResultCodeExtended();
    CCashCounts counts;
    read.GetCounts(counts, false);
    return counts;
  }

  // Polls until the machine answers `status` (a movement runs through its own statuses
  // first); returns the last answer.
  int32_t PollUntil(int32_t status) {
    // Twenty polls are the limit, so a machine that never reaches the status ends in a failed
    // comparison at the caller, showing the last answer, and not in a hang. The start value -1 is
    // also what a poll without an answer gives.
    CCommon holder;
    int32_t kind = -1;
    for (int i = 0; i < 20 && kind != status; ++i) link_.PollStatus(&kind, holder);
    return kind;
  }

  CMethodRecord Record(int32_t method_id) {
    CMethodRecord record(method_id, clock_);
    CallProperties properties;
    // One snapshot feeds both lists, so they describe the same settings.
    const CSSWInfo settings = context_.settings.Snapshot();
    properties.exit_cash_list = MakeExitCashList(settings);
    properties.currency_cash_list = MakeCurrencyCashList(settings);
    record.SetProperties(properties);
    return record;
  }

  ModelScope model_scope_;
  int model_ = 0;
  // The order of these members matters: machine_, serial_, link_ and exec_ are built on references
  // to the ones before them, and are destroyed in reverse.
  platform::ManualClock clock_;
  sim::Machine machine_{clock_};
  std::unique_ptr<sim::CashMachine> cash_;
  Serial serial_{clock_};
  CCOMMTRACELOG trace_;
  LineLink link_{serial_, trace_, clock_};
  MachineContext context_;
  CommandExecutors exec_{link_, context_, clock_};
};

TEST_P(MachineCommandsTest, TheInventoryReadMatchesTheMachinesCash) {
  const bool bills = !MachineProfile::Of(model_).CoinOnly();
  // The coin counts all differ, so a denomination decoded into its neighbour's place shows up.
  // Coin-only models get no bills, and their bill counts are not compared.
  cash_->SetInventory(SimCounts({bills ? 3 : 0, bills ? 4 : 0, 0, bills ? 25 : 0, 11, 52, 13,
                                 44, 15, 66}));
  const CCashCounts counts = ReadInventory();
  EXPECT_EQ(counts.Get(4), 11);
  EXPECT_EQ(counts.Get(5), 52);
  EXPECT_EQ(counts.Get(9), 66);
  if (bills) {
    EXPECT_EQ(counts.Get(0), 3);
    EXPECT_EQ(counts.Get(3), 25);
  }
}

TEST_P(MachineCommandsTest, ADispenseByAmountPaysOutOfTheInventory) {
  cash_->SetInventory(SimCounts({0, 0, 0, MachineProfile::Of(model_).CoinOnly() ? 0 : 10, 10, 10, 10, 10, 10,
                                 10}));
  // The amount is split against this copy of the inventory, so it has to be filled before the
  // dispense.
  context_.inventory = ReadInventory();
  CSyukkin dispense;
  dispense.SetSSWInfo(context_.settings);
  CMethodRecord record = Record(kMethodDispenseChange);
  // 660 is 500 + 100 + 50 + 10, one coin of each, which takes those four counts from 10 to 9.
  ASSERT_TRUE(DispenseByAmount(exec_, dispense, 660, record))
      << record.ResultCode() << "/" << record.ResultCodeExtended();
  EXPECT_EQ(context_.last_dispense_kind.load(), 1);
  // The inventory is compared only once the movement has ended.
  EXPECT_EQ(PollUntil(0x06), 0x06);
  const CCashCounts after = ReadInventory();
  EXPECT_EQ(after.Get(4), 9);  // 500
  EXPECT_EQ(after.Get(5), 9);  // 100
  EXPECT_EQ(after.Get(6), 9);  // 50
  EXPECT_EQ(after.Get(7), 9);  // 10

  CSyukkin too_much;
  too_much.SetSSWInfo(context_.settings);
  // Only the host's copy is emptied. The machine still holds nine of each coin needed, so the
  // refusal follows from the inventory in the context and not from the machine's cash.
  context_.inventory.Clear();
  EXPECT_FALSE(DispenseByAmount(exec_, too_much, 660, record));
  EXPECT_EQ(record.ResultCodeExtended(), 201) << "the inventory cannot pay it";
}

TEST_P(MachineCommandsTest, ADepositSessionCountsInsertedCash) {
  // One of each coin is there at the start, so the final counts show the deposit added to the
  // stock: 1 + 2 = 3 of 500 and 1 + 3 = 4 of 100.
  cash_->SetInventory(SimCounts({0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
  CNyukin begin;
  begin.SetSSWInfo(context_.settings);
  CMethodRecord record(kMethodBeginDeposit, clock_);
  ASSERT_TRUE(exec_.ExecNyukin(begin, record)) << record.ResultCodeExtended();
  cash_->InsertCash(SimCounts({0, 0, 0, 0, 2, 3, 0, 0, 0, 0}), 1);
  CCommon holder;
  int32_t kind = -1;
  link_.PollStatus(&kind, holder);
  EXPECT_EQ(kind, 0x01) << "counting";

  CDepositDataRead data;
  data.SetSSWInfo(context_.settings);
  ASSERT_TRUE(exec_.ExecDepositDataRead(data, true, record));
  EXPECT_EQ(LineLink::GetReplyLength(data), 39);

  CKeisuuteishi stop;
  stop.SetSSWInfo(context_.settings);
  CMethodRecord fix(kMethodFixDeposit, clock_);
  ASSERT_TRUE(exec_.ExecKeisuuteishi(stop, fix));
  // Counting has to be seen stopped before the deposit is ended.
  EXPECT_EQ(PollUntil(0x19), 0x19) << "counting stopped";
  CEndDeposit end;
  end.SetSSWInfo(context_.settings);
  ASSERT_TRUE(exec_.ExecEndDeposit(end, fix)) << fix.ResultCodeExtended();
  EXPECT_EQ(PollUntil(0x06), 0x06);
  const CCashCounts after = ReadInventory();
  EXPECT_EQ(after.Get(4), 3);
  EXPECT_EQ(after.Get(5), 4);
}

TEST_P(MachineCommandsTest, TheEndOfADepositSeeingItIdleIsRemappedForFixDeposit) {
  // No deposit has been begun, so the machine is idle when the end command reaches it. The call
  // must fail, and the record of the fix-deposit method must carry the pair 114 and 215.
  CEndDeposit end;
  end.SetSSWInfo(context_.settings);
  CMethodRecord fix(kMethodFixDeposit, clock_);
  EXPECT_FALSE(exec_.ExecEndDeposit(end, fix));
  EXPECT_EQ(fix.ResultCode(), 114);
  EXPECT_EQ(fix.ResultCodeExtended(), 215);
}

TEST_P(MachineCommandsTest, SettingAndMaintenanceCommandsReachTheMachine) {
  CMethodRecord record(kMethodDirectIO, clock_);
  CSetTime clock_set;
  clock_set.SetSSWInfo(context_.settings);
  // Models 0 and 4 take the time without seconds, ten digits; the others take twelve.
  const std::string now = (model_ == 0 || model_ == 4) ? "2401311200" : "240131120000";
  ASSERT_TRUE(exec_.ExecSetTime(clock_set, now, record)) << record.ResultCodeExtended();
  EXPECT_EQ(cash_->Record().clock, now);

  CVersionRead version;
  version.SetSSWInfo(context_.settings);
  ASSERT_TRUE(exec_.ExecVersionRead(version, record));
  EXPECT_GE(version.VersionChars().size(), 144u);

  CSSWSet write;
  write.SetSSWInfo(context_.settings);
  ASSERT_TRUE(exec_.ExecSSWSet(write, 0, "14,80", record)) << record.ResultCodeExtended();
  CSSWRead reread;
  reread.SetSSWInfo(context_.settings);
  reread.SetIndex(2);  // a single switch of bank 0
  // The switch number comes from the context and not from the text just written, so the check also
  // covers the reread noted there.
  reread.SetNumber(context_.switch_reread.number);
  ASSERT_TRUE(exec_.ExecSSWRead(reread, record));
  EXPECT_EQ(reread.SwitchChars(), "80");

  CReset reset;
  reset.SetSSWInfo(context_.settings);
  ASSERT_TRUE(exec_.ExecReset(reset, true, record));
  EXPECT_EQ(PollUntil(0x17), 0x17);
  // cash_ is new for each test, so a count of one also shows that neither SetUp nor the commands
  // above reset the machine.
  EXPECT_EQ(cash_->Record().resets, 1);
}

// gtest allows only letters, digits and underscores here; model 3 becomes the suffix Model3.
std::string ModelName(const ::testing::TestParamInfo<int>& info) {
  return "Model" + std::to_string(info.param);
}

// Range leaves out its end, so the models run from 0 to 6.
INSTANTIATE_TEST_SUITE_P(AllModels, MachineCommandsTest, ::testing::Range(0, 7), ModelName);

}  // namespace
