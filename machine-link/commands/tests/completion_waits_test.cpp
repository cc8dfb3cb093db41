/*
 * Runs the completion waits against a scripted monitor on a second thread. A wait gives leave to
 * poll, the monitor places a status in the shared context and signals it, and the wait judges it
 * and reports it taken. The cases compare the final codes and the number of polls, which shows
 * that a wait ended at the right status and neither earlier nor later. Each test marks the wait as
 * in progress itself before calling it.
 */
#include "machine-link/commands/completion_waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "machine-link/settings/tests/model_scope.h"

namespace {

constexpr int32_t kSoh = 0x01, kAck = 0x06, kDc2 = 0x12, kEtb = 0x17, kCan = 0x18, kEm = 0x19,
                  kSub = 0x1A;

// Plays the status monitor's part of the handshake: while a wait is in progress it polls once
// per leave given, hands over the next scripted status and waits until it was taken.
class StandInMonitor {
 public:
  // The thread uses the other members at once, so thread_ is declared last and starts when they
  // are ready. The status list must not be empty.
  StandInMonitor(MachineContext& context, std::vector<int32_t> statuses)
      : context_(context), statuses_(std::move(statuses)), thread_([this] { Run(); }) {}
  ~StandInMonitor() {
    // The loops in Run wait at most 5 at a time and look at this flag in between, so the join
    // finishes even when no signal comes.
    stop_ = true;
    thread_.join();
  }
  int Polls() const { return polls_.load(); }
  // Leaves to poll that came with no wait in progress: a waiter letting the monitor go.
  int Released() const { return released_.load(); }

 private:
  void Run() {
    while (!stop_) {
      if (!context_.monitor_may_poll.Wait(5)) continue;
      context_.monitor_may_poll.ResetEvent();
      // A leave without a wait is only counted; it must not use up a scripted status.
      if (context_.wait_in_progress.load() == 0) {
        ++released_;
        continue;
      }
      // Once the script runs out its last status repeats, so a wait that should have ended shows
      // up as too many polls instead of a read past the list.
      const size_t i = std::min<size_t>(static_cast<size_t>(polls_), statuses_.size() - 1);
      context_.monitor_status.reply_kind = statuses_[i];
      // A missing status carries the link's time-out result, as a real one would.
      context_.monitor_status.result = statuses_[i] == -1 ? 107 : 0;
      // Counted before the signal, so the total is right by the time the wait returns.
      ++polls_;
      // Cleared before poll_done is set. The other way round, a quick waiter's answer could be
      // wiped out and the monitor would stay in the loop below.
      context_.status_taken.ResetEvent();
      context_.poll_done.Set();
      while (!stop_ && !context_.status_taken.Wait(5)) {
      }
    }
  }

  MachineContext& context_;
  std::vector<int32_t> statuses_;
  std::atomic<bool> stop_{false};
  std::atomic<int> polls_{0};
  std::atomic<int> released_{0};
  std::thread thread_;
};

enum class Which { kCountStop, kDepositEnd, kReset, kDispense };

struct WaitCase {
  const char* name;
  Which wait;
  // The kind the command itself received. It can settle the wait before any poll: ACK ends the
  // reset well and DC4 fails the dispense, both with 0 polls.
  int32_t own_reply;
  std::vector<int32_t> statuses;
  bool ok;
  int32_t code;
  int32_t extended;
  int polls;
};

bool RunWait(CompletionWaits& waits, Which which, CCommon& command, CMethodRecord& record) {
  switch (which) {
    case Which::kCountStop: return waits.WaitCountStop(command, record);
    case Which::kDepositEnd: return waits.WaitDepositEnd(command, record);
    case Which::kReset: return waits.WaitResetDone(command, record);
    case Which::kDispense: return waits.WaitDispenseDone(command, record);
  }
  return false;
}

TEST(CompletionWaitsTest, JudgeEachStatusAsTheirTablesSay) {
  // Which statuses keep a wait going depends on the operation: ACK continues a count stop but ends
  // a deposit or a dispense. CAN ends the count stop well, while in a reset or dispense it is a
  // fault, 114 with 207.
  const std::vector<WaitCase> cases = {
      {"count stop waits through SOH and ACK", Which::kCountStop, 0, {kSoh, kAck, kCan},
       true, 0, 0, 3},
      {"deposit end waits through EM", Which::kDepositEnd, 0, {kEm, kEm, kAck}, true, 0, 0, 3},
      {"reset runs its whole sequence", Which::kReset, -1, {kSoh, kDc2, kEm, kSub, kEtb},
       true, 0, 0, 5},
      {"reset fault is mapped", Which::kReset, -1, {kSoh, kCan}, false, 114, 207, 2},
      {"reset settled by its own reply", Which::kReset, kAck, {kCan}, true, 0, 0, 0},
      {"dispense ends on ACK", Which::kDispense, -1, {kSub, kDc2, kAck}, true, 0, 0, 3},
      {"dispense jam", Which::kDispense, -1, {kSub, kCan}, false, 114, 207, 2},
      {"dispense loses the machine", Which::kDispense, -1, {kSub, -1}, false, 107, 0, 2},
      {"dispense own DC4 is a failure", Which::kDispense, 0x14, {kAck}, false, 114, 208, 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    MachineContext context;
    // Starts at a non-zero value so that the check below can see a successful dispense clear it
    // and a failed one keep it.
    context.last_dispense_kind.store(1);
    StandInMonitor monitor(context, c.statuses);
    CompletionWaits waits(context);
    CCommon command;
    command.reply_kind = c.own_reply;
    CMethodRecord record(kMethodDispenseCash);
    context.wait_in_progress.store(1);
    EXPECT_EQ(RunWait(waits, c.wait, command, record), c.ok);
    EXPECT_EQ(record.ResultCode(), c.code);
    EXPECT_EQ(record.ResultCodeExtended(), c.extended);
    EXPECT_EQ(monitor.Polls(), c.polls);
    // The wait has to clear the mark itself, on failure too; the monitor tells a wait from a
    // release by it.
    EXPECT_EQ(context.wait_in_progress.load(), 0);
    if (c.wait == Which::kDispense) {
      EXPECT_EQ(context.last_dispense_kind.load(), c.ok ? 0 : 1);
    }
    if (c.polls == 0) {
      // The stand-in may be between taking the leave and counting it: give it time.
      bool let_go = false;
      for (int i = 0; i < 1000 && !let_go; ++i) {
        let_go = context.monitor_may_poll.IsSet() || monitor.Released() > 0;
        if (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_TRUE(let_go) << "the monitor is let go";
    }
  }
}

struct TimeOutCase {
  const char* name;
  int32_t model;
  int32_t method;
  std::vector<int32_t> statuses;
  int32_t code;
  int polls;
  int32_t own_reply = -1;  // the reply the dispense command got itself
};

TEST(CompletionWaitsTest, DispenseTimeOutCutsOnlyAMovementStillRunning) {
  // The limit applies here to change dispensing on models 5 and 6, and strikes on the third
  // judgement. With an own reply of SUB that judgement is the first of the three, so only two
  // polls follow. An ACK on the third still succeeds, and the rows without a limit run on until
  // their ACK.
  const std::vector<TimeOutCase> cases = {
      {"model 5 change times out on the third cycle", 5, kMethodDispenseChange,
       {kSub, kSub, kSub, kSub}, 112, 3},
      {"the end seen in that cycle wins", 5, kMethodDispenseChange, {kSub, kSub, kAck}, 0, 3},
      {"outside-transaction change on model 6", 6, kMethodDiDispenseChangeOutside,
       {kDc2, kDc2, kDc2}, 112, 3},
      {"no time-out for DispenseCash", 5, kMethodDispenseCash,
       {kSub, kSub, kSub, kSub, kSub, kAck}, 0, 6},
      {"no time-out on model 2", 2, kMethodDispenseChange, {kSub, kSub, kSub, kSub, kAck}, 0, 5},
      {"the judgement of the command's own reply counts too", 5, kMethodDispenseChange,
       {kSub, kSub, kSub}, 112, 2, kSub},
  };
  for (const TimeOutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelScope model(c.model);
    MachineContext context;
    context.dispense_time_out = 1;
    StandInMonitor monitor(context, c.statuses);
    CompletionWaits waits(context);
    CCommon command;
    command.reply_kind = c.own_reply;
    CMethodRecord record(c.method);
    context.wait_in_progress.store(1);
    waits.WaitDispenseDone(command, record);
    EXPECT_EQ(record.ResultCode(), c.code);
    EXPECT_EQ(monitor.Polls(), c.polls);
  }
}

// No monitor runs here, so no status is ever signalled and only cancel_waits can end the wait. It
// must then fail with 111 and still clear its mark.
TEST(CompletionWaitsTest, AShutdownEndsAWaitThatNoMonitorAnswers) {
  MachineContext context;
  CompletionWaits waits(context);
  CCommon command;
  command.reply_kind = -1;
  CMethodRecord record(kMethodDispenseChange);
  context.wait_in_progress.store(1);
  std::thread closer([&] {
    // Gives the wait time to begin, so that the cancellation normally reaches it while it is
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    context.cancel_waits.store(1);
  });
  EXPECT_FALSE(waits.WaitDispenseDone(command, record));
  closer.join();
  EXPECT_EQ(record.ResultCode(), 111);
  EXPECT_EQ(context.wait_in_progress.load(), 0);
}

TEST(CompletionWaitsTest, AnAsynchronousCallGetsItsResultInTheAsyncCodes) {
  MachineContext context;
  StandInMonitor monitor(context, {kSub, kCan});
  CompletionWaits waits(context);
  CCommon command;
  command.reply_kind = -1;
  CMethodRecord record(kMethodDispenseCash);
  CallProperties properties;
  properties.async_mode = 1;
  record.SetProperties(properties);
  record.SetAsync();
  context.wait_in_progress.store(1);
  EXPECT_FALSE(waits.WaitDispenseDone(command, record));
  EXPECT_EQ(record.AsyncResultCode(), 114);
  EXPECT_EQ(record.AsyncResultCodeExtended(), 207);
  // The ordinary code stays 0: the jam is reported through the asynchronous pair alone.
  EXPECT_EQ(record.ResultCode(), 0);
}

}  // namespace
