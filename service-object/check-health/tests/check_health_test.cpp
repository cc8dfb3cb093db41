// CheckHealth against a simulated changer: the internal test's judgement of the statuses, the
// external test's payment of one of each denomination followed to its end, the refusals and an
// illegal level, each with the text it leaves in CheckHealthText.

#include <dlfcn.h>

#include "service-object/core/tests/cash_service_fixture.h"

namespace cash_test {
namespace {

// Statuses the simulated changer is told to answer: kSub while a movement is still running, kCan
// for a jam.
constexpr uint8_t kSub = 0x1A, kCan = 0x18;

// With this switch set, the service learns the end of a movement from the monitor's polls, which
// the external test counts below.
void SilentMovements(sim::CashMachine& cash) { cash.SetSwitch(1, 23, 0x80); }

class CheckHealthTest : public CashServiceTest {
 protected:
  std::string HealthText() { return Text(PIDX_CheckHealthText); }
};

// The level is judged before the state of the service: a service that was never opened answers 106
// here, not the 101 that a legal level gets when closed.
TEST_F(CheckHealthTest, AnIllegalLevelAnswers106AndLeavesTheTextAlone) {
  {
    // Without any precondition: a service never opened answers the same.
    CTassil* closed = new CTassil(module_, clock_);
    EXPECT_EQ(closed->CheckHealth(0), 106);
    EXPECT_EQ(closed->Core().props.GetPropertyString(PIDX_CheckHealthText), "");
    closed->Release();
  }
  Start(2);
  // A known text is planted first, so that a refused call that overwrote or cleared it would show.
  Core().props.SetString(PIDX_CheckHealthText, "Internal Hcheck:Jam");
  // 0 and 4 lie just outside the legal levels 1 to 3; -1 covers the negative side.
  for (int32_t level : {0, 4, -1}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(tassil_->CheckHealth(level), 106);
    EXPECT_EQ(Number(PIDX_ResultCode), 106);
    EXPECT_EQ(HealthText(), "Internal Hcheck:Jam");
  }
  // A refused call is still logged at its start and end. The level is the last field of the END
  // line, here 4, and the method is logged as CheckHealth instead of a name for the level such as
  // CH_Internal.
  const std::string log = LogText('J');
  for (const char* line : {"START,CheckHealth,0\r\n", "END  ,CheckHealth,OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,4\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  }
}

// The two status properties are set by hand, so each text depends on them alone.
TEST_F(CheckHealthTest, InternalJudgesTheStatusesWithoutTouchingTheMachine) {
  Start(2);
  struct Case {
    int32_t device_status;
    int32_t full_status;
    const char* text;
  };
  // The device status wins over the full status: 12 with 22 gives NearEmpty, not NearFull, and 31
  // with 21 gives Jam, not Full. The full status decides only in the cases where the device status
  // is 0.
  const std::vector<Case> cases = {
      {0, 0, "Internal Hcheck:Successful"}, {11, 0, "Internal Hcheck:Empty"},
      {12, 22, "Internal Hcheck:NearEmpty"}, {31, 21, "Internal Hcheck:Jam"},
      {0, 21, "Internal Hcheck:Full"},      {0, 22, "Internal Hcheck:NearFull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Core().props.SetNumber(PIDXChan_DeviceStatus, c.device_status);
    Core().props.SetNumber(PIDXChan_FullStatus, c.full_status);
    // The call succeeds whatever it finds; the finding is only in the text.
    EXPECT_EQ(tassil_->CheckHealth(1), 0);
    EXPECT_EQ(HealthText(), c.text);
  }
  EXPECT_EQ(Letters(), "");
  EXPECT_NE(LogText('J').find("END  ,CH_Internal,OPOS_SUCCESS,0,OPOS_SUCCESS,0,1\r\n"), std::string::npos);
}

// The cases build on each other and must stay in this order: each takes the service one step
// further down, from busy over disabled and released to closed, and nothing brings it back up.
TEST_F(CheckHealthTest, RefusalsNameTheStateInTheText) {
  Start(2);
  struct Case {
    const char* name;
    std::function<void(CheckHealthTest&)> arrange;
    int32_t code;
    const char* condition;
  };
  const std::vector<Case> cases = {
      {"busy", [](CheckHealthTest& f) { f.Core().SetBusy(); }, 113, "ControlBusy"},
      {"disabled",
       [](CheckHealthTest& f) {
         // Ends the busy state that the previous case left, so that the disabled state is the one
         // reported.
         f.Core().ClearBusy();
         f.tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
       },
       105, "Disabled"},
      {"not claimed", [](CheckHealthTest& f) { f.tassil_->ReleaseDevice(); }, 103, "NotClaimed"},
      {"closed", [](CheckHealthTest& f) { f.tassil_->CloseService(); }, 101, "Closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    const std::pair<int32_t, const char*> levels[] = {
        {1, "Internal"}, {2, "External"}, {3, "Interactive"}};
    // Each level puts its own word in front of the same condition, for example "External
    // Hcheck:Disabled".
    for (const auto& [level, word] : levels) {
      EXPECT_EQ(tassil_->CheckHealth(level), c.code);
      EXPECT_EQ(HealthText(), std::string(word) + " Hcheck:" + c.condition);
    }
  }
  EXPECT_EQ(Letters(), "");
}

TEST_F(CheckHealthTest, ExternalPaysOneOfEachDenominationAndFollowsItToTheEnd) {
  Start(2, {}, DefaultCash(), SilentMovements);
  // This machine pays no 2000-yen note.
  ASSERT_EQ(Text(PIDXChan_ExitCashList), "1,5,10,50,100,500;1000,5000,10000");
  const int64_t before = sim::ValueOf(cash_->Inventory());
  const std::string history_before = LogText('H');
  // The movement is queued before the call that starts it: three answers that it is still running,
  // then the status it ends with.
  cash_->PushMovement(sim::MovementKind::kDispense, {{kSub, kSub, kSub}, 0x06});
  EXPECT_EQ(tassil_->CheckHealth(2), 0);
  EXPECT_EQ(HealthText(), "External Hcheck:Successful");
  ASSERT_EQ(Letters(), "5");
  // Counts in the frame's order 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1.
  EXPECT_EQ(machine_.Requests().back().data, "000001001001001001001001001001");
  // Coins 1 + 5 + 10 + 50 + 100 + 500 = 666 and notes 1000 + 5000 + 10000 = 16000, together 16666.
  EXPECT_EQ(before - sim::ValueOf(cash_->Inventory()), 16666);
  EXPECT_GE(monitor_->Served(), 3) << "the end came through the monitor's polls";
  // Once the call has returned, neither the busy state nor the count of waits may remain, or later
  // calls would find the control occupied.
  EXPECT_FALSE(Core().IsBusy());
  EXPECT_EQ(Core().machine.wait_in_progress.load(), 0);
  EXPECT_GT(LogText('H').size(), history_before.size()) << "the payment is in the history";
  EXPECT_NE(LogText('J').find("END  ,CH_External,OPOS_SUCCESS,0,OPOS_SUCCESS,0,2\r\n"), std::string::npos);
}

// The call answers 0 in each case, even when nothing was paid. The letters tell how far it got: ""
// means the payment was never sent, "5" that the machine received it.
TEST_F(CheckHealthTest, ExternalReportsAFailedPaymentOnlyInTheText) {
  Start(2, {}, DefaultCash(), SilentMovements);
  struct Case {
    const char* name;
    std::function<void(CheckHealthTest&)> arrange;
    const char* text;
    std::string letters;
  };
  const std::vector<Case> cases = {
      {"no 5-yen coin to pay",
       [](CheckHealthTest& f) {
         sim::Counts cash = DefaultCash();
         // Index 8 is the 5-yen coin, ninth in the order 2000, 10000, 5000, 1000, 500, 100, 50,
         // 10, 5, 1.
         cash[8] = 0;
         f.cash_->SetInventory(cash);
         // The service's own record of the holdings is emptied as well; it is this record that
         // stops the payment before anything is sent.
         CCashCounts held = f.Core().machine.inventory;
         held.SetAt(8, 0);
         f.Core().machine.inventory = held;
       },
       "External Hcheck:OverDispense", ""},
      {"the machine refuses to pay what the service thought it held",
       [](CheckHealthTest& f) {
         sim::Counts cash = DefaultCash();
         cash[8] = 0;
         f.cash_->SetInventory(cash);
         // The record now claims 50 coins while the machine has none, so the request goes out and
         // the refusal comes from the machine.
         f.Core().machine.inventory.SetAt(8, 50);
       },
       "External Hcheck:Impossible", "5"},
      {"a jam during the payment",
       [](CheckHealthTest& f) {
         // Machine and record agree again, which leaves the jam as the only cause of the error.
         f.cash_->SetInventory(DefaultCash());
         f.Core().machine.inventory.SetAt(8, 50);
         f.cash_->PushMovement(sim::MovementKind::kDispense, {{kSub}, kCan});
       },
       "External Hcheck:Error", "5"},
      {"a machine at fault", [](CheckHealthTest& f) { f.cash_->SetSteadyStatus(kCan); },
       "External Hcheck:Error", ""},
      {"a machine that has fallen silent",
       [](CheckHealthTest& f) {
         // Takes back the fault status of the previous case before the silence begins.
         f.cash_->SetSteadyStatus(0x06);
         sim::Fault silence = sim::Fault::Of(sim::Fault::Kind::kSilence);
         // The silence covers 1000 requests instead of one. It would last into later cases, so
         // this one stays at the end.
         silence.times = 1000;
         f.machine_.InjectFault(silence);
       },
       "External Hcheck:NoHardWare", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    // Cleared after the arranging and before the call, so the letters compared below belong to
    // this case alone.
    machine_.ClearLog();
    EXPECT_EQ(tassil_->CheckHealth(2), 0);
    EXPECT_EQ(Number(PIDX_ResultCode), 0);
    EXPECT_EQ(HealthText(), c.text);
    EXPECT_EQ(Letters(), c.letters);
    EXPECT_FALSE(Core().IsBusy());
  }
}

// This program has no window-system application (a console POS): the interactive test cannot
// show its dialog and ends as a cancel, without loading a window system for the question.
TEST_F(CheckHealthTest, InteractiveWithoutAWindowSystemEndsAsCancelled) {
  Start(2, {}, DefaultCash(), SilentMovements);
  EXPECT_EQ(tassil_->CheckHealth(3), 106);
  EXPECT_EQ(Number(PIDX_ResultCode), 106);
  EXPECT_EQ(HealthText(), "Interactive Hcheck:Illegal");
  EXPECT_EQ(Letters(), "");
  EXPECT_FALSE(Core().IsBusy());
  // RTLD_NOLOAD loads nothing and gives a handle only for a library that is already in the
  // process, so null proves that the call did not bring Qt in.
  EXPECT_EQ(dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_NE(LogText('J').find("END  ,CH_Interactive,OPOS_E_ILLEGAL,0,OPOS_SUCCESS,0,3\r\n"),
            std::string::npos);
}

// Opens, claims and enables a service configured without a device, then runs the three levels. The
// interactive one succeeds although this program cannot show a dialog, where the same call with a
// machine ends with 106.
TEST(CheckHealthNoDeviceTest, EveryLevelSucceedsWithoutAMachine) {
  ModelScope model;
  // The process id in the name keeps test programs that run at the same time out of each other's
  // registry and logs.
  const fs::path dir =
      fs::temp_directory_path() / ("ostrel-check-health-null-" + std::to_string(::getpid()));
  // Removes what an earlier run with the same process id may have left.
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  ::setenv("OSTREL_REGISTRY", (dir / "registry.reg").c_str(), 1);
  // Without a machine there is no first contact to wait for at the claim.
  WriteSessionDeviceKey(dir, "NULL", {{"Compatibility", "1"}});
  platform::ServerModule module;
  auto tassil = platform::ComPtr<CTassil>::Adopt(new CTassil(module));
  auto sink = platform::ComPtr<TestControlObject>::Adopt(new TestControlObject());
  ASSERT_EQ(tassil->OpenService("CashChanger", std::string(kDeviceNames[2]), sink.Get()), 0);
  ASSERT_EQ(tassil->ClaimDevice(5000), 0);
  tassil->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  ASSERT_EQ(tassil->GetPropertyNumber(PIDX_DeviceEnabled), 1);
  const std::pair<int32_t, const char*> levels[] = {
      {1, "Internal Hcheck:Successful"},
      {2, "External Hcheck:Successful"},
      {3, "Interactive Hcheck:Successful"}};
  for (const auto& [level, text] : levels) {
    EXPECT_EQ(tassil->CheckHealth(level), 0);
    EXPECT_EQ(tassil->GetPropertyString(PIDX_CheckHealthText), text);
  }
  EXPECT_EQ(tassil->CloseService(), 0);
  // The object is let go before the registry variable and the directory it worked with are
  // removed.
  tassil.Reset();
  ::unsetenv("OSTREL_REGISTRY");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cash_test
