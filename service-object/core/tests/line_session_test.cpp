// The owners of the serial line: a line session ends its transaction exactly once wherever it
// goes, a device call holds the busy flag and the line for one call, and a completion job that
// carries the line has it handed to its thread and ended there.

#include "service-object/core/line_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "service-object/core/completion_threads.h"
#include "service-object/core/device_call.h"
#include "service-object/core/service_core.h"

namespace {

// Whether another thread could take the line now.
bool LineFreeForOthers(LineLink& link) {
  bool free = false;
  std::thread other([&] {
    free = link.LineLock().TryEnter();
    if (free) link.LineLock().Leave();
  });
  other.join();
  return free;
}

struct Line {
  platform::ManualClock clock;
  ServiceCore core{clock};
  LineLink& link = core.link;
};

TEST(LineSessionTest, BeginsAndEndsTheTransactionOnceWhereverItIsMoved) {
  Line line;
  {
    LineSession session(line.link);
    EXPECT_EQ(line.link.LineWanted().load(), 1) << "the monitor is asked to yield";
    EXPECT_TRUE(line.link.LineLock().IsHeldByCurrentThread());
    LineSession moved = std::move(session);
    EXPECT_FALSE(session.Held());
    EXPECT_TRUE(moved.Held());
    EXPECT_EQ(line.link.LineLock().RecursionCount(), 1);
    EXPECT_EQ(line.link.LineUsed().load(), 0);
  }
  EXPECT_EQ(line.link.LineUsed().load(), 1) << "the monitor learns that a method used the line";
  EXPECT_TRUE(LineFreeForOthers(line.link));

  LineSession early(line.link);
  early.End();
  early.End();
  EXPECT_FALSE(early.Held());
  EXPECT_TRUE(LineFreeForOthers(line.link));
}

TEST(LineSessionTest, ADeviceCallHoldsTheBusyFlagAndTheLineForOneCall) {
  Line line;
  line.core.props.SetNumber(PIDXChan_CurrentExit, 2);
  CMethodRecord record(kMethodDispenseCash, line.clock);
  {
    DeviceCall call(line.core, record);
    EXPECT_TRUE(line.core.IsBusy());
    EXPECT_TRUE(call.HoldsLine());
    EXPECT_EQ(record.Exit(), 2) << "the call runs with the properties of its start";
    call.ReleaseLine();
    EXPECT_TRUE(LineFreeForOthers(line.link));
    EXPECT_TRUE(line.core.IsBusy()) << "a wait without the line is still the call's";
    call.RetakeLine();
    EXPECT_FALSE(LineFreeForOthers(line.link));
  }
  EXPECT_FALSE(line.core.IsBusy());
  EXPECT_TRUE(LineFreeForOthers(line.link));
}

TEST(LineSessionTest, AJobCarryingTheLineHasItEndedOnItsCompletionThread) {
  Line line;
  CompletionThreads threads;
  std::atomic<bool> held_in_body{false};
  std::atomic<bool> taken_by_others{true};
  CompletionJob job;
  job.line = LineSession(line.link);
  ASSERT_TRUE(threads.Start(std::move(job), [&](CompletionJob&) {
    held_in_body = line.link.LineLock().IsHeldByCurrentThread();
    taken_by_others = LineFreeForOthers(line.link);
  }));
  threads.Join();
  EXPECT_TRUE(held_in_body) << "the line went with the job";
  EXPECT_FALSE(taken_by_others) << "nobody else had it while the body ran";
  EXPECT_FALSE(line.link.LineLock().IsHeldByCurrentThread());
  EXPECT_TRUE(LineFreeForOthers(line.link)) << "the completion thread ended the session";
  EXPECT_EQ(threads.Count(), 0u);
}

}  // namespace
