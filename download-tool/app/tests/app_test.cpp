// CVosikApp in this process, where its windows can be driven: the help dialog, the second
// instance's error box, and the run log's lines.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "download-tool/app/help_dialog.h"
#include "download-tool/app/progress_window.h"
#include "download-tool/app/vosik_app.h"
#include "download-tool/core/error_word.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/log-reader/collect_log.h"
#include "download-tool/testing/tool_fixture.h"
#include "download-tool/log-reader/tests/fake_log_machine.h"
#include "download-tool/app/tests/planted_links.h"
#include "platform/files/files.h"
#include "platform/files/tests/watched_pty.h"
#include "platform/text/text.h"
#include "platform/ui/testing/ui_testing.h"

namespace vosik {
namespace {

// Gives each test a current directory and a lock folder of its own, so that neither a log from
// another run nor a running copy of the tool can affect the result.
class VosikAppTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ASSERT_TRUE(platform::ui::Available());
    // Saved before the chdir below, since TearDown has no other way back.
    ASSERT_NE(::getcwd(old_dir_, sizeof old_dir_), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);  // the tool's logs go to its current directory
    ::setenv("OSTREL_LOCK_DIR", Path("locks").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_LOCK_DIR");
    // Leaves dir_ before the base class tears down, in the reverse order of SetUp.
    ASSERT_EQ(::chdir(old_dir_), 0);
    ToolTest::TearDown();
  }
  char old_dir_[4096] = {};
};

TEST_F(VosikAppTest, HelpShowsTheHelpDialogWhateverElseIsWrong) {
  platform::ui::ScopedTestServices services;
  // Queued before Run, because the dialog is modal: this function stands in for the user, and its
  // click on OK is what lets Run return.
  services.runner.Then([](platform::ui::Dialog& d) {
    EXPECT_NE(d.Text(kHelpTextId).find("/FORCE"), std::string::npos);
    EXPECT_TRUE(platform::ui::testing::Click(d, platform::ui::kIdOk));
  });
  // "/COM:0" and "/V" with "/S" would each end a run with an error word; status 0 shows that help
  // is decided before them.
  EXPECT_EQ(CVosikApp().Run({"/h", "/COM:0", "/V", "/S"}), 0);
  EXPECT_EQ(services.runner.RunTemplates(), std::vector<int>{kHelpTemplate});
  EXPECT_NE(ReadFile("Vosik.Log").find(",CmdLine     ,/h /COM:0 /V /S\r\n"), std::string::npos);
  EXPECT_NE(ReadFile("Vosik.Log").find(",Exit        ,0x00000000,Success\r\n\r\n"), std::string::npos);
}

TEST_F(VosikAppTest, ASecondCopyShowsItsBoxOnlyInDialogMode) {
  platform::InstanceLock first;
  // The test itself holds the lock under the tool's own name, so each Run below finds itself to be
  // the second copy.
  ASSERT_EQ(platform::InstanceLock::TryAcquire(kInstanceLockName, &first, nullptr),
            platform::InstanceLock::Outcome::kAcquired);
  platform::ui::ScopedTestServices services;
  EXPECT_EQ(CVosikApp().Run({}), 0x41);
  ASSERT_EQ(services.boxes.Shown().size(), 1u);
  EXPECT_EQ(services.boxes.Shown()[0].text, ErrorBoxText(0x41));
  EXPECT_EQ(services.boxes.Shown()[0].title, "Vosik");
  EXPECT_NE(ReadFile("Vosik.Log").find(",CmdLine     ,(EMPTY)\r\n"), std::string::npos);
  EXPECT_EQ(CVosikApp().Run({"/V", "/MODE:4"}), 0x41);
  // Still the one box of the first run: the verbose run got the same status but added none.
  EXPECT_EQ(services.boxes.Shown().size(), 1u);
  EXPECT_TRUE(services.runner.RunTemplates().empty());
}

TEST_F(VosikAppTest, AParameterFileThatIsASerialPortIsRefusedUntouched) {
  platform::testing::WatchedPty port;
  ASSERT_TRUE(port.Ok());
  // The exit status is the low byte of the error word: 0x114 ends the program with 0x14.
  EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:" + port.SlavePath(), "/LOG:1"}), 0x14);
  EXPECT_EQ(g_ErrorCode.load(), 0x114u);
  EXPECT_TRUE(port.SlaveNeverOpened()) << "opening a port runs its driver";
}

// Puts a fake machine behind the port factory, so that whole collections run from command line to
// output file without a serial line. Entry 1 of logdef.ini reads kind 0x01; entry 2 reads 0x81 and
// then 0x01.
class LogCollectionTest : public VosikAppTest {
 protected:
  void SetUp() override {
    VosikAppTest::SetUp();
    UseManualClock();  // 14 June 2020
    SetLogPortFactory([this](const std::string& name, int baud) {
      ports_.push_back(name + "@" + std::to_string(baud));
      return machine_.MakePort();
    });
    // The kinds differ in length and fill byte, so a swapped, cut or repeated part shows up when
    // the file is compared.
    machine_.logs[0x81] = std::vector<uint8_t>(100, 0x5A);
    machine_.logs[0x01] = std::vector<uint8_t>(10, 0xA5);
    WriteFile("logdef.ini", "NO 1\r\nTITLE First\r\nOUTPUT " + Path("FIRST.LOG") + "\r\nLOGID 01\r\n" +
                                "NO 2\r\nTITLE Both\r\nOUTPUT " + Path("MACHINE.LOG") + "\r\nLOGID 81\r\nLOGID 01\r\n");
  }
  void TearDown() override {
    // The factory's lambda holds this fixture's address, so it must be gone before the fixture is.
    SetLogPortFactory(nullptr);
    VosikAppTest::TearDown();
  }
  // The reader works in real time while the collection's waits move the test clock on, by
  // hours at times: a test of several runs starts each at the beginning of 14 June, so that
  // its dated file stays MACHINE_200614.log.
  void StartOfTheDay() { clock_.SetLocalTime(platform::LocalTime{2020, 6, 14, 0, 0, 0, 0, 0}); }
  // What the output file should hold for one kind: its header without the first five bytes, then
  // its data. For the default logs, both kinds together make 150 bytes: 40 of header and 110 of
  // data.
  std::string Stored(uint8_t kind) {
    const std::vector<uint8_t> header = machine_.Header(kind);
    std::string out(header.begin() + 5, header.end());
    out.append(machine_.logs[kind].begin(), machine_.logs[kind].end());
    return out;
  }

  logread::testing::FakeLogMachine machine_;
  // One "name@baud" entry for each port the factory was asked for, in order.
  std::vector<std::string> ports_;
};

TEST_F(LogCollectionTest, TheChosenEntryIsCollectedIntoItsDatedFile) {
  machine_.slow_baud = 4800;  // the machine hears the rate the command line gives
  EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2", "/COM:3", "/BAUD:4800"}), 0);
  // A single element: both kinds of the entry are read over a port that is opened once.
  EXPECT_EQ(ports_, std::vector<std::string>{"COM3@4800"});
  // The parts follow the order of the LOGID lines, 81 before 01, not the order of their numbers.
  EXPECT_EQ(ReadFile("MACHINE_200614.log"), Stored(0x81) + Stored(0x01));
  EXPECT_NE(ReadFile("Vosik.Log").find(",Exit        ,0x00000000,Success\r\n"), std::string::npos);
}

TEST_F(LogCollectionTest, VerboseModeShowsTheWindowWhileItReads) {
  int hook_calls = 0;
  // The hook runs while the machine is being asked, which is the one moment the test can look at
  // the window. Returning nullopt leaves the machine's normal answer in place.
  machine_.answer = [&hook_calls](const std::string&) -> std::optional<std::vector<uint8_t>> {
    if (g_pProgressWnd != nullptr && g_pProgressWnd->IsWindowShown()) ++hook_calls;
    return std::nullopt;
  };
  EXPECT_EQ(CVosikApp().Run({"/V", "/MODE:2", "/INI:logdef.ini", "/LOG:1"}), 0);
  EXPECT_GT(hook_calls, 0);
  // The window lives as long as the collection, so the global pointer must be null again once Run
  // is back.
  EXPECT_EQ(g_pProgressWnd, nullptr);
  EXPECT_EQ(ReadFile("FIRST_200614.log"), Stored(0x01));
}

TEST_F(LogCollectionTest, FailuresEndWithTheirErrorWords) {
  struct Case {
    std::vector<std::string> arguments;
    uint8_t mode_on_answer;  // 0: the machine answers as it should
    int status;
    uint32_t word;
  };
  // Entry 3 does not exist, so the first row fails before a port is needed. The other two fail on
  // the machine's answer to "|0201": 0x12 leads to 0xF24 and 0x07 to 0xF23, whose low bytes are
  // the statuses.
  const Case cases[] = {
      {{"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:3"}, 0, 0x0D, 0x10D},
      {{"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2"}, 0x12, 0x24, 0xF24},
      {{"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2"}, 0x07, 0x23, 0xF23},
  };
  for (const Case& c : cases) {
    const uint8_t answer = c.mode_on_answer;
    machine_.answer = [answer](const std::string& text) -> std::optional<std::vector<uint8_t>> {
      if (answer != 0 && text == "|0201") return std::vector<uint8_t>{answer};
      return std::nullopt;
    };
    EXPECT_EQ(CVosikApp().Run(c.arguments), c.status);
    EXPECT_EQ(g_ErrorCode.load(), c.word);
  }
  EXPECT_FALSE(platform::FileExists(Path("MACHINE_200614.log")));
  // A factory that yields no port plays a port that cannot be opened. TearDown clears this one as
  // well.
  SetLogPortFactory([](const std::string&, int) { return nullptr; });
  EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2"}), 0x21);
  EXPECT_EQ(g_ErrorCode.load(), 0xF21u);
}

TEST_F(LogCollectionTest, AFailedReadKeepsTheFileOfAnEarlierRun) {
  WriteFile("MACHINE_200614.log", "earlier run");
  machine_.extra_bytes[0x01] = 100;  // more than announced
  EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2"}), 0x34);
  EXPECT_EQ(g_ErrorCode.load(), 0xF34u);
  // Kind 0x81 comes first and is read without fault before 0x01 fails, so the old content also
  // shows that a half-finished collection does not reach the file.
  EXPECT_EQ(ReadFile("MACHINE_200614.log"), "earlier run");
}

TEST_F(LogCollectionTest, WhatTheKindsDidNotBringIsZerosAndALineInTheLog) {
  struct Case {
    const char* name;
    size_t data_bytes;  // what kind 0x01's blocks bring
    size_t missing;     // what its 32-bit size announces beyond them
    uint16_t size16;
    const char* line;   // the log's line on the shortfall, if any
  };
  // The announced totals include 40 header bytes and the 100 data bytes of kind 0x81. Row one adds
  // 0 data bytes and 16 missing ones, 156 in all; row two adds 10 data bytes and the 5 by which
  // its 16-bit size exceeds 20, making 155.
  const Case cases[] = {
      {"no data blocks, a 32-bit size of 16", 0, 16, 20,
       ",[LogRead]   ,Short by 16 bytes of 156 announced; zero-filled at the end\r\n"},
      {"a 16-bit size of 25", 10, 0, 25, ",[LogRead]   ,Short by 5 bytes of 155 announced; zero-filled at the end\r\n"},
      {"a 16-bit size of 20 and every byte", 10, 0, 20, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOfTheDay();
    // The log grows from run to run; without this, the searches below could find a line of an
    // earlier row.
    platform::RemoveFile(Path("Vosik.Log"));
    machine_.logs[0x01] = std::vector<uint8_t>(c.data_bytes, 0xA5);
    // Clears what the row before has set, as the machine is shared by all rows.
    machine_.missing_bytes.erase(0x01);
    if (c.missing != 0) machine_.missing_bytes[0x01] = c.missing;
    machine_.size16[0x01] = c.size16;
    EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2"}), 0);
    const std::string stored = Stored(0x81) + Stored(0x01);
    // A 16-bit size of 20 means no shortfall, so the rows give 16, 5 and 0 zeros. The sum is
    // unsigned: a row with a size below 20 and nothing missing would wrap round to a huge count.
    const size_t zeros = c.missing + c.size16 - 20;
    EXPECT_EQ(ReadFile("MACHINE_200614.log"), stored + std::string(zeros, '\0'));
    const std::string log = ReadFile("Vosik.Log");
    if (c.line != nullptr) {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("[LogRead]"), std::string::npos) << log;
    }
    EXPECT_NE(log.find(",Exit        ,0x00000000,Success\r\n"), std::string::npos);
  }
}

// The log definitions are CP932 text: an output named in Japanese is written under the name the
// file system knows it by, its UTF-8 form, inside the folder of that name.
TEST_F(LogCollectionTest, AnOutputNamedInJapaneseIsWrittenUnderThatName) {
  const std::string folder = reinterpret_cast<const char*>(u8"ログ");
  // The folder has to exist beforehand, since a collection does not create the folder of its
  // output.
  ASSERT_TRUE(platform::MakeDirectories(Path(folder)));
  // Appended to the entries from SetUp. The path is converted to CP932 here because the tool reads
  // the whole file in that encoding.
  WriteFile("logdef.ini", ReadFile("logdef.ini") + "NO 3\r\nTITLE " + platform::Sjis(u8"機械") + "\r\nOUTPUT " +
                              platform::Utf8ToCp932(Path(folder + reinterpret_cast<const char*>(u8"/機械.LOG"))) +
                              "\r\nLOGID 81\r\n");
  EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:3"}), 0);
  EXPECT_EQ(ReadFile(folder + reinterpret_cast<const char*>(u8"/機械_200614.log")), Stored(0x81));
  EXPECT_FALSE(platform::DirectoryExists(platform::Utf8ToCp932(Path(folder)))) << "a folder named by the CP932 bytes";
}

TEST_F(LogCollectionTest, TheOutputIsNeverWrittenOverALinkSymbolicOrHard) {
  const std::string victim = Path("victim");
  const std::string name = Path("MACHINE_200614.log");
  for (const testing::PlantedLink& link : testing::kPlantedLinks) {
    SCOPED_TRACE(link.kind);
    StartOfTheDay();
    // Both link calls fail if the name exists, so the link of the round before has to go first.
    platform::RemoveFile(name);
    // Written before planting, because a hard link needs a file to point to.
    WriteFile("victim", "kept");
    ASSERT_EQ(link.plant(victim.c_str(), name.c_str()), 0);
    EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2"}), 0x18);
    EXPECT_EQ(g_ErrorCode.load(), 0xF18u);
    EXPECT_EQ(ReadFile("victim"), "kept");
    // Reads through the link. Had the tool replaced the link with a new file, the victim would
    // still be intact and this check alone would notice.
    EXPECT_EQ(ReadFile("MACHINE_200614.log"), "kept") << "the link stays as it was";
  }
}

TEST_F(LogCollectionTest, TheShortfallIsLoggedOnlyWithTheFileItDescribes) {
  // The "[LogRead]" line says that zeros were written into the file: a name that is refused,
  // or a file that cannot be written once the name has passed, gets no such line.
  WriteFile("logdef.ini", ReadFile("logdef.ini") + "NO 3\r\nTITLE Nowhere\r\nOUTPUT " +
                              Path("missing/MACHINE.LOG") + "\r\nLOGID 81\r\nLOGID 01\r\n");
  machine_.missing_bytes[0x01] = 16;  // announced, never sent
  const std::string name = Path("MACHINE_200614.log");
  struct Case {
    const char* name;
    const char* entry;
    const testing::PlantedLink* link;  // planted at the output's name
    int status;
  };
  // The last row is the control: with the same 16 bytes missing it does get the line, so its
  // absence in the other rows comes from the refused file and not from a lack of shortfall.
  const Case cases[] = {
      {"a symbolic link at the name", "/LOG:2", &testing::kPlantedLinks[0], 0x18},
      {"a hard link at the name", "/LOG:2", &testing::kPlantedLinks[1], 0x18},
      {"a folder that is not there", "/LOG:3", nullptr, 0x18},
      {"a file of its own", "/LOG:2", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOfTheDay();
    platform::RemoveFile(Path("Vosik.Log"));
    platform::RemoveFile(name);
    WriteFile("victim", "kept");
    if (c.link != nullptr) {
      ASSERT_EQ(c.link->plant(Path("victim").c_str(), name.c_str()), 0);
    }
    EXPECT_EQ(CVosikApp().Run({"/S", "/MODE:2", "/INI:logdef.ini", c.entry}), c.status);
    const std::string log = ReadFile("Vosik.Log");
    if (c.status == 0) {
      // 150 stored bytes and 16 zeros make the 166 announced in the log line.
      EXPECT_EQ(ReadFile("MACHINE_200614.log"), Stored(0x81) + Stored(0x01) + std::string(16, '\0'));
      EXPECT_NE(log.find(",[LogRead]   ,Short by 16 bytes of 166 announced; zero-filled at the end\r\n"),
                std::string::npos) << log;
    } else {
      EXPECT_EQ(g_ErrorCode.load(), 0xF18u);
      EXPECT_EQ(ReadFile("victim"), "kept");
      EXPECT_EQ(log.find("[LogRead]"), std::string::npos) << log;
    }
  }
  // The failed run must not have created the folder on its way.
  EXPECT_FALSE(platform::DirectoryExists(Path("missing")));
}

// The reader on the serial library, named by a device path as the main dialog names ports.
TEST_F(VosikAppTest, LogCollectionTakesADevicePathAsEveryFunctionDoes) {
  logread::testing::FakeLogMachine machine;
  machine.logs[0x01] = std::vector<uint8_t>(70, 0x3C);
  // Declared after the machine it serves, and so destroyed before it.
  logread::testing::PtyLogMachine line(machine);
  ASSERT_TRUE(line.Start());
  // Calls the collection directly, with no port factory set. The file is plain "out.log" because
  // the date is added by RunLogCollection, which is not involved here.
  EXPECT_TRUE(CollectLog(line.SlavePath(), 9600, {0x01}, Path("out.log"))) << std::hex << g_ErrorCode.load();
  const std::vector<uint8_t> header = machine.Header(0x01);
  EXPECT_EQ(ReadFile("out.log"), std::string(header.begin() + 5, header.end()) + std::string(70, '\x3C'));
}

}  // namespace
}  // namespace vosik
