/*
 * Checks the text that CCOMMTRACELOG writes for link traffic by tracing into a temporary directory
 * and reading the daily file back. The fixture switches the trace on and gives each test its own
 * directory; tests then feed WriteTrace with fixed times and compare whole lines or their ends.
 * Between them they cover name padding, the collapsing of repeated traffic, model-dependent names,
 * lines held while the file cannot be opened, and the choice of file by date.
 */
#include "machine-link/link/comm_trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine-link/settings/machine_globals.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;

// The fixed date matches the file name T240131.log that Lines() reads, so a test that writes
// through At() finds its output there.
constexpr platform::LocalTime At(int second, int ms = 0) {
  return platform::LocalTime{2024, 1, 31, 10, 20, second, ms, 3};
}

class TraceTest : public ::testing::Test {
 protected:
  TraceTest() {
    // Process id and test name keep parallel runs apart.
    dir_ = fs::temp_directory_path() /
           ("ostrel-trace-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    trace_.SetDirectory(dir_.string());
    trace_.SetOn(true);
    // ModelType is global state, so it is reset here and in the destructor to keep a model set by
    // one test out of the next.
    ModelType.store(0);
  }
  ~TraceTest() override {
    ModelType.store(0);
    fs::remove_all(dir_);
  }

  // A missing file reads as empty text and gives no lines, which lets a test check that nothing
  // was written. Text after the last CR LF fails the check below instead of being dropped.
  std::vector<std::string> Lines() const {
    const std::string text =
        platform::ReadWholeFile((dir_ / "T240131.log").string()).value_or("");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
  }

  // One poll is a sent ENQ and, 5 ms later, its answer without data bytes, where the reply kind
  // carries the answer.
  void Poll(int second, int32_t reply) {
    const uint8_t enq = 0x05;
    trace_.WriteTrace(At(second, 0), 0x05, true, &enq, 1, 0);
    trace_.WriteTrace(At(second, 5), 0x05, false, nullptr, 0, reply);
  }

  fs::path dir_;
  CCOMMTRACELOG trace_;
};

TEST_F(TraceTest, NamesArePaddedByShiftJisBytes) {
  const std::string status_read = trace_.GetCommandName(';', true, nullptr, 0);
  // A category fills 8 Shift-JIS bytes and a name 22. Here the name has five double-byte
  // characters, 10 bytes, so 12 spaces follow.
  EXPECT_EQ(status_read, platform::Sjis(u8"非動作系") + ":" + platform::Sjis(u8"状態リード") +
                             std::string(12, ' '));
  EXPECT_EQ(trace_.GetCommandName('U', true, nullptr, 0),
            platform::Sjis(u8"動作系") + "  :" + platform::Sjis(u8"取引外出金（金額指定）"));
  EXPECT_EQ(trace_.GetCommandName('z', true, nullptr, 0), "Unknown");
  ASSERT_EQ(CommandNameTable().size(), 36u);
  // The last of the 36 entries has an empty name, so the width checks in the loop skip it.
  EXPECT_TRUE(CommandNameTable().back().name.empty());
  for (const CommandNameEntry& e : CommandNameTable()) {
    if (e.name.empty()) continue;
    EXPECT_EQ(e.name.size(), 22u);
    EXPECT_EQ(e.category.size(), 8u);
  }
}

TEST_F(TraceTest, RepeatedPollAnswersLeaveOnlyTheFirstPollAndItsAnswer) {
  // Polls 1 to 9 repeat the answer 06, so neither their ENQ nor their answer reaches the file.
  for (int i = 0; i < 10; ++i) Poll(i, 0x06);
  ASSERT_EQ(Lines().size(), 2u);
  // The changed answer brings its own ENQ into the file as well, with the time of sending, 11.000,
  // and not the time at which the answer made it worth writing.
  Poll(11, 0x1A);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string enq = trace_.GetCommandName(0x05, true, nullptr, 0);
  EXPECT_EQ(lines[0], "20240131,10:20:00.000,W->" + enq + ", 05");
  EXPECT_EQ(lines[1], "20240131,10:20:00.005,R<-" + enq + ", 06");
  EXPECT_EQ(lines[2], "20240131,10:20:11.000,W->" + enq + ", 05") << "stamped when it was sent";
  EXPECT_EQ(lines[3], "20240131,10:20:11.005,R<-" + enq + ", 1A");
}

TEST_F(TraceTest, ARunOfEotsIsWrittenOnce) {
  const uint8_t eot = 0x04;
  const uint8_t frame[] = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};
  for (int i = 0; i < 3; ++i) trace_.WriteTrace(At(i), 0x04, true, &eot, 1, 0);
  EXPECT_EQ(Lines().size(), 1u);
  // Another frame ends the run, so the EOT after it is written again: one EOT, the frame, one EOT.
  trace_.WriteTrace(At(4), 'S', true, frame, sizeof(frame), 0);
  trace_.WriteTrace(At(5), 0x04, true, &eot, 1, 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(", 02 11 53 30 30 03 41"), std::string::npos);
}

TEST_F(TraceTest, ReplyTextsFollowTheReplyKind) {
  const uint8_t frame[] = {0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05};
  // A DLE reply shows its kind, 10, ahead of the frame bytes. No reply, -1, shows as a dash, and a
  // plain 6 as 06.
  trace_.WriteTrace(At(1), '2', false, frame, sizeof(frame), 0x10);
  trace_.WriteTrace(At(2), '2', false, nullptr, 0, -1);
  trace_.WriteTrace(At(3), '2', false, nullptr, 0, 6);
  trace_.WriteTrace(At(4), 'A', false, nullptr, 0, 6);
  trace_.WriteTrace(At(5), '}', true, frame, 1, 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u) << "deposit-data and log reads are never traced";
  EXPECT_TRUE(lines[0].ends_with(", 10 02 30 32 31 35 03 05"));
  EXPECT_TRUE(lines[1].ends_with(", -"));
  EXPECT_TRUE(lines[2].ends_with(", 06"));
}

TEST_F(TraceTest, Model6NamesTheShortDispenseFrameAndItsReplyAsDispense) {
  ModelType.store(6);
  const uint8_t short_frame[] = {0x02, 0x31, 0x35, 0x30, 0x03, 0x37};
  const std::string dispense = trace_.GetCommandName('1', true, nullptr, 0);
  EXPECT_EQ(trace_.GetCommandName('x', true, short_frame, sizeof(short_frame)), dispense);
  // The reply carries no frame to recognise, so its name depends on the short frame named just
  // before. That link serves one reply: the same question asked again gives Unknown.
  EXPECT_EQ(trace_.GetCommandName('x', false, nullptr, 0), dispense);
  EXPECT_EQ(trace_.GetCommandName('x', false, nullptr, 0), "Unknown");
  EXPECT_EQ(trace_.GetCommandName('6', true, nullptr, 0),
            platform::Sjis(u8"非動作系:累計カウンタクリア") + "    ");
}

TEST_F(TraceTest, HoldsFiveLinesWhileTheFileCannotBeOpenedAndDropsTheRest) {
  // A regular file where the directory should be: nothing below it can be opened, even as root.
  const fs::path blocked = dir_ / "blocked";
  platform::AppendToFile(blocked.string(), "x");
  trace_.SetDirectory((blocked / "logs").string());
  const uint8_t frame[] = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};
  // Six identical frames are offered, each counting as its own line, unlike a run of EOTs. Five
  // are held and the sixth, from second 5, is dropped.
  for (int i = 0; i < 6; ++i) trace_.WriteTrace(At(i), 'S', true, frame, sizeof(frame), 0);
  EXPECT_EQ(trace_.PendingCount(), 5);
  trace_.SetDirectory(dir_.string());
  // The next write that can open the file puts the held lines out first, in order, then its own:
  // seconds 0 to 4, then 9.
  trace_.WriteTrace(At(9), 'S', true, frame, sizeof(frame), 0);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(lines[0].starts_with("20240131,10:20:00.000"));
  EXPECT_TRUE(lines[4].starts_with("20240131,10:20:04.000"));
  EXPECT_TRUE(lines[5].starts_with("20240131,10:20:09.000"));
  EXPECT_EQ(trace_.PendingCount(), 0);
}

TEST_F(TraceTest, WritesNothingWhileOffOrWithoutADirectory) {
  const uint8_t frame[] = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};
  trace_.SetOn(false);
  trace_.WriteTrace(At(1), 'S', true, frame, sizeof(frame), 0);
  trace_.SetOn(true);
  trace_.SetDirectory("");
  trace_.WriteTrace(At(2), 'S', true, frame, sizeof(frame), 0);
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(fs::is_empty(dir_));
  // Lines refused for lack of a directory are not held for later either, unlike those whose file
  // cannot be opened.
  EXPECT_EQ(trace_.PendingCount(), 0);
}

TEST_F(TraceTest, ALineGoesToTheFileOfItsOwnDate) {
  // The date comes from the time passed in, so a later date written first does not draw the
  // earlier line into its file.
  trace_.WriteLine(platform::LocalTime{2024, 2, 1, 0, 0, 0, 1, 4}, "after midnight");
  trace_.WriteLine(platform::LocalTime{2023, 12, 31, 23, 59, 59, 999, 0}, "before");
  EXPECT_TRUE(fs::exists(dir_ / "T240201.log"));
  EXPECT_TRUE(fs::exists(dir_ / "T231231.log"));
}

}  // namespace
