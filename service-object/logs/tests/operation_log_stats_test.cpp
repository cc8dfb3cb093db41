/*
 * Checks the result table of the operation log, first its template and its mapping from code to
 * line, then the counts that END lines leave in the day's R file. End sends one finished call
 * through WriteMethod, and Count reads four digits back by byte offset. The offsets hold only
 * while each line keeps its 48 bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service-object/logs/operation_log.h"
#include "service-object/logs/tests/log_dir_fixture.h"
#include "platform/text/text.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST(StatTemplateTest, SixtyFourLinesOfFortySixShiftJisBytes) {
  const std::string text = COperationLog::StatTemplate();
  // Fatal on a mismatch, since the loop and the row indexes below rely on 64 full lines.
  ASSERT_EQ(text.size(), 64u * 48u);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size(); at += 48) {
    ASSERT_EQ(text.substr(at + 46, 2), "\r\n") << "line " << at / 48;
    lines.push_back(text.substr(at, 46));
  }
  const std::string ken = platform::Sjis(u8"件");  // two bytes
  struct Row {
    int line;
    std::string text;
  } rows[] = {
      {0, platform::Sjis(u8"メソッド実行回数") + Blanks(24) + "0000" + platform::Sjis(u8"回")},
      {1, Blanks(46)},
      {2, "*** ResultCode " + platform::Sjis(u8"件数") + " ***" + Blanks(23)},
      {3, Blanks(46)},
      {4, "OPOS_SUCCESS" + Blanks(28) + "0000" + ken},
      {5, "OPOS_E_CLOSED" + Blanks(27) + "0000" + ken},
      {18, "OPOS_E_EXTENDED" + Blanks(25) + "0000" + ken},
      {19, Blanks(46)},
      {20, "*** ResultCodeExtended " + platform::Sjis(u8"件数") + " ***" + Blanks(15)},
      {21, Blanks(46)},
      {22, Blanks(46)},
      {23, "OPOS_ECHAN_OVERDISPENSE" + Blanks(17) + "0000" + ken},
      {63, "OPOS_ECHAN_DEPOSIT_RESET_COIN" + Blanks(11) + "0000" + ken},
  };
  for (const Row& row : rows) EXPECT_EQ(lines[row.line], row.text) << "line " << row.line;
}

// Codes below 200 take the remainder by 100 plus 4, the others plus 22: 114 gives 18 and 241 gives
// 63. 115 would give 19 and 200 would give 22, both outside the tables, hence -1.
TEST(StatTemplateTest, EveryResultCodeHasItsOwnLine) {
  struct Case {
    int32_t code;
    int line;
  } cases[] = {{0, 4},    {101, 5},   {106, 10}, {114, 18}, {201, 23}, {241, 63},
               {115, -1}, {150, -1},  {200, -1}, {242, -1}, {250, -1}, {300, -1},
               {-1, -1},  {-114, -1}};
  for (const Case& c : cases) EXPECT_EQ(COperationLog::StatLineOfCode(c.code), c.line) << c.code;
}

class StatFileTest : public LogDirTest {
 protected:
  StatFileTest() {
    log_.SetOn(true);
    log_.SetDirectory(Dir());
  }
  // With async set, the codes passed in are counted as the asynchronous pair of the record.
  void End(int32_t rc, int32_t rce, bool async = false) {
    CMethodRecord record(kMethodDispenseCash, clock_);
    if (async) {
      record.SetProperties({1, 1, "", ""});
      record.SetAsync();
    }
    record.Finish(rc, rce, 0);
    log_.WriteMethod(record, true);
  }
  std::string Count(int line) { return Read("R240131.log").substr(line * 48 + 40, 4); }
  // Needs an R file made by an earlier End and exactly four digits; another length would shift the
  // lines that follow.
  void SetCount(int line, const char* digits) {
    std::string text = Read("R240131.log");
    text.replace(line * 48 + 40, 4, digits);
    ASSERT_TRUE(platform::ReplaceFileAtomically(PathOf("R240131.log"), text));
  }

  COperationLog log_{clock_};
};

TEST_F(StatFileTest, CountsWrapFrom9999To1) {
  End(0, 0);
  SetCount(0, "9999");
  SetCount(18, "9998");
  End(114, 201);
  EXPECT_EQ(Count(0), "0001");
  EXPECT_EQ(Count(18), "9999");
  End(114, 201);
  EXPECT_EQ(Count(18), "0001");
  EXPECT_EQ(Count(23), "0002");
  EXPECT_EQ(Read("R240131.log").size(), 64u * 48u);
}

TEST_F(StatFileTest, AsynchronousCallsCountTheirAsynchronousPair) {
  End(114, 210, /*async=*/true);
  EXPECT_EQ(Count(0), "0001");
  EXPECT_EQ(Count(4), "0000");  // its ResultCode 0 is not what the call came to
  EXPECT_EQ(Count(18), "0001");
  EXPECT_EQ(Count(32), "0001");
}

TEST_F(StatFileTest, CodesWithoutALineOnlyCountTheCall) {
  End(0, 0);
  const std::string before = Read("R240131.log");
  struct Case {
    int32_t rc, rce;
  } cases[] = {{115, 0}, {115, 250}, {150, 300}, {-5, -201}, {120, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Format("%d/%d", c.rc, c.rce));
    End(c.rc, c.rce);
  }
  std::string after = Read("R240131.log");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(40, 4), "0006");
  after.replace(40, 4, "0001");
  EXPECT_EQ(after, before);
}

TEST_F(StatFileTest, AnEmptyFileFoundAtStartGetsItsTemplate) {
  // A day whose operation log already exists when the service starts: today's R file is used
  // as found, and here it is empty.
  Touch("J240131.log");
  platform::AppendToFile(PathOf("J240131.log"), "earlier line\r\n");
  Touch("R240131.log");
  // The file has size 0, so the template is written before the pair is counted; both counts then
  // start from 0000.
  End(0, 0);
  EXPECT_EQ(Read("R240131.log").size(), 64u * 48u);
  EXPECT_EQ(Count(0), "0001");
  EXPECT_EQ(Count(4), "0001");
}

}  // namespace
