#include "download-tool/core/tool_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "download-tool/core/tool_state.h"
#include "download-tool/testing/tool_fixture.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

namespace fs = std::filesystem;

class ToolLogsTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    UseManualClock();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ToolLogsTest, WritesTheThreeLineKinds) {
  const uint8_t frame[] = {0x02, 0x11, 0x4B, 0x30, 0x30, 0x03, 0x59};
  const platform::LocalTime when{2020, 6, 14, 13, 45, 9, 5, 0};
  WriteCommLog(when, "WriteFile", frame, 7, 0);
  WriteCommLogText("Exit", "x\r\n", 0x10D21);
  WriteEventLog("[DLStart]", "Success");
  EXPECT_EQ(ReadFile("Vosik.Log"),
            "06/14/20 13:45:09.005,WriteFile   ,0x00000000,  7,02114B30300359\r\n"
            "06/14/20 13:45:10.007,Exit        ,0x00010D21,x\r\n\r\n"
            "06/14/20 13:45:10.007,[DLStart]   ,Success\r\n");
}

TEST_F(ToolLogsTest, ControlCharactersInATextNeverBreakItsLine) {
  // An argument with a line break must not forge an "Exit" line of its own.
  WriteEventLog("CmdLine", "/S\r\n06/14/20 13:45:10.007,Exit        ,0x00000000,Success\ttab\x7F");
  WriteCommLogText("Exit", "ERROR=a\nb\r\n", 0x22);
  WriteCommLogText("Exit", "mid\r\nend", 0x22);
  EXPECT_EQ(ReadFile("Vosik.Log"),
            "06/14/20 13:45:10.007,CmdLine     ,/S\\x0D\\x0A06/14/20 13:45:10.007,Exit        ,"
            "0x00000000,Success\\x09tab\\x7F\r\n"
            "06/14/20 13:45:10.007,Exit        ,0x00000022,ERROR=a\\x0Ab\r\n\r\n"
            "06/14/20 13:45:10.007,Exit        ,0x00000022,mid\\x0D\\x0Aend\r\n");
}

TEST_F(ToolLogsTest, EveryBackslashInATextBeginsAnEscape) {
  // A path typed as C:\x0A must not read as a line feed; a two-byte character whose second
  // byte is 0x5C is no backslash and stays whole, as does other 8-bit text.
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"/INI:C:\\x0A", "/INI:C:\\x5Cx0A"},
      {"/INI:C:\\DL\\QN710.INI", "/INI:C:\\x5CDL\\x5CQN710.INI"},
      {platform::Sjis(u8"紙幣表示ソ") + "\\", platform::Sjis(u8"紙幣表示ソ") + "\\x5C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    platform::RemoveFile(Path("Vosik.Log"));
    WriteEventLog("CmdLine", c.text);
    EXPECT_EQ(ReadFile("Vosik.Log"), "06/14/20 13:45:10.007,CmdLine     ," + c.logged + "\r\n");
  }
  EXPECT_EQ(platform::Sjis(u8"表")[1], '\\') << "the case above holds such a character";
}

TEST_F(ToolLogsTest, TwoDifferentTextsNeverGiveTheSameLine) {
  // The first byte of a two-byte character with no valid second byte behind it is escaped: left
  // as it was, it paired with the backslash of the escape behind it, and an argument holding a
  // line feed there was logged as one holding a typed "\x0A". Valid CP932 text stays whole.
  const std::string sjis = platform::Sjis(u8"紙幣表示ソ");
  const std::string a_utf8 = "\xE3\x81\x82";  // "あ" as a UTF-8 terminal types it: 0x82 is a first byte
  const struct {
    const char* name;
    std::string text;
    std::string logged;
  } cases[] = {
      {"a first byte before a line feed", "/X:" + a_utf8 + "\nZ", "/X:" + a_utf8.substr(0, 2) + "\\x82\\x0AZ"},
      {"a first byte before a typed escape", "/X:" + a_utf8 + "\\x0AZ", "/X:" + a_utf8 + "\\x0AZ"},
      {"a first byte before a blank", "\x82 Z", "\\x82 Z"},
      {"a typed escape of a first byte", "\\x82 Z", "\\x5Cx82 Z"},
      {"a first byte at the text's end", "/X:\x82", "/X:\\x82"},
      {"a first byte before a first byte at the end", "/X:\x82\x82", "/X:\x82\x82"},
      {"a first byte before a lone first byte", "/X:\x82\x82\x82", "/X:\x82\x82\\x82"},
      {"CP932 text", sjis, sjis},
      {"CP932 text before a line feed", sjis + "\n", sjis + "\\x0A"},
  };
  std::set<std::string> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::RemoveFile(Path("Vosik.Log"));
    WriteEventLog("CmdLine", c.text);
    const std::string line = ReadFile("Vosik.Log");
    EXPECT_EQ(line, "06/14/20 13:45:10.007,CmdLine     ," + c.logged + "\r\n");
    EXPECT_TRUE(lines.insert(line).second) << "another text gave the same line";
  }
  // The exit line's text ends in its own line end: a first byte just before it is escaped too.
  platform::RemoveFile(Path("Vosik.Log"));
  WriteCommLogText("Exit", "ERROR=\x82\r\n", 0x22);
  EXPECT_EQ(ReadFile("Vosik.Log"), "06/14/20 13:45:10.007,Exit        ,0x00000022,ERROR=\\x82\r\n\r\n");
}

TEST_F(ToolLogsTest, FrameLineDumpsAtMost1099Bytes) {
  const std::vector<uint8_t> bytes(1200, 0xAB);
  WriteCommLog(clock_.Now(), "ReadFile", bytes.data(), 1200, 0x222);
  const std::string line = ReadFile("Vosik.Log");
  EXPECT_EQ(line.size(), std::string("06/14/20 13:45:10.007,ReadFile    ,0x00000222,1200,").size() +
                             2198 + 2);
}

TEST_F(ToolLogsTest, RotatesOnlyPastTheLimit) {
  WriteFile("Vosik.bak", "old backup");
  WriteFile("Vosik.Log", std::string(kCommLogLimit, 'a'));
  WriteEventLog("CmdLine", "x");  // exactly at the limit: kept
  EXPECT_EQ(ReadFile("Vosik.bak"), "old backup");
  WriteEventLog("CmdLine", "y");  // past it: moved first, the old backup replaced
  EXPECT_EQ(ReadFile("Vosik.bak").substr(0, kCommLogLimit), std::string(kCommLogLimit, 'a'));
  EXPECT_EQ(ReadFile("Vosik.Log"), "06/14/20 13:45:10.007,CmdLine     ,y\r\n");
}

TEST_F(ToolLogsTest, DebugLineStoresEveryLineFeedAsCrLf) {
  WriteDebugLog("c:\\Log.txt", "\n" + platform::Sjis(u8"DL開始"));
  DebugLogPrintf("c:\\Log.txt", " W SUM%s%02x\n", "=", 0x4F);
  EXPECT_EQ(ReadFile("debuglog_20200614.Log"),
            "2020/06/14 13:45:10  \r\n" + platform::Sjis(u8"DL開始") +
                "\r\n2020/06/14 13:45:10   W SUM=4f\r\n\r\n");
}

TEST_F(ToolLogsTest, DatedNameDropsTheFirstLogInAnyCase) {
  const struct { std::string output, want; } cases[] = {
      {dir_ + "/MACHINE.LOG", dir_ + "/MACHINE_200614.log"},
      {dir_ + "/DATA.LOG/X.LOG", dir_ + "/DATA/X.LOG_200614.log"},
      {dir_ + "/MACHINE.TXT", dir_ + "/MACHINE.TXT_200614.log"},
      {dir_ + "\\m.log", dir_ + "\\m_200614.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeDatedLogName(c.output), c.want);
}

TEST_F(ToolLogsTest, PruningKeepsThe13NewestDatedFilesOfTheStem) {
  for (int day = 1; day <= 20; ++day) WriteFile(platform::Format("M_2006%02d.log", day), "");
  WriteFile("M_200501.LOG", "");   // upper-case extension: never counted
  WriteFile("MX_200501.log", "");  // another stem, another length
  WriteFile("N_200501.log", "");
  EXPECT_EQ(MakeDatedLogName(dir_ + "/M.log"), dir_ + "/M_200614.log");
  std::vector<std::string> want;
  for (int day = 8; day <= 20; ++day) want.push_back(platform::Format("M_2006%02d.log", day));
  want.insert(want.begin(), "M_200501.LOG");
  want.push_back("MX_200501.log");
  want.push_back("N_200501.log");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(), want);
}

TEST_F(ToolLogsTest, PruningLooksWhereTheDatedFileIsWritten) {
  // A backslash is part of the file name, both for the file written and for the pruning.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  for (const char* base : {"sub\\X", "\\NAME"}) {
    SCOPED_TRACE(base);
    for (int day = 1; day <= 15; ++day) WriteFile(base + platform::Format("_2006%02d.log", day), "");
    const std::string written = MakeDatedLogName(std::string(base) + ".LOG");
    EXPECT_EQ(written, base + std::string("_200614.log"));
    EXPECT_EQ(platform::ListDirectory(".", std::string(base) + "_*").size(), 13u);
    EXPECT_TRUE(platform::FileExists(base + std::string("_200615.log")));
    EXPECT_FALSE(platform::FileExists(base + std::string("_200602.log")));
  }
  fs::current_path(before);
}

// OUTPUT is CP932 text: the dated file is named, and its folder pruned, as the file system knows
// them, in their UTF-8 form.
TEST_F(ToolLogsTest, ANameInJapaneseIsDatedAndPrunedInItsUtf8Form) {
  const std::string folder = reinterpret_cast<const char*>(u8"ログ");
  const std::string stem = folder + reinterpret_cast<const char*>(u8"/機械");
  ASSERT_TRUE(platform::MakeDirectories(dir_ + "/" + folder));
  for (int day = 1; day <= 15; ++day) WriteFile(stem + platform::Format("_2006%02d.log", day), "");
  EXPECT_EQ(MakeDatedLogName(platform::Utf8ToCp932(dir_ + "/" + stem + ".LOG")),
            dir_ + "/" + stem + "_200614.log");
  EXPECT_EQ(platform::ListDirectory(dir_ + "/" + folder, "*").size(), 13u);
  EXPECT_FALSE(platform::FileExists(dir_ + "/" + stem + "_200602.log"));
}

TEST_F(ToolLogsTest, NameWithoutFolderPrunesTheCurrentDirectoryNotTheRoot) {
  for (int day = 1; day <= 15; ++day) WriteFile(platform::Format("Q_2006%02d.log", day), "");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(MakeDatedLogName("Q.LOG"), "Q_200614.log");
  fs::current_path(before);
  EXPECT_EQ(Names().size(), 13u);
  EXPECT_EQ(Names().front(), "Q_200603.log");
}

}  // namespace
}  // namespace vosik
