// DirectIO 101 end to end: the service evaluates the simulated machine's error, starts the
// stand-in helper beside this program with its command line, and runs the session over the two
// pipes until the machine is well, the helper ends it, the helper falls silent or the service
// closes.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/pipe/pipe.h"
#include "service-object/guidance/tests/guidance_fixture.h"

namespace guidance_test {
namespace {

// A coin unit stopped by an error (state 3: guidance code 1).
const sim::UnitSide kCoinJam{0x21, 3, 0x05, 0};

int CountOf(const std::vector<std::pair<int, int>>& buzzes, std::pair<int, int> pattern) {
  return static_cast<int>(std::count(buzzes.begin(), buzzes.end(), pattern));
}

TEST_F(GuidanceTest, GuidesAnErrorUntilTheMachineIsWellAgain) {
  Start(1);
  SetError(true, kCoinJam);
  Script({"ready", "answer-all 1"});
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  ASSERT_EQ(Guide(1, "10,20"), 0);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateBusy);
  int32_t data = 0;
  std::string text;
  EXPECT_EQ(tassil_->DirectIO(7, &data, &text), 113) << "other calls wait for the session";

  ASSERT_TRUE(Eventually([&] { return Messages().size() >= 3; }));
  SetError(true, sim::UnitSide{});  // the operator cleared the jam
  EXPECT_TRUE(sink_->WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0);
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
  ASSERT_TRUE(WaitForHelperEnd());

  const std::vector<std::string> record = Record();
  EXPECT_EQ(record.front(), "args /X10 /Y20 /A /T3000");
  const std::vector<Seen> seen = Messages();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], (Seen{4, 1, 1, 3, 0x05, 0, 0x21, 0, 0})) << "a new unit goes out as kind 4";
  EXPECT_EQ(seen[1], (Seen{1, 1, 1, 3, 0x05, 0, 0x21, 0, 0})) << "unchanged: kind 1";
  EXPECT_EQ(seen.back().kind, 6) << "the end message closes the session";
  // The buzzer at the start and once more for the unit the helper had not seen.
  EXPECT_EQ(CountOf(cash_->Record().buzzes, {48, 0}), 2);
  EXPECT_NE(OperationLog().find("/X10 /Y20 /A /T3000"), std::string::npos)
      << "the END line records the helper's command line";
}

TEST_F(GuidanceTest, ResetAskedByTheHelperReadsTheDepositDataThenResets) {
  Start(5);
  SetError(false, sim::UnitSide{0x31, 4, 0x01, 0}, 0, 0x20);
  Script({"ready", "answer 3", "answer 4"});
  machine_.ClearLog();
  EXPECT_EQ(Guide(0, ""), 0);
  ASSERT_TRUE(WaitForHelperEnd());
  EXPECT_EQ(Record().front(), "args /T3000");
  const std::vector<Seen> seen = Messages();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Seen{4, 2, 2, 3, 0x10, 0, 0x31, 0, 0}));
  EXPECT_EQ(seen[2].kind, 6);
  EXPECT_NE(Letters().find("A0"), std::string::npos)
      << "deposit data read, then the reset, in " << Letters();
  EXPECT_EQ(cash_->Record().resets, 1);
}

TEST_F(GuidanceTest, EachErrorClassReachesTheHelperAsItsCode) {
  Start(5);
  struct Row {
    const char* name;
    bool coin;
    sim::UnitSide side;
    uint8_t mode;
    uint8_t status;  // what ENQ answers
    int want_code;
  };
  const Row rows[] = {
      {"unit stopped", true, {0x21, 3, 0, 0}, 0x10, sim::kAck, 1},
      {"unit in state 4", true, {0x21, 4, 0, 0}, 0x10, sim::kAck, 2},
      {"waiting, machine cancelled", true, {0x21, 1, 0, 0}, 0x10, sim::kCan, 3},
      {"waiting", true, {0x21, 1, 0, 0}, 0x10, sim::kAck, 4},
      {"waiting, coin extra 0x01", true, {0x21, 1, 0, 0x01}, 0x10, sim::kAck, 5},
      {"waiting, bill extra bit 3", false, {0x41, 1, 0, 0x08}, 0x20, sim::kAck, 6},
      {"unit in state 2", true, {0x21, 2, 0, 0}, 0x10, sim::kAck, 7},
      {"code without a state", true, {0x21, 0, 0, 0}, 0x10, sim::kAck, 8},
  };
  Script({"ready", "answer 4"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(dir_ / "helper.txt");
    SetError(true, sim::UnitSide{});
    SetError(!row.coin, sim::UnitSide{});
    SetError(row.coin, row.side, 0, row.mode);
    cash_->SetSteadyStatus(row.status);
    EXPECT_EQ(Guide(0, ""), 0);
    ASSERT_TRUE(WaitForHelperEnd());
    const std::vector<Seen> seen = Messages();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].code, row.want_code);
    EXPECT_EQ(seen[0].unit, row.coin ? 1 : 2);
    // Code 7 says only that the unit is busy: the other fields stay as the session set them up.
    EXPECT_EQ(seen[0].unit_code, row.want_code == 7 ? 0 : row.side.code);
  }
  cash_->SetSteadyStatus(sim::kAck);
}

TEST_F(GuidanceTest, AHealthyMachineNeedsNoHelper) {
  Start(6);
  Script({"ready", "answer-all 4"});
  EXPECT_EQ(Guide(0, ""), 0);
  EXPECT_FALSE(HelperStarted());
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);
  // The buzzer's result is not checked, but with nothing to guide its failure is the call's.
  machine_.SetHandler('Q', [](const sim::Request&) { return sim::Reply::Silent(); });
  EXPECT_NE(Guide(0, ""), 0);
  EXPECT_FALSE(HelperStarted());
}

TEST_F(GuidanceTest, AServicePipeThatCannotBeMadeStartsNoHelper) {
  Start(1);
  SetError(true, kCoinJam);
  std::ofstream(dir_ / "not-a-directory") << "x";
  ::setenv("OSTREL_PIPE_DIR", (dir_ / "not-a-directory").c_str(), 1);
  EXPECT_EQ(Guide(0, ""), 114);
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 205);
  EXPECT_FALSE(HelperStarted());
}

TEST_F(GuidanceTest, ModelsWithoutItAnswer106WithoutTraffic) {
  Start(3);
  SetError(true, kCoinJam);
  machine_.ClearLog();
  EXPECT_EQ(Guide(0, ""), 106);
  EXPECT_EQ(Letters(), "");
  EXPECT_FALSE(HelperStarted());
}

TEST_F(GuidanceTest, AHelperThatNeverAnswersReadyGetsNoMessage) {
  Start(1, scaled_clock_);
  SetError(true, kCoinJam);
  Script({"expect"});
  EXPECT_EQ(Guide(0, ""), 114);
  EXPECT_EQ(Number(PIDX_ResultCodeExtended), 205);
  ASSERT_TRUE(WaitForHelperEnd());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(GuidanceTest, AHelperSilentAfterReadyStillGetsTheEndMessage) {
  // Real speed until the helper is ready, however slowly it starts; then its silence is hurried.
  scaled_clock_.SetFactor(1);
  Start(1, scaled_clock_);
  SetError(true, kCoinJam);
  Script({"ready", "expect", "expect"});
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  ASSERT_EQ(Guide(0, ""), 0);
  ASSERT_TRUE(Eventually([&] { return !Messages().empty(); }));
  scaled_clock_.SetFactor(10);
  EXPECT_TRUE(sink_->WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 114);
  EXPECT_EQ(Number(PIDXChan_AsyncResultCodeExtended), 205);
  ASSERT_TRUE(WaitForHelperEnd());
  const std::vector<Seen> seen = Messages();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].kind, 6);
}

TEST_F(GuidanceTest, ALateHelperWithinTheLimitIsServed) {
  Start(1);
  SetError(true, kCoinJam);
  Script({"sleep 300", "ready", "answer 5"});
  EXPECT_EQ(Guide(0, "7"), 0);
  ASSERT_TRUE(WaitForHelperEnd());
  EXPECT_EQ(Record().front(), "args /T3000") << "no comma: no /X and /Y";
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(GuidanceTest, ForeignClientsAndWrongSizesAreRefused) {
  Start(1);
  SetError(true, kCoinJam);
  Script({"raw 3", "raw 28", "ready", "sleep 300", "answer 1", "answer 4"});
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  ASSERT_EQ(Guide(0, ""), 0);
  ASSERT_TRUE(Eventually([&] { return !Messages().empty(); }));
  int error = 0;
  EXPECT_EQ(platform::ConnectMessagePipe("Ostrel", &error), nullptr)
      << "the helper holds the service's one connection";
  EXPECT_TRUE(sink_->WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0) << "the wrong sizes were dropped, not taken";
  ASSERT_TRUE(WaitForHelperEnd());
  EXPECT_EQ(Messages().size(), 3u);
}

// A stop of the machine-log read is for the log read alone: asked while no read runs (here on
// a disabled device, which answers it and keeps it), it does not end the next guidance session.
TEST_F(GuidanceTest, AStopOfTheLogReadDoesNotEndALaterSession) {
  Start(5);
  SetError(false, sim::UnitSide{0x31, 4, 0x01, 0}, 0, 0x20);
  Script({"ready", "answer 4"});
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 0);
  int32_t stop = 0;
  std::string text;
  ASSERT_EQ(tassil_->DirectIO(23, &stop, &text), 0);
  tassil_->SetPropertyNumberMethod(PIDX_DeviceEnabled, 1);
  ASSERT_EQ(Number(PIDX_DeviceEnabled), 1);
  EXPECT_EQ(Guide(0, ""), 0);
  ASSERT_TRUE(WaitForHelperEnd());
  const std::vector<Seen> seen = Messages();
  ASSERT_EQ(seen.size(), 2u) << "the state, then the end";
  EXPECT_EQ(seen[1].kind, 6);
}

// A status sense that the machine leaves unanswered is a completed poll of its own kind, not a
// failure: the session goes on.
TEST_F(GuidanceTest, ASilentStatusSenseDoesNotEndTheSession) {
  Start(1);
  SetError(true, kCoinJam);
  Script({"ready", "answer-all 1"});
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  ASSERT_EQ(Guide(0, ""), 0);
  ASSERT_TRUE(Eventually([&] { return !Messages().empty(); }));
  // The session holds the line: the next status sense is one of its evaluations.
  machine_.InjectFault(sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq));
  ASSERT_TRUE(Eventually([&] { return machine_.PendingFaults() == 0; }));
  const size_t before = Messages().size();
  EXPECT_TRUE(Eventually([&] { return Messages().size() >= before + 2; }))
      << "more state reports after the silent sense";
  SetError(true, sim::UnitSide{});
  EXPECT_TRUE(sink_->WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0);
  EXPECT_EQ(Number(PIDXChan_AsyncResultCodeExtended), 0);
  ASSERT_TRUE(WaitForHelperEnd());
}

// Only the close can end these sessions in time: the machine stays in error, and the helper
// either answers every report or says nothing and waits for the service to go. Once the session
// runs, the service's clock is slowed so that the helper's ten-second limit would last longer
// than the close's bound: a close that waited for the session, or for the silent helper's limit,
// fails the bound.
TEST_F(GuidanceTest, ClosingDuringASessionEndsItPromptly) {
  struct Row {
    const char* name;
    std::vector<std::string> script;
    size_t reports;  // the state reports the helper has before the close
    bool end_message;
  };
  const Row rows[] = {
      {"the helper answers every report", {"ready", "answer-all 1"}, 2, true},
      {"the helper falls silent after the first report", {"ready", "expect", "expect"}, 1, true},
      {"the helper connects and never says it is ready", {"expect"}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    scaled_clock_.SetFactor(1);
    Start(1, scaled_clock_);
    SetError(true, kCoinJam);
    Script(row.script);
    tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
    ASSERT_EQ(Guide(0, ""), 0);
    ASSERT_TRUE(Eventually([&] { return HelperConnected() && Messages().size() >= row.reports; }));
    scaled_clock_.SetSlowdown(10);  // ten seconds become a hundred, past the close's 60 s
    EXPECT_EQ(CloseWithinBound(row.name), 0);
    EXPECT_EQ(tassil_->Core().completion.Count(), 0u) << "no thread is left";
    EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 111) << "the session ends as cut short";
    ASSERT_TRUE(WaitForHelperEnd());
    const std::vector<Seen> seen = Messages();
    if (row.end_message) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().kind, 6);
    } else {
      EXPECT_TRUE(seen.empty()) << "nothing goes to a helper that never said it is ready";
    }
  }
}

}  // namespace
}  // namespace guidance_test
