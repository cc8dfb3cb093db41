// The operation log of models 5 and 6: the header read once, the information and data reads,
// the binary M file with its trailer in the machine's byte order, and [LOGINFO].

#include "machine-link/commands/read/log_read.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/machine-log/tests/collector_bench.h"

namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint8_t> Header(uint8_t first) {
  std::vector<uint8_t> h = Bytes(16, 0x40);
  h[0] = first;
  return h;
}

// The file as the collector must write it: header (byte 13 set to 1), length field, information
// bytes, zeros, data.
std::string BinaryFile(const std::vector<uint8_t>& header, bool msb_first,
                       const std::vector<uint8_t>& info, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(header.begin(), header.end());
  out[13] = 0x01;
  const uint32_t v = static_cast<uint32_t>(28 + data.size() - 20);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (msb_first ? 24 - 8 * i : 8 * i)));
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), data.begin(), data.end());
  return Str(out);
}

class BinaryLogTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    bench_ = std::make_unique<CollectorBench>(GetParam());
    bench_->cash->SetLog(10, Header(0x00));
    bench_->cash->SetOperationLogInfo({0x01, 0x02, 0xA3, 0xFF});
  }
  CollectorBench& b() { return *bench_; }
  // A first run that marks the position `at`.
  void MarkAt(size_t at) {
    b().cash->AppendOperationLog(Bytes(at, 0xE0));
    ASSERT_GT(b().Run(), 0);
    b().Reads();
  }

  std::unique_ptr<CollectorBench> bench_;
};

TEST_P(BinaryLogTest, TheFirstRunReadsTheHeaderAndMarksThePosition) {
  b().cash->AppendOperationLog(Bytes(100, 0));
  EXPECT_EQ(b().Run(), 2);
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"=:100000", "}:00"}));
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "00000064");
  EXPECT_EQ(b().Ini("LOGINFO", "DATE"), "0102a3ff");
  EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");
  EXPECT_TRUE(platform::ListDirectory(b().dir, "M*").empty());
  // The header is read once in the object's life.
  b().cash->AppendOperationLog(Bytes(1, 0));
  b().Run();
  EXPECT_EQ(b().Reads().front(), "}:00");
}

TEST_P(BinaryLogTest, MaintenanceRunsStillCollectTheOperationLog) {
  CollectorBench maintenance(GetParam(), true);
  EXPECT_EQ(maintenance.log->StartLogCollect(), 11);
}

// Both byte orders, with the machine's pointer moving while the run goes on.
TEST_P(BinaryLogTest, DataGoesToTodaysFileWithItsTrailer) {
  for (const uint8_t first : {0x00, 0x5A}) {
    SCOPED_TRACE(static_cast<int>(first));
    SetUp();
    b().cash->SetLog(10, Header(first));
    MarkAt(100);
    const std::vector<uint8_t> data = Bytes(120, 0x10);
    b().cash->AppendOperationLog(std::vector<uint8_t>(data.begin(), data.begin() + 100));
    b().log->StartLogCollect();
    b().Step();  // information: 100 behind 200
    b().Step();  // 64 bytes
    EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "0");
    EXPECT_EQ(b().Ini("LOGINFO", "QN"), "000000a4");
    b().cash->AppendOperationLog(std::vector<uint8_t>(data.begin() + 100, data.end()));
    b().Step();  // information: 164 behind 220
    b().Step();  // 56 bytes reach the pointer
    EXPECT_EQ(b().log->Step(), 0);
    EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:0100000064", "}:00",
                                                     "}:01000000:4"}));
    EXPECT_EQ(b().File("M240131.log"),
              BinaryFile(Header(first), first != 0, {0x01, 0x02, 0xA3, 0xFF}, data));
    EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");
    EXPECT_EQ(b().Ini("LOGINFO", "QN"), "000000dc");
  }
}

TEST_P(BinaryLogTest, AWrappingPointerIsFollowedToTheLogsStart) {
  b().cash->SetOperationLogCapacity(256);
  MarkAt(200);
  const std::vector<uint8_t> data = Bytes(100, 0x33);
  b().cash->AppendOperationLog(data);  // 56 bytes to the end, 44 from the start
  EXPECT_EQ(b().Run(), 4);
  EXPECT_EQ(b().Reads(),
            (std::vector<std::string>{"}:00", "}:01000000<8", "}:00", "}:0100000000"}));
  EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, data));
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "0000002c");
}

TEST_P(BinaryLogTest, RepliesLongerThanARecordAreFailedReads) {
  struct Case {
    size_t chunk;
    bool taken;
  };
  for (const Case c : {Case{64, true}, Case{65, false}, Case{126, false}}) {
    SCOPED_TRACE(c.chunk);
    SetUp();
    MarkAt(10);
    b().cash->SetOperationLogChunk(c.chunk);
    b().cash->AppendOperationLog(Bytes(200, 0));
    b().log->StartLogCollect();
    b().Step();
    b().Step();
    EXPECT_EQ(b().log->Step(), 11);
    EXPECT_EQ(b().Ini("LOGINFO", "QN"), c.taken ? "0000004a" : "0000000a");
    EXPECT_EQ(platform::FileSize(b().Path("M240131.log")), c.taken ? 28 + 64 : -1);
  }
}

TEST_P(BinaryLogTest, AFailedReadGoesBackToTheInformationRead) {
  MarkAt(10);
  const std::vector<uint8_t> data = Bytes(80, 0x70);
  b().cash->AppendOperationLog(data);
  b().log->StartLogCollect();
  b().Step();
  ASSERT_EQ(b().log->Step(), 12);
  b().machine.SetReply('}', sim::Reply::Byte(sim::kNak));
  b().Step();
  EXPECT_EQ(b().log->Step(), 11);
  b().machine.ClearReply('}');
  for (int i = 0; i < 10 && b().log->Step() != 0; ++i) b().Step();
  EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, data));
}

TEST_P(BinaryLogTest, AnInterruptedRunGoesOnInItsOwnFileOnALaterDay) {
  MarkAt(10);
  const std::vector<uint8_t> data = Bytes(100, 0x01);
  b().cash->AppendOperationLog(data);
  b().log->StartLogCollect();
  b().Step();
  b().Step();  // 64 bytes into M240131.log
  ASSERT_EQ(b().Ini("LOGINFO", "SYNC"), "0");
  b().clock.Advance(24 * 3600 * 1000);
  // Newer files that are not this log's: a text M file and a foreign name.
  ASSERT_TRUE(platform::AppendToFile(b().Path("M240201.log"), "20240201,00:00,QN,B001\r\n"));
  ASSERT_TRUE(platform::AppendToFile(b().Path("Mnotes.log"), "notes"));
  for (int i = 0; i < 10 && b().log->Step() != 0; ++i) b().Step();
  EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, data));
  EXPECT_EQ(b().File("M240201.log"), "20240201,00:00,QN,B001\r\n");
  EXPECT_EQ(b().File("Mnotes.log"), "notes");
}

TEST_P(BinaryLogTest, WithNoFileToContinueThePositionIsMarkedAgain) {
  MarkAt(10);
  b().cash->AppendOperationLog(Bytes(100, 0x01));
  b().log->StartLogCollect();
  b().Step();
  b().Step();
  ASSERT_EQ(b().Ini("LOGINFO", "SYNC"), "0");
  ASSERT_TRUE(platform::RemoveFile(b().Path("M240131.log")));
  b().Step();  // information
  b().Step();  // no file to continue: logdat.ini goes
  EXPECT_EQ(b().File("logdat.ini"), "<missing>");
  EXPECT_EQ(b().log->Step(), 11);
  b().Step();
  EXPECT_EQ(b().log->Step(), 0);
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "0000006e");
  EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");
}

// A run that cannot open its file ends after one data read, instead of asking for the same
// data every cycle; the next run tries again.
TEST_P(BinaryLogTest, TodaysTextMFileIsNeverAppendedTo) {
  MarkAt(10);
  ASSERT_TRUE(platform::AppendToFile(b().Path("M240131.log"), "20240131,09:00,QN,B001\r\n"));
  const std::vector<uint8_t> data = Bytes(20, 0x01);
  b().cash->AppendOperationLog(data);
  EXPECT_GT(b().Run(50), 0) << "the run ends";
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:010000000:"}));
  EXPECT_EQ(b().File("M240131.log"), "20240131,09:00,QN,B001\r\n");
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "0000000a") << "the position waits for a file it may write";

  b().clock.Advance(24 * 3600 * 1000);
  EXPECT_GT(b().Run(), 0);
  EXPECT_EQ(b().File("M240201.log"), BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, data));
}

// A data read that brings nothing ends the run: a position the machine's log no longer
// reaches (its pointer is behind it, as after the machine's log started again) is read again
// from the log's start, which loses nothing the machine still holds; any other empty answer
// leaves the position for the next run.
TEST_P(BinaryLogTest, AnEmptyDataReadNeverLoops) {
  MarkAt(100);
  b().SetIni("LOGINFO", "QN", "000000c8");
  EXPECT_GT(b().Run(50), 0) << "a stored position past the machine's pointer";
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:01000000<8", "}:00",
                                                   "}:0100000000", "}:00", "}:0100000040"}));
  EXPECT_EQ(b().File("M240131.log"),
            BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, Bytes(100, 0xE0)));
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "00000064");
  EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");

  b().cash->AppendOperationLog(Bytes(20, 0x01));
  b().cash->SetOperationLogChunk(0);
  EXPECT_GT(b().Run(50), 0) << "the machine answers without data";
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:0100000064"}));
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "00000064");
  b().cash->SetOperationLogChunk(64);
  EXPECT_GT(b().Run(), 0);
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "00000078");
}

// The step taken by hand, so that "logdat.ini" can be made unwritable between the data read and
// the position's save.
TEST_P(BinaryLogTest, APositionThatCannotBeSavedTakesItsBytesBackOut) {
  MarkAt(10);
  const std::vector<uint8_t> data = Bytes(100, 0x90);
  b().cash->AppendOperationLog(data);
  b().log->StartLogCollect();
  b().Step();
  b().Step();  // 64 bytes into a new file
  b().Step();
  ASSERT_EQ(b().log->Step(), 12);
  const std::string before = b().File("M240131.log");
  ASSERT_EQ(before.size(), 28u + 64u);

  b().log->GetLogReadAddress();
  CLogRead read;
  read.SetKind(1);
  read.SetParameter(b().log->GetLogPointer());
  ASSERT_TRUE(b().exec.ExecLogRead(read));
  const std::string ini = b().Path("logdat.ini");
  ASSERT_TRUE(platform::MoveReplacing(ini, ini + ".kept"));
  ASSERT_TRUE(platform::MakeDirectories(ini));
  ASSERT_TRUE(b().log->SetLogReadData(
      0, std::string_view(reinterpret_cast<const char*>(read.reply), 2 + ReplyData(read).size())));
  EXPECT_EQ(b().log->ProcMachineLogStep(), 12);
  EXPECT_EQ(b().File("M240131.log"), before) << "the bytes and the trailer are taken back";

  std::filesystem::remove(ini);
  ASSERT_TRUE(platform::MoveReplacing(ini + ".kept", ini));
  for (int i = 0; i < 10 && b().log->Step() != 0; ++i) b().Step();
  EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, data));
}

INSTANTIATE_TEST_SUITE_P(Models, BinaryLogTest, ::testing::Values(5, 6));

}  // namespace
