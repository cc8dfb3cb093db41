// The operation log of models 5 and 6: the header read once, the information and data reads,
// the binary M file with its trailer in the machine's byte order, and [LOGINFO].

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "machine-link/commands/read/log_read.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/machine-log/tests/collector_bench.h"
#include "tools/machine-simulator/reply_layouts.h"

namespace {

constexpr uint64_t kMinute = 60 * 1000;

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

std::string Str(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Entries at a name that are no regular file, as another program may leave them.
bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the name stays
  return bound;
}

// The null device's numbers: nothing happens should it be opened.
bool MakeDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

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

// The operation log's writes, refused on demand: a full disk, or a "logdat.ini" the service may
// not replace, which root cannot be given by the file system.
class RefusingFiles final : public OperationLogFiles {
 public:
  // Refuses the binary M file's writes at the offsets it says yes to.
  std::function<bool(int64_t offset)> refuse_binary;
  bool refuse_ini = false;

  bool WriteAt(platform::File& file, int64_t offset, std::string_view bytes) override {
    if (refuse_binary && refuse_binary(offset)) return false;
    return OperationLogFiles::WriteAt(file, offset, bytes);
  }
  bool WriteIni(const std::string& path, std::string_view section,
                const std::vector<std::pair<std::string, std::string>>& values) override {
    return !refuse_ini && OperationLogFiles::WriteIni(path, section, values);
  }
  bool RemoveIni(const std::string& path) override {
    return !refuse_ini && OperationLogFiles::RemoveIni(path);
  }
  void Allow() {
    refuse_binary = nullptr;
    refuse_ini = false;
  }
};

// The information bytes that the fixture's machine answers.
std::vector<uint8_t> Info() { return {0x01, 0x02, 0xA3, 0xFF}; }

class BinaryLogTest : public ::testing::TestWithParam<int> {
 protected:
  // Also called by a table's rows, each for a fresh bench. The bench sets the process's model
  // for its life and puts model 0 back when it goes, so the old one goes first.
  void SetUp() override {
    bench_.reset();
    bench_ = std::make_unique<CollectorBench>(GetParam());
    ASSERT_EQ(MachineProfile::Current().Model(), GetParam()) << "the row runs on its model";
    bench_->cash->SetLog(10, Header(0x00));
    bench_->cash->SetOperationLogInfo({0x01, 0x02, 0xA3, 0xFF});
    files_.Allow();
    bench_->log->SetFiles(files_);
    reports_.clear();
    bench_->log->SetFailureReport([this](const std::string& text) { reports_.push_back(text); });
  }
  CollectorBench& b() { return *bench_; }
  // A first run that marks the position `at`.
  void MarkAt(size_t at) {
    b().cash->AppendOperationLog(Bytes(at, 0xE0));
    ASSERT_GT(b().Run(), 0);
    b().Reads();
  }
  // A run stopped after its first block: 64 bytes of `data` in M240131.log, SYNC "0".
  void InterruptRun(const std::vector<uint8_t>& data) {
    MarkAt(10);
    b().cash->AppendOperationLog(data);
    b().log->StartLogCollect();
    b().Step();  // information
    b().Step();  // 64 bytes into M240131.log
    ASSERT_EQ(b().Ini("LOGINFO", "SYNC"), "0");
  }

  // An interrupted run, a day later, with `plant` making a newer entry `entry` beside its file:
  // the run goes on in its own file, and the entry stays as it was.
  void ExpectRunGoesOnBesideANewerEntry(const std::string& entry,
                                        const std::function<bool(const std::string& path)>& plant) {
    const std::vector<uint8_t> data = Bytes(100, 0x01);
    InterruptRun(data);
    b().clock.Advance(24 * 3600 * 1000);
    const std::string path = b().Path(entry);
    ASSERT_TRUE(plant(path)) << std::strerror(errno);
    const std::filesystem::file_type type = std::filesystem::symlink_status(path).type();
    // Only a regular file is read here: a FIFO's reader would wait for a writer.
    const auto content = [&] {
      return std::filesystem::is_regular_file(path) ? b().File(entry) : std::string();
    };
    const std::string before = content();
    for (int i = 0; i < 10 && b().log->Step() != 0; ++i) b().Step();
    EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, Info(), data));
    EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
    EXPECT_EQ(content(), before);
  }

  // A run that meets a file it cannot open or write ends at once, leaves "logdat.ini" and the
  // M file as they were, tells the failure and keeps the next run back; a run a minute later,
  // with the files writable again, leaves `m_file_after`.
  void ExpectEndsKeepingEverything(const std::string& m_file_after) {
    const std::string ini = b().File("logdat.ini");
    const std::string m_file = b().File("M240131.log");
    const int steps = b().Run(50);
    EXPECT_GT(steps, 0) << "the run ends";
    EXPECT_LE(steps, 2) << "at the step that met the file";
    EXPECT_EQ(b().File("logdat.ini"), ini);
    EXPECT_EQ(b().File("M240131.log"), m_file);
    EXPECT_EQ(reports_.size(), 1u) << "the failure is told";
    EXPECT_EQ(b().log->StartLogCollect(), 0) << "no run within the minute";
    files_.Allow();
    b().clock.Advance(kMinute);
    EXPECT_GT(b().Run(), 0);
    EXPECT_EQ(b().File("M240131.log"), m_file_after);
  }

  std::unique_ptr<CollectorBench> bench_;
  RefusingFiles files_;
  // What the collector told of its failures.
  std::vector<std::string> reports_;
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

// An interrupted run goes on in the file it was writing, also on a later day with a newer entry
// that is not its log: a text M file, a foreign name, or an M-file name that leads to no
// regular file at all, which the collector never makes. The entry is left as it was.
TEST_P(BinaryLogTest, AnInterruptedRunGoesOnInItsOwnFileOnALaterDay) {
  struct Case {
    const char* name;
    const char* entry;
    std::function<bool(const std::string& path)> plant;
  };
  const Case cases[] = {
      {"a text M file", "M240201.log",
       [](const std::string& path) {
         return platform::AppendToFile(path, "20240201,00:00,QN,B001\r\n");
       }},
      {"a foreign name", "Mnotes.log",
       [](const std::string& path) { return platform::AppendToFile(path, "notes"); }},
      {"a FIFO", "M240201.log", MakeFifo},
      {"a socket", "M240201.log", MakeSocket},
      {"a directory", "M240201.log",
       [](const std::string& path) { return platform::MakeDirectories(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ExpectRunGoesOnBesideANewerEntry(c.entry, c.plant);
  }
}

// The same with a device at the newer M-file name, where the system lets a test make one.
TEST_P(BinaryLogTest, AnInterruptedRunGoesOnInItsOwnFileBesideADevice) {
  const std::string probe = b().Path("probe");
  if (!MakeDevice(probe)) GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  ASSERT_TRUE(platform::RemoveFile(probe));
  ExpectRunGoesOnBesideANewerEntry("M240201.log", MakeDevice);
}

// The interrupted run's file is gone, or what is at its name is no regular file and so cannot
// be it.
TEST_P(BinaryLogTest, WithNoFileToContinueThePositionIsMarkedAgain) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> replace;
  };
  const Case cases[] = {
      {"removed", [](const std::string&) { return true; }},
      {"a FIFO at its name", MakeFifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    InterruptRun(Bytes(100, 0x01));
    ASSERT_TRUE(platform::RemoveFile(b().Path("M240131.log")));
    ASSERT_TRUE(c.replace(b().Path("M240131.log")));
    b().Step();  // information
    b().Step();  // no file to continue: logdat.ini goes
    EXPECT_EQ(b().File("logdat.ini"), "<missing>");
    EXPECT_EQ(b().log->Step(), 11);
    b().Step();
    EXPECT_EQ(b().log->Step(), 0);
    EXPECT_EQ(b().Ini("LOGINFO", "QN"), "0000006e");
    EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");
  }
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
  const std::vector<uint8_t> data = Bytes(100, 0x90);
  InterruptRun(data);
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
  EXPECT_EQ(b().log->ProcMachineLogStep(), 0) << "the run ends";
  EXPECT_EQ(b().File("M240131.log"), before) << "the bytes and the trailer are taken back";

  std::filesystem::remove(ini);
  ASSERT_TRUE(platform::MoveReplacing(ini + ".kept", ini));
  b().clock.Advance(kMinute);
  EXPECT_GT(b().Run(), 0);
  EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, {0x01, 0x02, 0xA3, 0xFF}, data));
}

// An interrupted run's file that is there but may not be opened is no missing file: the run
// ends with "logdat.ini" kept, and a later run goes on in the file once it can be opened. (A
// link at its name, which the service never follows, stands for a file of another owner,
// read-only or immutable, which root would open.)
TEST_P(BinaryLogTest, AnMFileThatCannotBeOpenedIsContinuedLater) {
  const std::vector<uint8_t> data = Bytes(100, 0x01);
  InterruptRun(data);
  const std::string ini = b().File("logdat.ini");
  const std::string path = b().Path("M240131.log");
  const std::string kept = b().Path("M240131.kept");
  ASSERT_TRUE(platform::MoveReplacing(path, kept));
  std::filesystem::create_symlink(kept, path);

  b().Step();  // information
  b().Step();  // the data read, and the file that cannot be opened
  EXPECT_EQ(b().log->Step(), 0) << "the run ends";
  EXPECT_EQ(b().File("logdat.ini"), ini) << "the position and the mark are kept";
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:010000000:", "}:00",
                                                   "}:010000004:"}));

  std::filesystem::remove(path);
  ASSERT_TRUE(platform::MoveReplacing(kept, path));
  b().clock.Advance(kMinute);
  EXPECT_GT(b().Run(), 0);
  EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, Info(), data))
      << "nothing of the run is lost";
}

// "logdat.ini" can be read but not written: every path that would move the position (or, with
// no file to continue, delete it to mark the position again) ends the run instead of asking the
// same read again.
TEST_P(BinaryLogTest, APositionThatCannotBeSavedEndsTheRun) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string m_file_after;
  };
  const std::vector<uint8_t> info = Info();
  const std::vector<uint8_t> wrapped = Bytes(100, 0x33);
  const Case cases[] = {
      {"the first run's marking of the position", [] {}, "<missing>"},
      {"the machine's pointer behind the position",
       [this] {
         MarkAt(100);
         b().SetIni("LOGINFO", "QN", "000000c8");
       },
       BinaryFile(Header(0), false, info, Bytes(100, 0xE0))},
      {"an empty read at the log's end that wraps to its start",
       [this, &wrapped] {
         b().cash->SetOperationLogCapacity(256);
         MarkAt(200);
         b().cash->AppendOperationLog(wrapped);
         b().SetIni("LOGINFO", "QN", "00000100");
       },
       // What the machine holds from its log's start: the 44 bytes written after the wrap.
       BinaryFile(Header(0), false, info, {wrapped.begin() + 56, wrapped.end()})},
      {"no file to continue",
       [this] {
         MarkAt(10);
         b().cash->AppendOperationLog(Bytes(20, 0x01));
         b().SetIni("LOGINFO", "SYNC", "0");
       },
       "<missing>"},
      {"data whose position cannot be saved",
       [this] {
         MarkAt(10);
         b().cash->AppendOperationLog(Bytes(20, 0x01));
       },
       BinaryFile(Header(0), false, info, Bytes(20, 0x01))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange();
    files_.refuse_ini = true;
    ExpectEndsKeepingEverything(c.m_file_after);
  }
}

// A full disk: the header of a new file, the data or the trailer cannot be written. The file is
// put back as it was, the position stays, and the run ends.
TEST_P(BinaryLogTest, AnMFileThatCannotBeWrittenEndsTheRun) {
  struct Case {
    const char* name;
    bool earlier_run;  // today's file was begun by an earlier, complete run
    std::function<bool(int64_t)> refuse;
  };
  const Case cases[] = {
      {"the header of a new file", false, [](int64_t offset) { return offset == 0; }},
      {"the data of a new file", false, [](int64_t offset) { return offset >= 28; }},
      {"the trailer of a new file", false, [](int64_t offset) { return offset == 16; }},
      {"the data appended to today's file", true, [](int64_t offset) { return offset >= 28; }},
      {"the trailer of today's file", true, [](int64_t offset) { return offset == 16; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MarkAt(10);
    std::vector<uint8_t> data = Bytes(20, 0x01);
    if (c.earlier_run) {
      b().cash->AppendOperationLog(data);
      ASSERT_GT(b().Run(), 0);
      ASSERT_EQ(platform::FileSize(b().Path("M240131.log")), 28 + 20);
    }
    const std::vector<uint8_t> more = Bytes(30, 0x40);
    b().cash->AppendOperationLog(more);
    if (!c.earlier_run) data.clear();
    data.insert(data.end(), more.begin(), more.end());
    files_.refuse_binary = c.refuse;
    ExpectEndsKeepingEverything(BinaryFile(Header(0), false, Info(), data));
  }
}

// A run that ended on a file it could not open or write is not tried again for a minute, however
// often the monitor starts one; then a retry is due, and it ends the same way until the file
// can be had. A retry that has run is due no more. The failure is told once, and again only
// after data was recorded since.
TEST_P(BinaryLogTest, AFailedFileIsTriedAgainAtMostOnceAMinute) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::function<void()> mend;
  };
  const Case cases[] = {
      {"today's M file is not a binary log",
       [this] {
         platform::RemoveFile(b().Path("M240131.log"));  // the binary log of an earlier run
         ASSERT_TRUE(platform::AppendToFile(b().Path("M240131.log"), "20240131,09:00,QN,B001\r\n"));
       },
       [this] { ASSERT_TRUE(platform::RemoveFile(b().Path("M240131.log"))); }},
      {"the M file cannot be written",
       [this] { files_.refuse_binary = [](int64_t) { return true; }; },
       [this] { files_.Allow(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MarkAt(10);
    b().cash->AppendOperationLog(Bytes(20, 0x01));
    c.fail();
    ASSERT_GT(b().Run(50), 0);
    b().Reads();
    for (const uint64_t later : {uint64_t{0}, uint64_t{1000}, kMinute - 1001}) {
      b().clock.Advance(later);
      EXPECT_FALSE(b().log->RetryDue());
      EXPECT_EQ(b().log->StartLogCollect(), 0);
      b().Step();
    }
    EXPECT_EQ(b().Reads(), std::vector<std::string>{});
    b().clock.Advance(1);
    EXPECT_TRUE(b().log->RetryDue());
    EXPECT_GT(b().Run(50), 0);
    EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:010000000:"}));
    EXPECT_FALSE(b().log->RetryDue());
    EXPECT_EQ(b().log->StartLogCollect(), 0);
    ASSERT_EQ(reports_.size(), 1u) << "told once, not once per try";
    EXPECT_NE(reports_[0].find("M240131.log"), std::string::npos) << reports_[0];

    c.mend();
    b().clock.Advance(kMinute);
    EXPECT_TRUE(b().log->RetryDue());
    EXPECT_GT(b().Run(), 0);
    EXPECT_EQ(b().File("M240131.log"), BinaryFile(Header(0), false, Info(), Bytes(20, 0x01)));
    EXPECT_FALSE(b().log->RetryDue()) << "else the monitor would start a run every cycle";

    b().cash->AppendOperationLog(Bytes(5, 0x60));
    c.fail();
    EXPECT_GT(b().Run(50), 0);
    ASSERT_EQ(reports_.size(), 2u) << "told again: data was recorded since";
    EXPECT_EQ(reports_[1], reports_[0]);
  }
}

// The service closed and opened again (here in the same folder, on the same model) begins
// without the wait of a failure before the close, and tells the failure again.
TEST_P(BinaryLogTest, AnOpenStartsWithoutTheWaitOfAFailedFile) {
  MarkAt(10);
  b().cash->AppendOperationLog(Bytes(20, 0x01));
  files_.refuse_binary = [](int64_t) { return true; };
  ASSERT_GT(b().Run(50), 0);
  ASSERT_EQ(b().log->StartLogCollect(), 0);
  b().Reads();

  b().log->Configure(b().dir + "/", 1, 0, MachineProfile::Of(GetParam()));
  EXPECT_FALSE(b().log->RetryDue()) << "nothing ended on a failed file since the open";
  EXPECT_GT(b().Run(50), 0);
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:010000000:"}));
  EXPECT_EQ(reports_.size(), 2u);
}

// A machine that answers a read at the log's start with nothing and the wrap flag: the position
// is already where the wrap would put it, so the run ends there instead of reading for ever.
TEST_P(BinaryLogTest, AnEmptyWrappingReadAtTheLogsStartEndsTheRun) {
  MarkAt(100);
  b().SetIni("LOGINFO", "QN", "00000000");
  b().machine.SetHandler('}', [](const sim::Request& r) {
    if (r.data == "00") {
      return sim::Reply::Data("00" + sim::NibbleChars(0x0102A3FF, 8) + sim::NibbleChars(100, 8));
    }
    return sim::Reply::Data("01");
  });
  EXPECT_GT(b().Run(50), 0);
  EXPECT_EQ(b().Reads(), (std::vector<std::string>{"}:00", "}:0100000000"}));
  EXPECT_EQ(b().Ini("LOGINFO", "QN"), "00000000");
  EXPECT_EQ(b().Ini("LOGINFO", "SYNC"), "1");
  EXPECT_EQ(b().File("M240131.log"), "<missing>");
}

INSTANTIATE_TEST_SUITE_P(Models, BinaryLogTest, ::testing::Values(5, 6));

}  // namespace
