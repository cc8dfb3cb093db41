/*
 * Feeds small files to the three readers and checks the globals they fill, the error word they
 * leave and the text helpers. Most error cases pass target 2, whose unit is 3, so their words
 * start with 0x3; bad log definitions give 0x114 without a unit. Tests that check a cleared list
 * first give the reader something valid to store, so that an empty result proves the clearing.
 */
#include "download-tool/core/parameter_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "download-tool/core/tool_state.h"
#include "download-tool/testing/tool_fixture.h"

namespace vosik {
namespace {

class ParameterFilesTest : public testing::ToolTest {};

// Four of the five required keys. The size is left out because a test may give it as PROGRAM_SIZE
// or ROM_SIZE; the closing line feed lets more lines follow directly.
constexpr char kRequired[] = "BLOCK1 3\nADDRESS1 0x100\nVER_ADDRESS 3FFFA\nVER_SIZE 3\n";

TEST_F(ParameterFilesTest, DownloadFileReadsEveryKindOfValue) {
  // "[DOWNLOAD]" has no second token and is skipped, and the comment line reads as an unknown key
  // ";". In "20000;X" the hexadecimal number ends at the semicolon.
  const std::string path = WriteFile(
      "dl.ini", std::string("[DOWNLOAD]\r\n; comment line\r\nprogram_size 20000;X\r\n") +
                    kRequired +
                    "CHECK_DATA qn710c extra\nCHECK_ADDRESS 8100\nIF_TYPE 2\nPARITY 1\n"
                    "STOPBIT 2\nSND_ALL_DLDATA 1\nDEBUG_LOG 2\nTERGET_VER qn-710\nBUF_FILL 0\n"
                    "SUMCK_SKIP 1\nUNKNOWN 5\n");
  ASSERT_TRUE(ReadDownloadIni(2, path));
  const DownloadParameters& p = g_DownloadParams;
  EXPECT_EQ(p.program_size, 0x20000u);
  EXPECT_EQ(p.block1, 3u);
  EXPECT_EQ(p.address1, 0x100u);
  EXPECT_EQ(p.ver_address, 0x3FFFAu);
  EXPECT_EQ(p.ver_size, 3u);
  // Folded to upper case, and the third token "extra" is never read.
  EXPECT_EQ(p.check_data, "QN710C");
  EXPECT_EQ(p.check_address, 0x8100u);
  EXPECT_EQ(p.if_type, 2);
  EXPECT_EQ(p.parity, 1);
  EXPECT_EQ(p.stop_bit, 2);
  EXPECT_EQ(p.snd_all_dldata, 1);
  EXPECT_EQ(p.debug_log, 2);
  EXPECT_EQ(p.terget_ver, "QN-710");
  EXPECT_EQ(p.buf_fill, 0);
  EXPECT_EQ(p.sumck_skip, 1);
}

TEST_F(ParameterFilesTest, DownloadFileDefaultsResetButTheFillByteStays) {
  // Sets PARITY and BUF_FILL away from their defaults. The second file names neither, so parity
  // must return to 2 while the fill byte stays 0.
  ASSERT_TRUE(ReadDownloadIni(2, WriteFile("a.ini", std::string("ROM_SIZE 40000\nPARITY 0\n"
                                                                "BUF_FILL 0\n") + kRequired)));
  EXPECT_EQ(g_DownloadParams.program_size, 0x40000u);  // ROM_SIZE names the same value
  ASSERT_TRUE(ReadDownloadIni(2, WriteFile("b.ini", std::string("PROGRAM_SIZE 1000\nBLOCK1 XYZ\n"
                                                                "BLOCK1 XYZ\n") + "ADDRESS1 0\n"
                                                                "VER_ADDRESS 0\nVER_SIZE 0\n")));
  EXPECT_EQ(g_DownloadParams.parity, 2);
  EXPECT_EQ(g_DownloadParams.block1, 0u);  // given, but not a number
  EXPECT_EQ(g_DownloadParams.buf_fill, 0);
}

TEST_F(ParameterFilesTest, DownloadFileErrors) {
  // 0x3010B is unit 3, step 1, cause 0x0B. The last case gives all required keys but VER_SIZE, so
  // four of the five found bits are set and the file must still fail.
  const struct { const char* name; std::string path; uint32_t word; } cases[] = {
      {"no name", "", 0x3010B},
      {"missing", Path("none.ini"), 0x30114},
      {"no VER_SIZE", WriteFile("v.ini", "PROGRAM_SIZE 1\nBLOCK1 1\nADDRESS1 1\nVER_ADDRESS 1\n"),
       0x30114},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadDownloadIni(2, c.path));
    EXPECT_EQ(g_ErrorCode.load(), c.word);
  }
}

TEST_F(ParameterFilesTest, SswFileTakesSwitchesOneTo200) {
  // SSW12 comes twice and the later 0x20 wins. SSW_COUNT, PROGRAM_SIZE and the valueless SSW1 are
  // skipped without an error.
  ASSERT_TRUE(ReadSswIni(0, WriteFile("s.ini", "ssw12 1f\r\nSSW13 0x1F ; comment\nSSW_COUNT 5\n"
                                               "PROGRAM_SIZE 100\nSSW200 ff # last\nSSW12 20\n"
                                               "SSW1\n")));
  EXPECT_EQ(g_SswTable, (std::map<int, int>{{12, 0x20}, {13, 0x1F}, {200, 0xFF}}));
}

TEST_F(ParameterFilesTest, BadSswLineEmptiesTheList) {
  // Each line breaks one rule: number below 1, number above 200, value above 0xFF, a letter in the
  // number, and a non-hexadecimal character in the value.
  for (const char* line : {"SSW0 00", "SSW201 00", "SSW12 100", "SSW1A 00", "SSW12 1G"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ReadSswIni(2, WriteFile("s.ini", std::string("SSW1 01\n") + line + "\n")));
    EXPECT_EQ(g_ErrorCode.load(), 0x30114u);
    EXPECT_TRUE(g_SswTable.empty());
  }
}

TEST_F(ParameterFilesTest, ALongCommentLineStaysOneLineInEveryReader) {
  // The tail of a long comment must never be read as a line of its own, wherever the line is
  // long enough to be cut (here the text up to "SSW5" is 255 characters).
  const std::string head = "SSW1 01 ; ";
  // The head has 10 characters, so 245 dashes follow and "SSW5" starts at offset 255. A reader
  // working in pieces of 255 characters would take it for a switch of its own.
  const std::string comment = head + std::string(255 - head.size(), '-') + "SSW5 7F was the old value";
  ASSERT_TRUE(ReadSswIni(0, WriteFile("s.ini", comment + "\n")));
  EXPECT_EQ(g_SswTable, (std::map<int, int>{{1, 1}}));
  const std::string required_but_size = "PROGRAM_SIZE 1\nBLOCK1 1\nADDRESS1 1\nVER_ADDRESS 1\n";
  // The only VER_SIZE stands in the comment's tail, so the read must fail for a missing key;
  // success would mean the tail was read as a line.
  EXPECT_FALSE(ReadDownloadIni(2, WriteFile("d.ini", required_but_size + "; " + std::string(300, '-') +
                                                         " VER_SIZE 4\n")));
  ASSERT_TRUE(ReadLogDefIni(0, WriteFile("l.ini", "NO 1\nTITLE a\nOUTPUT o\nLOGID 1 # " + std::string(300, '-') +
                                                      " LOGID 2\n")));
  EXPECT_EQ(g_LogTitles.at(0).ids, std::vector<uint8_t>{1});
}

TEST_F(ParameterFilesTest, OnlyARegularFileWithinTheLimitIsRead) {
  // Valid for all three readers at once, so a refusal below can only come from the kind or size of
  // the file.
  const std::string valid = std::string("SSW1 01\nNO 1\nTITLE a\nOUTPUT o\nLOGID 1\n") + kRequired + "PROGRAM_SIZE 1\n";
  // The link leads to a device that never reports an end, so reading it without a limit would not
  // finish.
  ASSERT_EQ(::symlink("/dev/zero", Path("zero.ini").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("folder.ini").c_str(), 0700), 0);
  // The added line feeds alone equal the limit of 1 << 20 bytes, so the valid text in front pushes
  // the file over it.
  WriteFile("large.ini", valid + std::string(1 << 20, '\n'));
  const std::function<bool(const std::string&)> readers[] = {
      [](const std::string& p) { return ReadDownloadIni(2, p); },
      [](const std::string& p) { return ReadSswIni(2, p); },
      [](const std::string& p) { return ReadLogDefIni(2, p); },
  };
  for (size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    // Shows first that this reader accepts the text from an ordinary file.
    ASSERT_TRUE(readers[r](WriteFile("valid.ini", valid)));
    for (const char* name : {"zero.ini", "folder.ini", "large.ini"}) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(readers[r](Path(name)));
      EXPECT_EQ(g_ErrorCode.load(), 0x30114u);  // the file cannot be read, whichever reader
    }
    // Opening a FIFO for reading normally blocks until a writer opens it, so this case goes
    // through a helper and not through the loop above.
    EXPECT_FALSE(testing::ReadWithFifoWriter(Path("fifo.ini"), valid, [&] { return readers[r](Path("fifo.ini")); }));
    EXPECT_EQ(g_ErrorCode.load(), 0x30114u);
  }
}

TEST_F(ParameterFilesTest, LogDefinitionsReadInOrder) {
  // PROGRAM_SIZE before the first NO is passed over. "END x" ends the reading, so the second "NO
  // 1" is not reported as a duplicate. LOGID 0x182 keeps only its low byte, 0x82.
  ASSERT_TRUE(ReadLogDefIni(
      0, WriteFile("l.ini", "PROGRAM_SIZE 1\nNO 1\nTITLE Coin Log # note\nOUTPUT C:\\LOGS\\A.LOG\n"
                            "LOGID 81\nLOGID 0x182\nNO 2\nTITLE  Bill  data \nOUTPUT b.log\n"
                            "LOGID 3\nEND x\nNO 1\n")));
  ASSERT_EQ(g_LogTitles.size(), 2u);
  EXPECT_EQ(g_LogTitles[0].no, 1);
  EXPECT_EQ(g_LogTitles[0].title, "Coin Log");
  EXPECT_EQ(g_LogTitles[0].output, "C:\\LOGS\\A.LOG");
  EXPECT_EQ(g_LogTitles[0].ids, (std::vector<uint8_t>{0x81, 0x82}));
  // Outer blanks are trimmed, the two inner ones stay.
  EXPECT_EQ(g_LogTitles[1].title, "Bill  data");
  EXPECT_EQ(g_LogTitles[1].ids, (std::vector<uint8_t>{3}));
}

TEST_F(ParameterFilesTest, LogDefinitionErrors) {
  // The last member is the number of entries stored before the failure. For the repeated NO, entry
  // 1 is stored before its number is compared, so it stays; "LOGID 101" collides with 1 in the low
  // byte while its entry is still unfinished, so nothing is kept.
  const struct { const char* name; const char* content; size_t kept; } cases[] = {
      {"LOGID before NO", "LOGID 1\n", 0},
      {"same NO twice", "NO 1\nTITLE a\nOUTPUT o\nLOGID 1\nNO 1\n", 1},
      {"same LOGID twice", "NO 1\nTITLE a\nOUTPUT o\nLOGID 1\nLOGID 101\n", 0},
      {"ends after OUTPUT", "NO 1\nTITLE a\nOUTPUT o\n", 0},
      {"OUTPUT before TITLE", "NO 1\nOUTPUT o\n", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadLogDefIni(0, WriteFile("l.ini", c.content)));
    EXPECT_EQ(g_ErrorCode.load(), 0x114u);
    EXPECT_EQ(g_LogTitles.size(), c.kept);
  }
}

TEST_F(ParameterFilesTest, Helpers) {
  std::string line = "TITLE a;b#c";
  StripComment(line);
  EXPECT_EQ(line, "TITLE a");
  // The marks in the other order: the semicolon is cut first, and the '#' must still be found in
  // what is left.
  line = "x#y;z";
  StripComment(line);
  EXPECT_EQ(line, "x");
  EXPECT_EQ(TrimChars(" \tab c\r\n", " \t\r\n"), "ab c");
  EXPECT_EQ(StrToUInt(" 300x"), 300u);
  // A folder counts as existing, so true does not mean that the path can be read as a parameter
  // file.
  EXPECT_TRUE(FileExists(dir_));
  EXPECT_FALSE(FileExists(Path("none")));
}

}  // namespace
}  // namespace vosik
