/*
 * Checks what a call record holds after each step of a call: fresh, with properties, with a
 * result, finished, and handed over to a second record. A manual clock that moves only through
 * Advance makes the start and end times exact.
 */
#include "machine-link/records/method_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Ten milliseconds before midnight on a Saturday (weekday 6), so that a small advance carries
// through every field from the second to the day.
const platform::LocalTime kStart{2024, 3, 9, 23, 59, 59, 990, 6};

TEST(MethodRecordTest, FreshRecordBeforeAnyPropertiesAreCopied) {
  platform::ManualClock clock(kStart);
  const CMethodRecord record(kMethodDispenseCash, clock);
  EXPECT_EQ(record.Id(), 27);
  EXPECT_STREQ(record.Name(), "DispenseCash");
  EXPECT_EQ(record.Exit(), 1);
  EXPECT_EQ(record.AsyncMode(), 0);
  EXPECT_EQ(record.ExitCashList(), "");
  EXPECT_EQ(record.CurrencyCashList(), "");
  EXPECT_EQ(record.ParameterText(), "");
  EXPECT_EQ(record.AsyncFlag(), 0);
  EXPECT_EQ(record.NoLog(), 0);
  EXPECT_EQ(record.OpenResult(), 0);
  EXPECT_EQ(record.ResultCode(), 0);
  EXPECT_EQ(record.ResultCodeExtended(), 0);
  EXPECT_EQ(record.AsyncResultCode(), 0);
  EXPECT_EQ(record.AsyncResultCodeExtended(), 0);
  EXPECT_EQ(record.StartTime(), kStart);

  // The default record reads the system clock, so only its id can be predicted.
  const CMethodRecord open;
  EXPECT_EQ(open.Id(), kMethodOpen);
}

TEST(MethodRecordTest, FinishStampsTheEndTime) {
  platform::ManualClock clock(kStart);
  CMethodRecord record(kMethodReadCashCounts, clock);
  // 990 ms + 20 ms is 1010 ms: the time becomes 00:00:00.010 on March 10, a Sunday (weekday 0).
  clock.Advance(20);
  record.Finish(111, 0, 0);
  EXPECT_EQ(record.StartTime(), kStart);
  EXPECT_EQ(record.EndTime(), (platform::LocalTime{2024, 3, 10, 0, 0, 0, 10, 0}));
  EXPECT_EQ(record.ResultCode(), 111);
}

// Runs the same SetResult(106, 7, 301) under different ids, modes and flags. The open result
// depends on the id alone; the pair that gets 106 and 7 depends on mode and flag together.
TEST(MethodRecordTest, SetResultRouting) {
  struct Case {
    const char* name;
    int32_t id;
    int32_t async_mode;
    bool set_async;
    int32_t want_open, want_rc, want_ext, want_async_rc, want_async_ext;
  };
  const Case cases[] = {
      {"open keeps its open result", kMethodOpen, 0, false, 301, 106, 7, 0, 0},
      {"other ids leave the open result alone", kMethodClaimDevice, 0, false, 0, 106, 7, 0, 0},
      {"async mode without the async flag", kMethodDispenseChange, 1, false, 0, 106, 7, 0, 0},
      {"async flag without async mode", kMethodDispenseChange, 0, true, 0, 106, 7, 0, 0},
      {"both: the asynchronous pair", kMethodDispenseChange, 1, true, 0, 0, 0, 106, 7},
      {"open in async mode", kMethodOpen, 1, true, 301, 0, 0, 106, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    CMethodRecord record(c.id, clock);
    record.SetProperties({c.async_mode, 1, "", ""});
    if (c.set_async) record.SetAsync();
    // The pair that was not chosen must still hold its initial zeros, which is why both pairs are
    // compared.
    record.SetResult(106, 7, 301);
    EXPECT_EQ(record.OpenResult(), c.want_open);
    EXPECT_EQ(record.ResultCode(), c.want_rc);
    EXPECT_EQ(record.ResultCodeExtended(), c.want_ext);
    EXPECT_EQ(record.AsyncResultCode(), c.want_async_rc);
    EXPECT_EQ(record.AsyncResultCodeExtended(), c.want_async_ext);
  }
}

TEST(MethodRecordTest, LastResultWins) {
  platform::ManualClock clock;
  CMethodRecord record(kMethodOpen, clock);
  record.SetResult(104, 0, 401);
  // Zeros overwrite too: a later success erases both the 104 and the open result 401.
  record.Finish(0, 0, 0);
  EXPECT_EQ(record.ResultCode(), 0);
  EXPECT_EQ(record.OpenResult(), 0);
}

TEST(MethodRecordTest, SetPropertiesCopiesTheFourValues) {
  platform::ManualClock clock;
  CMethodRecord record(kMethodDispenseChange, clock);
  // Exit 2 differs from the default 1, and the two lists differ from each other, so a skipped or
  // swapped field is noticed.
  record.SetProperties({1, 2, "1,5,10;1000", "1,5,10,50,100,500;1000,5000,10000"});
  EXPECT_EQ(record.AsyncMode(), 1);
  EXPECT_EQ(record.Exit(), 2);
  EXPECT_EQ(record.ExitCashList(), "1,5,10;1000");
  EXPECT_EQ(record.CurrencyCashList(), "1,5,10,50,100,500;1000,5000,10000");
}

// A call that goes on asynchronously: the completion thread copies the caller's record, marks
// its copy asynchronous, suppresses the caller's END line and lets it return 0; later it
// finishes its own copy with the real result.
TEST(MethodRecordTest, AsynchronousHandOverKeepsTheTwoRecordsApart) {
  platform::ManualClock clock(kStart);
  CMethodRecord caller(kMethodDispenseChange, clock);
  caller.SetProperties({1, 1, "1,5", "1,5"});
  caller.SetParameterText("1500");

  // Starts with id 0 and the system clock. Copy replaces both, clock pointer included, so the
  // Finish below reads the manual clock.
  CMethodRecord job;
  job.Copy(caller);
  // Set on the copy only. The caller has asynchronous mode 1 but flag 0, so its own SetResult
  // still goes to the plain pair.
  job.SetAsync();
  // Comes after the copy; set earlier, the mark would be copied and the job would count as not
  // logged either.
  caller.SetNoLog();
  caller.SetResult(0, 0, 0);

  clock.Advance(5000);
  // With mode 1 from the copy and its own flag set, the job stores 114 and 201 in the asynchronous
  // pair and its ResultCode stays 0.
  job.Finish(114, 201, 0);
  job.SetParameterText("changed");

  EXPECT_EQ(job.Id(), kMethodDispenseChange);
  EXPECT_EQ(job.StartTime(), kStart);
  // 23:59:59.990 plus 5000 ms is 00:00:04.990.
  EXPECT_EQ(job.EndTime().second, 4);
  EXPECT_EQ(job.AsyncResultCode(), 114);
  EXPECT_EQ(job.AsyncResultCodeExtended(), 201);
  EXPECT_EQ(job.ResultCode(), 0);
  EXPECT_EQ(job.NoLog(), 0);
  EXPECT_EQ(job.ExitCashList(), "1,5");

  EXPECT_EQ(caller.NoLog(), 1);
  EXPECT_EQ(caller.AsyncFlag(), 0);
  EXPECT_EQ(caller.ResultCode(), 0);
  EXPECT_EQ(caller.AsyncResultCode(), 0);
  EXPECT_EQ(caller.ParameterText(), "1500");
}

}  // namespace
