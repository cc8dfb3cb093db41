/*
 * Calls and events are written through a log whose clock the tests move by hand, and the files it
 * leaves are then read back and compared as text. A call goes in twice as the same CMethodRecord,
 * first as START and, after Finish has stored its results, as END. Three outputs are checked
 * against each other: the J file of the day with the lines, LogCount.txt with the running count,
 * and the R file of the day with the per-result statistics. The expected stamps rest on the
 * fixture's clock standing at 12:00:00.000 on 31 January 2024 until a test moves it.
 */
#include "service-object/logs/operation_log.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service-object/logs/cash_hist_log.h"
#include "service-object/logs/tests/log_dir_fixture.h"
#include "platform/text/text.h"

namespace {

class OperationLogTest : public LogDirTest {
 protected:
  // Both the switch and the directory are needed before a line is written, so they are set here
  // for all tests; the tests about limits, clean-up and the off state change them afterwards.
  OperationLogTest() {
    log_.SetOn(true);
    log_.SetDirectory(Dir());
    log_.SetDaysKept(14);
  }

  // One whole call: START now, END `duration_ms` later with the given result.
  void Call(int32_t id, const std::string& parameter, int32_t rc, int32_t rce,
            uint64_t duration_ms = 10) {
    CMethodRecord record(id, clock_);
    record.SetParameterText(parameter);
    log_.WriteMethod(record, false);
    // The clock has to move before the END write, or both lines would carry the same time.
    clock_.Advance(duration_ms);
    record.Finish(rc, rce, 0);
    log_.WriteMethod(record, true);
  }

  COperationLog log_{clock_};
};

TEST_F(OperationLogTest, StartAndEndLinesNameTheCallAndItsResults) {
  CMethodRecord dispense(kMethodDispenseChange, clock_);
  dispense.SetParameterText("1,1234");
  log_.WriteMethod(dispense, false);
  // 1234 ms after 12:00:00.000 gives the 12:00:01.234 of the END line and of the lines that
  // follow.
  clock_.Advance(1234);
  dispense.Finish(114, 201, 0);
  log_.WriteMethod(dispense, true);

  // OpenService refused by the registry: the END line leads with the OpenResult, and the
  // record keeps that text. Half-width katakana are one byte each in Shift-JIS.
  CMethodRecord open(kMethodOpen, clock_);
  open.SetParameterText("WriteLog" + platform::Sjis(u8"ｱﾀｲﾅｼ"));
  log_.WriteMethod(open, false);
  open.Finish(104, 0, 403);
  log_.WriteMethod(open, true);

  // Spelled as raw bytes, one per character, so that the expected text does not depend on the
  // conversion that produced the input.
  const std::string katakana = "\xB1\xC0\xB2\xC5\xBC";
  EXPECT_EQ(Lines("J240131.log"),
            (std::vector<std::string>{
                "20240131,12:00:00.000,START,DispenseChange,1,1234",
                "20240131,12:00:01.234,END  ,DispenseChange,OPOS_E_EXTENDED,"
                "OPOS_ECHAN_OVERDISPENSE,OPOS_SUCCESS,0,1,1234",
                "20240131,12:00:01.234,START,Open,WriteLog" + katakana,
                "20240131,12:00:01.234,END  ,Open,OPOS_E_NOSERVICE,0,OPOS_SUCCESS,0,403,WriteLog" +
                    katakana,
            }));
  EXPECT_EQ(open.ParameterText(), "403,WriteLog" + katakana);
  EXPECT_EQ(Read("LogCount.txt"), "0000000004");
  EXPECT_FALSE(log_.IsFull());
}

TEST_F(OperationLogTest, EventLinesNameKindAndCodeAndUnknownEventsAreOnlyCounted) {
  // The data value reaches the line for DirectIOEvent but not for the other kinds: DataEvent with
  // data 9 and the power event with data 7 both end in 0.
  struct Case {
    int32_t kind, code, data;
    const char* line;  // nullptr: nothing written
  } cases[] = {
      {5, 91, 0, "20240131,12:00:00.000,     ,StatusUpdateEvent,CHAN_STATUS_ASYNC,0"},
      {2, 7, 5, "20240131,12:00:00.000,     ,DirectIOEvent,CHAN_DIEVT_PULLOUT,5"},
      {2, 3, 1, "20240131,12:00:00.000,     ,DirectIOEvent,CHAN_DIEVT_DEPOSITERROR,1"},
      {1, 0, 9, "20240131,12:00:00.000,     ,DataEvent,0,0"},
      {5, 2004, 7, "20240131,12:00:00.000,     ,StatusUpdateEvent,OPOS_SUE_POWER_OFF_OFFLINE,0"},
      {2, 9, 0, nullptr},
      {3, 0, 0, nullptr},
      {5, 14, 0, nullptr},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    log_.WriteEvent(c.kind, c.code, c.data);
    if (c.line != nullptr) want.push_back(c.line);
  }
  EXPECT_EQ(Lines("J240131.log"), want);
  // Five lines were written and three events had no name, yet the counter stands at 8.
  EXPECT_EQ(Read("LogCount.txt"), "0000000008");
}

TEST_F(OperationLogTest, EndAfterMidnightGoesToTheDayTheCallStarted) {
  // The call starts 100 ms before midnight and lasts 250 ms, so it ends 150 ms into 1 February.
  clock_.SetLocalTime({2024, 1, 31, 23, 59, 59, 900, 3});
  Call(kMethodReadCashCounts, "", 0, 0, 250);
  log_.WriteEvent(5, 11, 0);

  // The END line pairs the date of the start with the time of the end, which keeps both lines of a
  // call in one file.
  EXPECT_EQ(Lines("J240131.log"),
            (std::vector<std::string>{
                "20240131,23:59:59.900,START,ReadCashCounts,",
                "20240131,00:00:00.150,END  ,ReadCashCounts,OPOS_SUCCESS,0,OPOS_SUCCESS,0,",
            }));
  EXPECT_EQ(Lines("J240201.log"),
            (std::vector<std::string>{
                "20240201,00:00:00.150,     ,StatusUpdateEvent,CHAN_STATUS_EMPTY,0"}));
  // The new day's first line started the count again.
  EXPECT_EQ(Read("LogCount.txt"), "0000000001");
  // The call is counted in the statistics of 31 January too, although it ended on the next day.
  EXPECT_EQ(Read("R240131.log").substr(40, 4), "0001");
}

TEST_F(OperationLogTest, LineLimitStopsTheDayButEveryCallIsCounted) {
  // The first call uses two of the three lines. The START of the second call is the third and sets
  // the full flag, so its END and both lines of the last call are left out.
  log_.SetLineLimit(3);
  Call(kMethodClaimDevice, "1000", 0, 0);
  EXPECT_FALSE(log_.IsFull());
  Call(kMethodDeviceEnabled, "1", 0, 0);
  EXPECT_TRUE(log_.IsFull());
  Call(kMethodDispenseChange, "1,500", 114, 201);

  EXPECT_EQ(Lines("J240131.log").size(), 3u);
  // A statistics row is 48 characters long with its four-digit count at offset 40, so row r is
  // read at r * 48 + 40; row 18 starts its count at 904.
  const std::string stats = Read("R240131.log");
  EXPECT_EQ(stats.substr(0 * 48 + 40, 4), "0003");   // calls
  EXPECT_EQ(stats.substr(4 * 48 + 40, 4), "0002");   // OPOS_SUCCESS
  EXPECT_EQ(stats.substr(18 * 48 + 40, 4), "0001");  // OPOS_E_EXTENDED
  EXPECT_EQ(stats.substr(23 * 48 + 40, 4), "0001");  // OPOS_ECHAN_OVERDISPENSE

  // The next day starts a new count, and its first line clears the full flag.
  clock_.Advance(24ull * 3600 * 1000);
  log_.WriteEvent(5, 91, 0);
  EXPECT_FALSE(log_.IsFull());
  EXPECT_EQ(Lines("J240201.log").size(), 1u);
}

TEST_F(OperationLogTest, FirstLineOfADayKeepsOnlyTheNewestDatesOfOurOwnFiles) {
  log_.SetDaysKept(3);
  for (int day = 20; day <= 30; ++day) {
    for (char letter : std::string("JRTMH")) Touch(platform::Format("%c2401%02d.log", letter, day));
  }
  Touch("T240110.log");  // a trace day without an operation log
  // These names each miss the pattern of one letter out of JRTMH, six digits and a lower-case
  // .log, for example by a letter O among the digits or a seventh digit.
  const std::vector<std::string> foreign = {
      "BELMI.log", "notes.txt",    "J240101.log.bak", "j240101.log", "X240101.log",
      "J2401011.log", "H24010.log", "R24O101.log",   "J240101.LOG", "Jabcdef.log"};
  for (const std::string& name : foreign) Touch(name);
  // A directory whose name fits the pattern must survive, since the clean-up is meant for files.
  std::filesystem::create_directory(PathOf("J240102.log"));

  log_.WriteEvent(5, 91, 0);

  for (int day = 20; day <= 30; ++day) {
    for (char letter : std::string("JRTMH")) {
      const std::string name = platform::Format("%c2401%02d.log", letter, day);
      SCOPED_TRACE(name);
      // Today counts as one of the three dates kept, which leaves the 30th and the 29th.
      EXPECT_EQ(Exists(name), day >= 29);
    }
  }
  EXPECT_FALSE(Exists("T240110.log"));
  for (const std::string& name : foreign) EXPECT_TRUE(Exists(name)) << name;
  EXPECT_TRUE(Exists("J240102.log"));
  EXPECT_TRUE(Exists("J240131.log"));

  // Later lines of the day do not clean up again.
  Touch("J240110.log");
  log_.WriteEvent(5, 91, 0);
  EXPECT_TRUE(Exists("J240110.log"));
}

TEST_F(OperationLogTest, LinesHeldWhileTheDirectoryIsUnusableGoAheadOfTheNextLine) {
  CMethodRecord a(kMethodClaimDevice, clock_);
  a.SetParameterText("A");
  log_.WriteMethod(a, false);

  // From here five lines are held: the END of A and both lines of B and C. The START of A is
  // already in the file.
  BlockDir();
  a.Finish(0, 0, 0);
  log_.WriteMethod(a, true);
  Call(kMethodDispenseChange, "B", 114, 205);
  Call(kMethodReleaseDevice, "C", 106, 0);
  log_.WriteEvent(5, 91, 0);  // the sixth held line: lost
  EXPECT_EQ(log_.PendingLineCount(), 5);
  EXPECT_EQ(log_.PendingPairCount(), 3);
  RestoreDir();

  Call(kMethodClose, "D", 0, 0);
  std::vector<std::string> params;
  for (const std::string& line : Lines("J240131.log")) {
    // Date and time with their commas take 22 characters, so this joins the five-character START
    // or END field with the parameter after the last comma, giving "STARTA" for the first line.
    params.push_back(line.substr(22, 5) + line.substr(line.rfind(',') + 1));
  }
  EXPECT_EQ(params, (std::vector<std::string>{"STARTA", "END  A", "STARTB", "END  B", "STARTC",
                                              "END  C", "STARTD", "END  D"}));
  // Two counted lines, six estimated while the counter could not be opened (at most six),
  // and D's two.
  EXPECT_EQ(Read("LogCount.txt"), "0000000009");
  const std::string stats = Read("R240131.log");
  // Checked with ASSERT because the substr calls below would throw on a shorter text.
  ASSERT_EQ(stats.size(), 64u * 48u);
  EXPECT_EQ(stats.substr(0 * 48 + 40, 4), "0004");
  EXPECT_EQ(stats.substr(4 * 48 + 40, 4), "0002");   // A, D
  EXPECT_EQ(stats.substr(10 * 48 + 40, 4), "0001");  // C: 106
  EXPECT_EQ(stats.substr(18 * 48 + 40, 4), "0001");  // B: 114
  EXPECT_EQ(stats.substr(27 * 48 + 40, 4), "0001");  // B: 205
  EXPECT_EQ(log_.PendingLineCount(), 0);
  EXPECT_EQ(log_.PendingPairCount(), 0);
}

TEST_F(OperationLogTest, NothingIsWrittenWhileOffOrWithoutADirectory) {
  log_.SetOn(false);
  Call(kMethodClaimDevice, "", 0, 0);
  log_.WriteEvent(5, 91, 0);
  EXPECT_TRUE(std::filesystem::is_empty(Dir()));

  // Without a directory the lines are dropped, not held as they are when a directory is set but
  // unusable.
  COperationLog no_dir(clock_);
  no_dir.SetOn(true);
  CMethodRecord record(kMethodClaimDevice, clock_);
  no_dir.WriteMethod(record, false);
  no_dir.WriteMethod(record, true);
  EXPECT_EQ(no_dir.PendingLineCount(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Dir()));
}

// Several threads of one service object, and a second service object, write at once: every
// line arrives whole and once, the counter counts them all, the statistics count every call.
TEST_F(OperationLogTest, ConcurrentWritersLoseNoLine) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 60;
  COperationLog other(clock_);
  other.SetOn(true);
  other.SetDirectory(Dir());
  // The history log shares the directory but has its own H file, and its lines do not enter
  // LogCount.txt.
  CCASHHISTLOG history(clock_);
  history.SetOn(true);
  history.SetDirectory(Dir());
  log_.WriteEvent(5, 91, 0);  // opens the day before the race

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; the other captures
    // stay alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string tag = platform::Format("%d-%d", t, i);
        CMethodRecord record(kMethodDispenseChange, clock_);
        record.SetParameterText(tag);
        log_.WriteMethod(record, false);
        record.Finish(0, 0, 0);
        log_.WriteMethod(record, true);
        // i stays below 1000, so the number is unique to its thread and turn: thread 2, turn 7
        // gives 2007.
        other.WriteEvent(2, 7, t * 1000 + i);
        history.WriteLine(tag);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The threads interleave freely, so the lines are compared without regard to order; a multiset
  // still shows a line that was written twice.
  std::multiset<std::string> got;
  for (const std::string& line : Lines("J240131.log")) got.insert(line.substr(22));
  std::multiset<std::string> want = {"     ,StatusUpdateEvent,CHAN_STATUS_ASYNC,0"};
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) {
      const std::string tag = platform::Format("%d-%d", t, i);
      want.insert("START,DispenseChange," + tag);
      want.insert("END  ,DispenseChange,OPOS_SUCCESS,0,OPOS_SUCCESS,0," + tag);
      want.insert(platform::Format("     ,DirectIOEvent,CHAN_DIEVT_PULLOUT,%d", t * 1000 + i));
    }
  }
  EXPECT_EQ(got, want);
  // 360 calls give 1080 lines (START, END and one event per turn), and the opening event makes
  // 1081.
  EXPECT_EQ(Read("LogCount.txt"), platform::Format("%010d", 1 + kThreads * kCalls * 3));
  EXPECT_EQ(Read("R240131.log").substr(40, 4), platform::Format("%04d", kThreads * kCalls));
  EXPECT_EQ(Lines("H240131.log").size(), static_cast<size_t>(kThreads * kCalls));
}

}  // namespace
