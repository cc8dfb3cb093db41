// The collector on models 0 to 4 against the simulator's memory: event rings into the M file,
// history areas and error rings in a maintenance run, the read positions in "logdat.ini".

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <tuple>
#include <regex>

#include "machine-link/machine-log/tests/collector_bench.h"

namespace {

using sim::MemoryImage;

// A memory address as the read sends it: four nibble characters.
std::string Addr(int address) {
  std::string s = "4:";
  for (int shift = 12; shift >= 0; shift -= 4) s += static_cast<char>(0x30 + ((address >> shift) & 0xF));
  return s;
}

std::string Line(const std::string& text) { return "20240131,12:05," + text + "\r\n"; }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void SetMtime(const std::string& path, int year, int month, int day, int hour) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_isdst = -1;
  const timespec times[2] = {{::mktime(&parts), 0}, {::mktime(&parts), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void MakeFile(CollectorBench& b, const std::string& name, size_t size, int year, int month,
              int day, int hour) {
  ASSERT_TRUE(platform::ReplaceFileAtomically(b.Path(name), std::string(size, 'x')));
  SetMtime(b.Path(name), year, month, day, hour);
}

TEST(CollectorEventRings, TheFirstRunMarksThePositionsAndWritesNoLine) {
  CollectorBench b(0);
  b.Memory([](MemoryImage& m) {
    m.SetRingWritePointer(MemoryImage::kBillEventRing, 300);
    m.SetRingWritePointer(MemoryImage::kCoinEventRing, 42);
  });
  EXPECT_EQ(b.log->StartLogCollect(), 11);
  EXPECT_EQ(b.Run(), 4);
  EXPECT_EQ(b.Reads(), (std::vector<std::string>{Addr(0x730B), Addr(0x730E + 300), Addr(0x2288),
                                                 Addr(0x228B + 42)}));
  EXPECT_EQ(b.Ini("LOGPTR", "VEK"), "300");
  EXPECT_EQ(b.Ini("LOGPTR", "QN"), "42");
  EXPECT_EQ(b.File("M240131.log"), "<missing>");
}

// Records after the marked positions: a 17-byte bill record whose first 10 bytes end one block
// is written with the next block, and the positions survive a restart.
TEST(CollectorEventRings, RecordsSplitAcrossBlocksGoWithTheBlockThatCompletesThem) {
  CollectorBench b(0);
  b.Memory([](MemoryImage& m) {
    m.SetRingWritePointer(MemoryImage::kBillEventRing, 300);
    m.SetRingWritePointer(MemoryImage::kCoinEventRing, 42);
  });
  ASSERT_EQ(b.Run(), 4);
  b.Restart();
  // 22 bytes of records, then D0 (18 bytes) from the block's 23rd byte, then B9 (11 bytes).
  const std::vector<uint8_t> first = Join({CollectorBench::Record(0xE5, 5),
                                           CollectorBench::Record(0xC1, 8, 0x40),
                                           CollectorBench::Record(0xE3, 2, 0x80),
                                           CollectorBench::Record(0xAE, 1, 0x90), {0x00}, {0x01}});
  ASSERT_EQ(first.size(), 22u);
  const std::vector<uint8_t> second =
      Join({CollectorBench::Record(0xD0, 17, 0x10), CollectorBench::Record(0xB9, 10, 0xA0)});
  const std::vector<uint8_t> coin = CollectorBench::Record(0xC9, 20, 0x30);
  b.Memory([&](MemoryImage& m) {
    m.AppendToRing(MemoryImage::kBillEventRing, Join({first, second}));
    m.AppendToRing(MemoryImage::kCoinEventRing, coin);
  });
  b.Reads();
  EXPECT_EQ(b.Run(), 5);
  EXPECT_EQ(b.Reads(), (std::vector<std::string>{Addr(0x730B), Addr(0x730E + 300),
                                                 Addr(0x730E + 332), Addr(0x2288),
                                                 Addr(0x228B + 42)}));
  EXPECT_EQ(b.File("M240131.log"), Line("VEK," + CollectorBench::Hex(first)) +
                                       Line("VEK," + CollectorBench::Hex(second)) +
                                       Line("QN," + CollectorBench::Hex(coin)));
  EXPECT_EQ(b.Ini("LOGPTR", "VEK"), "351");
  EXPECT_EQ(b.Ini("LOGPTR", "QN"), "63");
  // Nothing new: a run reads the headers and the two positions and writes nothing more.
  const std::string written = b.File("M240131.log");
  b.Restart();
  EXPECT_EQ(b.Run(), 4);
  EXPECT_EQ(b.File("M240131.log"), written);
}

TEST(CollectorEventRings, RecordsAtTheRingsEnd) {
  struct Case {
    const char* name;
    uint16_t mark;
    std::vector<std::vector<uint8_t>> records;
    std::string want;
    std::string want_pointer;
  };
  const std::vector<uint8_t> e5 = CollectorBench::Record(0xE5, 5);
  const std::vector<uint8_t> ae = CollectorBench::Record(0xAE, 1, 0x77);
  const std::vector<uint8_t> d0 = CollectorBench::Record(0xD0, 17, 0x20);
  const Case cases[] = {
      {"a record ends exactly at the end", 8254 - 6, {e5, ae},
       Line("VEK," + CollectorBench::Hex(e5)) + Line("VEK," + CollectorBench::Hex(ae)), "2"},
      {"a record runs over the end into the start", 8250, {d0},
       Line("VEK," + CollectorBench::Hex(d0)), "14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorBench b(2);
    b.Memory([&](MemoryImage& m) { m.SetRingWritePointer(MemoryImage::kBillEventRing, c.mark); });
    ASSERT_EQ(b.Run(), 4);
    b.Memory([&](MemoryImage& m) {
      for (const auto& r : c.records) m.AppendToRing(MemoryImage::kBillEventRing, r);
    });
    EXPECT_GT(b.Run(), 0);
    EXPECT_EQ(b.File("M240131.log"), c.want);
    EXPECT_EQ(b.Ini("LOGPTR", "VEK"), c.want_pointer);
  }
}

TEST(CollectorEventRings, CorruptPointersAndMisreadRecordsNeverLeaveTheWrittenPart) {
  CollectorBench b(0);
  // A header past the ring and a stored position past it: both count as the ring's start.
  b.SetIni("LOGPTR", "VEK", "9000");
  b.Memory([](MemoryImage& m) {
    m.SetRingWritePointer(MemoryImage::kBillEventRing, 0x2050);
    m.SetRingWritePointer(MemoryImage::kCoinEventRing, 0);
  });
  EXPECT_EQ(b.Run(), 4);
  EXPECT_EQ(b.Ini("LOGPTR", "VEK"), "0");
  EXPECT_EQ(b.File("M240131.log"), "<missing>");
  // A type whose record would run past the write pointer ends at the pointer, instead of
  // stepping over it and reading the rest of the ring as records.
  b.Memory([](MemoryImage& m) {
    m.SetRingWritePointer(MemoryImage::kBillEventRing, 0);
    m.AppendToRing(MemoryImage::kBillEventRing, {0xC6, 0x01, 0x02});
    m.Write(0x730E + 3, std::vector<uint8_t>(64, 0xAE));
  });
  EXPECT_EQ(b.Run(), 4);
  EXPECT_EQ(b.File("M240131.log"), Line("VEK,C60102"));
  EXPECT_EQ(b.Ini("LOGPTR", "VEK"), "3");
}

TEST(CollectorEventRings, AFailedReadLeavesTheStepForTheNextCycle) {
  CollectorBench b(0);
  ASSERT_EQ(b.Run(), 4);
  const std::vector<uint8_t> records =
      Join({CollectorBench::Record(0xC6, 27), CollectorBench::Record(0xB3, 16, 0x50)});
  b.Memory([&](MemoryImage& m) { m.AppendToRing(MemoryImage::kBillEventRing, records); });
  b.log->StartLogCollect();
  b.Step();  // the header
  b.Step();  // the first block: C6 whole, B3 carried
  ASSERT_EQ(b.log->Step(), 12);
  b.machine.SetReply('4', sim::Reply::Byte(sim::kNak));
  b.Step();
  EXPECT_EQ(b.log->Step(), 12);
  b.machine.ClearReply('4');
  for (int i = 0; i < 10 && b.log->Step() != 0; ++i) b.Step();
  EXPECT_EQ(b.log->Step(), 0);
  EXPECT_EQ(b.File("M240131.log"),
            Line("VEK," + CollectorBench::Hex(CollectorBench::Record(0xC6, 27))) +
                Line("VEK," + CollectorBench::Hex(CollectorBench::Record(0xB3, 16, 0x50))));
}

// Records whose line cannot be written stay in the machine for a later run: the stored
// position moves only past what went into the M file, also when the line would have completed
// a record carried over from the block before.
TEST(CollectorEventRings, RecordsThatCannotBeWrittenWaitForALaterRun) {
  struct Case {
    const char* name;
    int model;
    uint16_t mark;
    std::vector<uint8_t> records;
    std::string want;
    std::string want_pointer;
  };
  const std::vector<uint8_t> e5 = CollectorBench::Record(0xE5, 5);
  // 28 bytes of C6 after E5 run over the first block's end.
  const std::vector<uint8_t> c6 = CollectorBench::Record(0xC6, 27);
  const std::vector<uint8_t> b3 = CollectorBench::Record(0xB3, 16, 0x50);
  const std::vector<uint8_t> d0 = CollectorBench::Record(0xD0, 17, 0x20);
  const Case cases[] = {
      {"records in two blocks", 0, 0, Join({e5, c6, b3}),
       Line("VEK," + CollectorBench::Hex(e5)) + Line("VEK," + CollectorBench::Hex(Join({c6, b3}))),
       "51"},
      {"a record carried over the ring's end", 2, 8250, d0,
       Line("VEK," + CollectorBench::Hex(d0)), "14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorBench b(c.model);
    b.Memory([&](MemoryImage& m) { m.SetRingWritePointer(MemoryImage::kBillEventRing, c.mark); });
    ASSERT_EQ(b.Run(), 4);
    b.Memory([&](MemoryImage& m) { m.AppendToRing(MemoryImage::kBillEventRing, c.records); });
    // A directory where the M file belongs: no line can be written.
    ASSERT_TRUE(platform::MakeDirectories(b.Path("M240131.log")));
    EXPECT_GT(b.Run(), 0) << "the run still ends";
    EXPECT_EQ(b.Ini("LOGPTR", "VEK"), std::to_string(c.mark));

    std::filesystem::remove(b.Path("M240131.log"));
    EXPECT_GT(b.Run(), 0);
    EXPECT_EQ(b.File("M240131.log"), c.want);
    EXPECT_EQ(b.Ini("LOGPTR", "VEK"), c.want_pointer);
  }
}

// --- maintenance runs ---

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

std::string HexLines(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 32) {
    const size_t n = std::min<size_t>(32, bytes.size() - at);
    out += platform::HexUpper(bytes.data() + at, n) + "\r\n";
  }
  return out;
}

TEST(CollectorMaintenance, HistoryAreasAndErrorRingsGoToTheirFiles) {
  CollectorBench b(0, true);
  const std::vector<uint8_t> pass = Bytes(84, 0x00);
  const std::vector<uint8_t> reject = Bytes(106, 0x80);
  const std::vector<uint8_t> coin_pass = Bytes(60, 0x20);
  const std::vector<uint8_t> bill_errors = Bytes(1080, 0x00);
  const std::vector<uint8_t> coin_errors = Bytes(1229, 0x10);
  b.Memory([&](MemoryImage& m) {
    m.Write(MemoryImage::kBillPassHistory.start, pass);
    m.Write(MemoryImage::kBillRejectHistory.start, reject);
    m.Write(MemoryImage::kCoinPassHistory.start, coin_pass);
    m.Write(0x6ED3, bill_errors);
    m.Write(0x1DBB, coin_errors);
    m.SetRingWritePointer(MemoryImage::kBillErrorRing, 60);
    m.SetRingWritePointer(MemoryImage::kCoinErrorRing, 5);
  });
  b.SetIni("LOGPTR", "VEKERR", "10");
  b.SetIni("LOGPTR", "QNERR", "1220");
  ASSERT_EQ(b.log->StartLogCollect(), 1);
  // The .log appears only with the area's last block.
  b.Step();
  b.Step();
  EXPECT_EQ(b.File("VEKHPass.log"), "<missing>");
  EXPECT_NE(b.File("VEKHPass.tmp"), "<missing>");
  b.Step();
  EXPECT_EQ(b.File("VEKHPass.tmp"), "<missing>");
  for (int i = 0; i < 100 && b.log->Step() != 0; ++i) b.Step();
  ASSERT_EQ(b.log->Step(), 0);

  const std::regex history("---START 2024/01/31 12:05:09\\.7\r\n([0-9A-F\r\n]*)---END 2024/01/31 "
                           "12:[0-9][0-9]:[0-9][0-9]\\.[0-9]+\r\n");
  struct Want {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Want wants[] = {{"VEKHPass.log", pass},
                        {"VEKHTran.log", std::vector<uint8_t>(20, 0)},
                        {"VEKTRj.log", reject},
                        {"QNHPass.log", coin_pass},
                        {"QNHTran.log", std::vector<uint8_t>(20, 0)},
                        {"QNTRj.log", std::vector<uint8_t>(80, 0)}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    std::smatch m;
    const std::string text = b.File(w.name);
    ASSERT_TRUE(std::regex_match(text, m, history)) << text;
    EXPECT_EQ(m[1].str(), HexLines(w.bytes));
  }
  // Bill: 10 to 60 in blocks of 32; coin: 1220 to the ring's end, the start is left for the
  // next run.
  EXPECT_EQ(b.File("VEKLErrT.log"),
            Line(platform::HexUpper(bill_errors.data() + 10, 32)) +
                Line(platform::HexUpper(bill_errors.data() + 42, 18)));
  EXPECT_EQ(b.File("QNLErrT.log"), Line(platform::HexUpper(coin_errors.data() + 1220, 9)));
  EXPECT_EQ(b.Ini("LOGPTR", "VEKERR"), "60");
  EXPECT_EQ(b.Ini("LOGPTR", "QNERR"), "0");
}

TEST(CollectorMaintenance, TheRunBeginsWithTheFamilyRefreshedLongestAgo) {
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, int, int>> files;  // name, day of January, hour
    int32_t want;
  };
  const Case cases[] = {
      {"no files: the first history", {}, 1},
      {"the oldest history file", {{"VEKHPass.log", 30, 9}, {"QNHTran.log", 29, 9}}, 7},
      {"an error log", {{"VEKHPass.log", 30, 9}, {"VEKLErrT.log", 29, 9}}, 4},
      {"the M files are older", {{"VEKHPass.log", 30, 9}, {"M240129.log", 29, 9}}, 11},
      {"a foreign file is no M file", {{"VEKHPass.log", 30, 9}, {"Mnotes.log", 2, 9}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollectorBench b(0, true);
    for (const auto& [name, day, hour] : c.files) MakeFile(b, name, 10, 2024, 1, day, hour);
    EXPECT_EQ(b.log->StartLogCollect(), c.want);
  }
}

TEST(CollectorMaintenance, TodaysHistoriesAreSkippedAndLargeErrorLogsRotated) {
  CollectorBench b(0, true);
  MakeFile(b, "VEKHPass.log", 10, 2024, 1, 29, 9);
  MakeFile(b, "VEKHTran.log", 10, 2024, 1, 31, 8);  // today
  MakeFile(b, "VEKLErrT.log", 5121, 2024, 1, 30, 9);
  MakeFile(b, "QNLErrT.log", 5120, 2024, 1, 30, 9);
  MakeFile(b, "VEKHPass.tmp", 3, 2024, 1, 30, 9);
  MakeFile(b, "notes.tmp", 3, 2024, 1, 30, 9);
  ASSERT_EQ(b.log->StartLogCollect(), 1);
  EXPECT_EQ(platform::FileSize(b.Path("VEKLErrT.bak")), 5121);
  EXPECT_EQ(b.File("VEKLErrT.log"), "<missing>");
  EXPECT_EQ(platform::FileSize(b.Path("QNLErrT.log")), 5120);
  EXPECT_EQ(b.File("QNLErrT.bak"), "<missing>");
  EXPECT_EQ(b.File("VEKHPass.tmp"), "<missing>");
  EXPECT_EQ(b.File("notes.tmp"), "xxx") << "only the collector's own files are deleted";
  EXPECT_TRUE(b.log->TodayFlag(2));
  EXPECT_FALSE(b.log->TodayFlag(1));
  for (int i = 0; i < 3; ++i) b.Step();
  ASSERT_EQ(b.log->Step(), 2);
  b.Reads();
  b.Step();
  EXPECT_EQ(b.log->Step(), 3);
  EXPECT_TRUE(b.Reads().empty()) << "today's history is not read again";
  EXPECT_EQ(b.File("VEKHTran.log"), std::string(10, 'x'));
}

TEST(CollectorMaintenance, AHistoryThatCannotBeWrittenKeepsTheEarlierOne) {
  CollectorBench b(0, true);
  MakeFile(b, "VEKHPass.log", 10, 2024, 1, 29, 9);
  ASSERT_EQ(b.log->StartLogCollect(), 1);
  // A directory where the .tmp would go: no block can be written.
  ASSERT_TRUE(platform::MakeDirectories(b.Path("VEKHPass.tmp")));
  for (int i = 0; i < 3; ++i) b.Step();
  EXPECT_EQ(b.log->Step(), 2) << "the step moves on as if written";
  EXPECT_EQ(b.File("VEKHPass.log"), std::string(10, 'x'));
}

// A finished history that cannot take the .log's place is kept, not deleted with its copy.
TEST(CollectorMaintenance, AHistoryThatCannotTakeTheLogsPlaceIsKept) {
  CollectorBench b(0, true);
  ASSERT_EQ(b.log->StartLogCollect(), 1);
  // A directory where the .log belongs: the finished .tmp cannot be moved there.
  ASSERT_TRUE(platform::MakeDirectories(b.Path("VEKHPass.log")));
  for (int i = 0; i < 3; ++i) b.Step();
  EXPECT_EQ(b.log->Step(), 2);
  const std::string kept = b.File("VEKHPass.tmp");
  EXPECT_TRUE(kept.starts_with("---START ")) << kept;
  EXPECT_NE(kept.find("---END "), std::string::npos) << kept;
}

// Error-log bytes that cannot be written stay in the ring for a later run.
TEST(CollectorMaintenance, ErrorBytesThatCannotBeWrittenWaitForALaterRun) {
  CollectorBench b(0, true);
  const std::vector<uint8_t> bill_errors = Bytes(60, 0x40);
  b.Memory([&](MemoryImage& m) {
    m.Write(0x6ED3, bill_errors);
    m.SetRingWritePointer(MemoryImage::kBillErrorRing, 50);
    m.SetRingWritePointer(MemoryImage::kCoinErrorRing, 0);
  });
  b.SetIni("LOGPTR", "VEKERR", "10");
  b.SetIni("LOGPTR", "QNERR", "0");
  ASSERT_TRUE(platform::MakeDirectories(b.Path("VEKLErrT.log")));
  EXPECT_GT(b.Run(), 0) << "the run still ends";
  EXPECT_EQ(b.Ini("LOGPTR", "VEKERR"), "10");

  std::filesystem::remove(b.Path("VEKLErrT.log"));
  EXPECT_GT(b.Run(), 0);
  EXPECT_EQ(b.File("VEKLErrT.log"), Line(platform::HexUpper(bill_errors.data() + 10, 32)) +
                                        Line(platform::HexUpper(bill_errors.data() + 42, 8)));
  EXPECT_EQ(b.Ini("LOGPTR", "VEKERR"), "50");
}

TEST(CollectorModels, CoinNamesAndFirstStepsFollowTheModel) {
  {
    CollectorBench b(3, true);
    EXPECT_GT(b.Run(), 0);
    EXPECT_NE(b.File("QN90HPass.log"), "<missing>");
    EXPECT_NE(b.File("VEKHPass.log"), "<missing>");
    EXPECT_EQ(b.File("QNHPass.log"), "<missing>");
  }
  {
    CollectorBench b(1);
    EXPECT_EQ(b.log->StartLogCollect(), 13);
  }
  {
    CollectorBench b(1, true);
    EXPECT_EQ(b.log->StartLogCollect(), 6) << "no bill unit";
    EXPECT_GT(b.Run(), 0);
    EXPECT_EQ(b.File("VEKHPass.log"), "<missing>");
    EXPECT_NE(b.File("QNHPass.log"), "<missing>");
  }
}

}  // namespace
