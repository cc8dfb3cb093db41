/*
 * Checks the thread base alone, then the version read that runs on it. The base is driven by a
 * thread held open by a flag, so that start, timed wait, stop and restart can be seen in turn. The
 * read goes through RunVersionReadThread: first where no thread or no port can be had, then
 * against a simulated machine on a manual clock, where faults and missing versions are set
 * beforehand and the error word, the entries or the elapsed time are compared.
 */
#include "download-tool/version-check/version_check.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "download-tool/core/tool_state.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/testing/babbling_line.h"
#include "download-tool/testing/unit_fixture.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

class GateThread final : public CBlmThread {
 public:
  // Run reads open, so the thread must have ended before this class's members go; the base
  // destructor would come too late.
  ~GateThread() override { Stop(kInfinite); }
  std::atomic<bool> open{false};

 protected:
  void Run(int) override {
    while (!open && !StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(BlmThread, OneRunAtATimeWithTimedWaits) {
  GateThread thread;
  EXPECT_EQ(thread.Wait(0), 0u);  // nothing runs
  ASSERT_TRUE(thread.Start(0));
  EXPECT_FALSE(thread.Start(0));
  EXPECT_EQ(thread.Wait(20), CBlmThread::kWaitTimeout);
  thread.open = true;
  EXPECT_EQ(thread.Wait(CBlmThread::kInfinite), 0u);
  // The run is over, but the finished thread is still held until Stop joins it, so this first Stop
  // returns true and the next one finds nothing to join.
  EXPECT_TRUE(thread.Stop(1000));
  EXPECT_FALSE(thread.Stop(1000));  // no thread any more
  thread.open = false;
  ASSERT_TRUE(thread.Start(0));  // and it can run again
  EXPECT_TRUE(thread.Stop(5000));  // the stop request ends this run
}

class NoThread final : public CVersionReadThread {
 public:
  bool Start(int) override { return false; }
};

class VersionReadTest : public testing::ToolTest {};

TEST_F(VersionReadTest, AThreadThatCannotStartIsAFailureNotAWaitWithoutEnd) {
  NoThread thread;
  int hook_calls = 0;
  // The hook is a lambda without captures, so it reaches the local counter through a static
  // pointer.
  static int* calls = nullptr;
  calls = &hook_calls;
  g_pfnProgress = [](int, int) { ++*calls; };
  EXPECT_FALSE(RunVersionReadThread(thread, "COM1", 9600));
  EXPECT_EQ(g_ErrorCode.load(), 0x1200u);
  EXPECT_EQ(hook_calls, 1);  // (0, 1) only
}

TEST_F(VersionReadTest, APortThatCannotBeOpenedGives0x1221) {
  CVersionReadThread thread;
  EXPECT_FALSE(RunVersionReadThread(thread, "/nonexistent/tty", 9600));
  EXPECT_EQ(g_ErrorCode.load(), 0x1221u);
  EXPECT_TRUE(thread.GetEntries().empty());
}

class VersionAgainstUnitsTest : public testing::UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    UseManualClock();
    machine_.Config().versions = {{6, "0120"}, {2, "0210"}, {0, "0310"}, {3, "0410"}, {1, "0510"}, {5, "0610"}};
  }
};

TEST_F(VersionAgainstUnitsTest, AllUnitsOnTheFirstPoll) {
  CVersionReadThread thread;
  ASSERT_TRUE(RunVersionReadThread(thread, "COM1", 9600));
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  EXPECT_EQ(machine_.KPolls(), 1);
  std::vector<std::pair<int, std::string>> got;
  for (const VersionEntry& e : thread.GetEntries()) got.emplace_back(e.target, e.version);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                     {6, "0120"}, {2, "0210"}, {0, "0310"}, {3, "0410"}, {1, "0510"}, {5, "0610"}}));
  EXPECT_FALSE(g_CommPort.IsOpen());
}

TEST_F(VersionAgainstUnitsTest, AUnitThatNeverReportsKeepsPollingForTenSecondsAndStillSucceeds) {
  machine_.Config().versions.erase(5);  // no coin drawer: blanks
  CVersionReadThread thread;
  StartTimer();
  ASSERT_TRUE(RunVersionReadThread(thread, "COM1", 9600));
  // The poll loop goes on while at most 10000 ms have passed, so it ends above that; the rest of
  // the range leaves room for the last exchange and the 300 ms pause after success.
  EXPECT_GT(Elapsed(), 10000u);
  EXPECT_LT(Elapsed(), 13000u);
  EXPECT_GT(machine_.KPolls(), 20);
  ASSERT_EQ(thread.GetEntries().size(), 6u);
  EXPECT_EQ(thread.GetEntries()[5].version, "0000");
}

TEST_F(VersionAgainstUnitsTest, AFailedReadCarriesItsCauseInTheVersionStep) {
  machine_.AddFault('K', unitsim::Fault{unitsim::Fault::Kind::kByte, 0x12, 3});
  CVersionReadThread thread;
  EXPECT_FALSE(RunVersionReadThread(thread, "COM1", 9600));
  // 0x1200 is the version step; the low byte 0x24 comes from the failed exchange.
  EXPECT_EQ(g_ErrorCode.load(), 0x1224u);
  machine_.AddFault('K', unitsim::Fault{unitsim::Fault::Kind::kSilence, 0, 3});
  CVersionReadThread second;  // a thread object runs once
  EXPECT_FALSE(RunVersionReadThread(second, "COM1", 9600));
  EXPECT_EQ(g_ErrorCode.load(), 0x1222u);
}

TEST_F(VersionAgainstUnitsTest, ABabblingLineEndsTheReadWithItsCause) {
  g_CommPort.SetDeviceOpener([this](const std::string&, int*) { return std::make_unique<testing::BabblingLine>(clock_); });
  CVersionReadThread thread;
  StartTimer();
  EXPECT_FALSE(RunVersionReadThread(thread, "COM1", 9600));
  EXPECT_EQ(g_ErrorCode.load(), 0x1225u);
  // The ceiling works out as 3 * 3300 + 100 = 10000 ms.
  EXPECT_LE(Elapsed(), 3u * (2000 + 1000 + 300) + 100);
}

}  // namespace
}  // namespace vosik
