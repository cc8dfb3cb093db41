// VOSIK.EXE as a program: each run in a folder of its own (the tool's logs go to its current
// directory), with its own lock folder.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "download-tool/log-reader/tests/fake_log_machine.h"
#include "download-tool/app/tests/planted_links.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "tools/unit-simulator/pty_pair.h"
#include "tools/unit-simulator/pty_unit_server.h"
#include "platform/process/process.h"

namespace vosik {
namespace {

class VosikProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/vosik-program-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    ::setenv("OSTREL_LOCK_DIR", (dir_ + "/locks").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_LOCK_DIR");
    std::system(("rm -rf " + dir_).c_str());
  }

  // Runs the tool with the arguments in the test's folder, in an environment without a display
  // (so that no window can wait for a user) plus `extra`.
  int RunTool(std::vector<std::string> arguments, const std::vector<std::string>& extra = {}) {
    const std::string program = program_;
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"OSTREL_LOCK_DIR=" + dir_ + "/locks", "PATH=/usr/bin:/bin", "HOME=" + dir_};
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  std::string Log() { return platform::ReadWholeFile(dir_ + "/Vosik.Log").value_or(""); }
  // A registry file in which COM7 is the pty's slave.
  std::string RegistryWithCom7(const std::string& slave_path) {
    const std::string registry = dir_ + "/registry.reg";
    EXPECT_TRUE(platform::ReplaceFileAtomically(
        registry, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n\"" + slave_path +
                      "\"=\"COM7\"\r\n"));
    return "OSTREL_REGISTRY=" + registry;
  }
  // Runs a copy of the program from a folder of its own (it writes "Version.txt" beside itself).
  std::string InstallCopy() {
    const std::string folder = dir_ + "/bin";
    EXPECT_TRUE(platform::MakeDirectories(folder));
    const std::string copy = folder + "/VOSIK.EXE";
    EXPECT_TRUE(platform::ReplaceFileAtomically(copy, platform::ReadWholeFile(VOSIK_PROGRAM).value_or("")));
    EXPECT_EQ(::chmod(copy.c_str(), 0755), 0);
    program_ = copy;
    return folder;
  }

  // What a run with windows needs: Qt's offscreen platform, and the sanitizers told about the
  // system's Qt and fontconfig, which are built without them (their own threads look racy, and
  // fontconfig keeps its caches to the end).
  std::vector<std::string> Offscreen(const std::string& registry) {
    const std::string suppressions = dir_ + "/tsan.supp";
    EXPECT_TRUE(platform::ReplaceFileAtomically(
        suppressions, "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\n"
                      "called_from_lib:libQt6Widgets.so.6\ncalled_from_lib:libfontconfig.so.1\n"));
    return {registry, "QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0",
            "TSAN_OPTIONS=suppressions=" + suppressions};
  }

  std::string dir_;
  std::string program_ = VOSIK_PROGRAM;
};

const char* const kStamp = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d\d\d)";

// A coin-unit image and its download parameters in the folder (below).
std::vector<uint8_t> WriteCoinUnitUpdate(const std::string& dir);

std::string Literal(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

TEST_F(VosikProgram, StartUpErrorsEndTheRunWithTheirStatusAndExitLine) {
  platform::AppendToFile(dir_ + "/Qn710.ini", "");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* word;
    const char* result;
  };
  const Case cases[] = {
      {{"/S", "/V"}, 1, "0x00000001", "ERROR=Mode parameters is improper.,BLOCK=(EMPTY),STEP=(EMPTY)"},
      {{"/s", "/MODE:4", "/COM:0"}, 2, "0x00000002", "ERROR=Port parameter is improper.,BLOCK=(EMPTY),STEP=(EMPTY)"},
      {{"/COM:256"}, 2, "0x00000002", "ERROR=Port parameter is improper.,BLOCK=(EMPTY),STEP=(EMPTY)"},
      {{"/S", "/MODE:3", "/FW:2", "/INI:Missing.ini"}, 16, "0x00000010",
       "ERROR=INI file is not found.,BLOCK=(EMPTY),STEP=(EMPTY)"},
      {{"/S", "/MODE:1", "/FW:2", "/INI:Qn710.ini"}, 6, "0x00000006",
       "ERROR=MOT parameter is improper.,BLOCK=(EMPTY),STEP=(EMPTY)"},
      {{"/V", "/MODE:2", "/INI:Qn710.ini", "/LOG:0"}, 13, "0x0000000D",
       "ERROR=LOG parameter is improper.,BLOCK=(EMPTY),STEP=(EMPTY)"},
  };
  for (const Case& c : cases) {
    platform::RemoveFile(dir_ + "/Vosik.Log");
    std::string line;
    for (const std::string& a : c.arguments) line += (line.empty() ? "" : " ") + a;
    EXPECT_EQ(RunTool(c.arguments), c.status) << line;
    const std::regex want(std::string("^") + kStamp + Literal(",CmdLine     ," + line + "\r\n") + kStamp +
                          Literal(std::string(",Exit        ,") + c.word + "," + c.result + "\r\n\r\n") + "$");
    EXPECT_TRUE(std::regex_match(Log(), want)) << Log();
  }
}

TEST_F(VosikProgram, AnArgumentWithALineBreakStaysOnItsLogLine) {
  const std::string forged = "/COM:0\r\n06/14/20 13:45:10.007,Exit        ,0x00000000,Success";
  EXPECT_EQ(RunTool({"/S", forged}), 2);
  const std::regex want(std::string("^") + kStamp +
                        Literal(",CmdLine     ,/S /COM:0\\x0D\\x0A06/14/20 13:45:10.007,Exit        ,0x00000000,Success\r\n") +
                        kStamp + Literal(",Exit        ,0x00000002,ERROR=Port parameter is improper.,BLOCK=(EMPTY),STEP=(EMPTY)\r\n\r\n") +
                        "$");
  EXPECT_TRUE(std::regex_match(Log(), want)) << Log();
}

TEST_F(VosikProgram, ALineFeedAfterAFirstByteIsNotLoggedAsATypedEscape) {
  // "あ" as a UTF-8 terminal types it ends in 0x82, which begins a two-byte CP932 character: a
  // line feed behind it, and a typed "\x0A" behind it, must give two different log lines.
  const std::string a = "\xE3\x81\x82";
  const struct {
    std::string argument;
    std::string logged;
  } cases[] = {
      {"/X:" + a + "\nZ", "/X:" + a.substr(0, 2) + "\\x82\\x0AZ"},
      {"/X:" + a + "\\x0AZ", "/X:" + a + "\\x0AZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    platform::RemoveFile(dir_ + "/Vosik.Log");
    EXPECT_EQ(RunTool({"/S", "/MODE:4", "/COM:99", c.argument}), 0x21);
    const std::string log = Log();
    const size_t from = log.find(",CmdLine     ,");
    ASSERT_NE(from, std::string::npos) << log;
    EXPECT_EQ(log.substr(from, log.find("\r\n", from) - from), ",CmdLine     ,/S /MODE:4 /COM:99 " + c.logged);
  }
}

TEST_F(VosikProgram, FilesThatAreNoRegularFilesEndTheRunWithTheCannotOpenWord) {
  WriteCoinUnitUpdate(dir_);
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/zero.ini").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/QN_C0102.MOT").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir_ + "/fifo.ini").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ + "/QN_C0103.MOT").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* word;
  };
  const Case cases[] = {
      {{"/S", "/MODE:3", "/FW:2", "/INI:zero.ini"}, 0x14, "0x00030114"},
      {{"/S", "/MODE:3", "/FW:2", "/INI:fifo.ini"}, 0x14, "0x00030114"},
      {{"/S", "/MODE:2", "/INI:fifo.ini", "/LOG:1"}, 0x14, "0x00000114"},
      {{"/S", "/MODE:1", "/FW:2", "/INI:zero.ini", "/FWFILE:QN_C0101.MOT"}, 0x14, "0x00030114"},
      {{"/S", "/MODE:1", "/FW:2", "/INI:Dl.ini", "/FWFILE:QN_C0102.MOT"}, 0x15, "0x00030115"},
      {{"/S", "/MODE:1", "/FW:2", "/INI:Dl.ini", "/FWFILE:QN_C0103.MOT"}, 0x15, "0x00030115"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[3]);
    platform::RemoveFile(dir_ + "/Vosik.Log");
    EXPECT_EQ(RunTool(c.arguments), c.status);
    EXPECT_NE(Log().find(std::string(",Exit        ,") + c.word + ","), std::string::npos) << Log();
  }
}

TEST_F(VosikProgram, ASecondCopyIsRefusedWhileTheFirstRuns) {
  platform::InstanceLock first;
  ASSERT_EQ(platform::InstanceLock::TryAcquire("MyInstance", &first, nullptr),
            platform::InstanceLock::Outcome::kAcquired);
  EXPECT_EQ(RunTool({"/S", "/MODE:4"}), 0x41);
  EXPECT_EQ(RunTool({"/H"}), 0x41);
  EXPECT_NE(Log().find(",Exit        ,0x00000041,ERROR=It is already under starting.,BLOCK=(EMPTY),STEP=(EMPTY)\r\n"),
            std::string::npos);
  first.Release();
  EXPECT_EQ(RunTool({"/S", "/V"}), 1);
}

TEST_F(VosikProgram, SilentModeNeedsNoDisplay) {
  // The SSW setting, which shows its progress window with "/V": here it runs to its end with a
  // window system that would end the program at once if it were loaded (no display to reach).
  unitsim::UnitMachine units;
  unitsim::PtyUnitServer server(units);
  ASSERT_TRUE(server.Start());
  const std::string registry = RegistryWithCom7(server.SlavePath());
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir_ + "/ssw.ini", "SSW5 5A\r\n"));
  EXPECT_EQ(RunTool({"/S", "/MODE:3", "/FW:2", "/INI:ssw.ini", "/COM:7"}, {registry, "QT_QPA_PLATFORM=xcb"}), 0)
      << Log();
  server.Stop();
  EXPECT_EQ(units.Ssw('0')[5 - 1], 0x5A);
}

TEST_F(VosikProgram, SilentLogCollectionOverASerialLineWritesItsDatedFile) {
  logread::testing::FakeLogMachine machine;
  machine.logs[0x81] = std::vector<uint8_t>(130, 0x3C);
  machine.logs[0x01] = std::vector<uint8_t>(5, 0xC3);
  logread::testing::PtyLogMachine line(machine);
  ASSERT_TRUE(line.Start());
  const std::string registry = RegistryWithCom7(line.SlavePath());
  ASSERT_TRUE(platform::ReplaceFileAtomically(
      dir_ + "/logdef.ini", "NO 2\r\nTITLE Machine\r\nOUTPUT " + dir_ + "/Machine.LOG\r\nLOGID 81\r\nLOGID 01\r\n"));
  EXPECT_EQ(RunTool({"/S", "/MODE:2", "/INI:logdef.ini", "/LOG:2", "/COM:7"}, {registry}), 0)
      << Log();
  const std::vector<std::string> written = platform::ListDirectory(dir_, "Machine_??????.log");
  ASSERT_EQ(written.size(), 1u);
  std::string want;
  for (uint8_t kind : {0x81, 0x01}) {
    const std::vector<uint8_t> header = machine.Header(kind);
    want.append(header.begin() + 5, header.end());
    want.append(machine.logs[kind].begin(), machine.logs[kind].end());
  }
  EXPECT_EQ(platform::ReadWholeFile(dir_ + "/" + written[0]).value_or(""), want);
  const std::vector<std::string> received = machine.Received();
  EXPECT_EQ(std::count(received.begin(), received.end(), "|0201"), 2);
}

TEST_F(VosikProgram, VersionCheckWritesVersionTxtBesideTheProgram) {
  unitsim::UnitMachine units;
  units.Config().versions = {{6, "0120"}, {2, "0210"}, {0, "0310"}, {3, "0410"}, {1, "0510"}, {5, "0610"}};
  unitsim::PtyUnitServer server(units);
  ASSERT_TRUE(server.Start());
  const std::string registry = RegistryWithCom7(server.SlavePath());
  const std::string folder = InstallCopy();
  EXPECT_EQ(RunTool({"/S", "/MODE:4", "/COM:7"}, {registry}), 0) << Log();
  // The simulated units report the sum 1A2B.
  const std::string want = platform::Sjis(u8"本体部") + ":0120/1A2B\r\n" + platform::Sjis(u8"硬貨本体部") +
                           ":0210/1A2B\r\n" + platform::Sjis(u8"紙幣本体部") + ":0310/1A2B\r\n" +
                           platform::Sjis(u8"硬貨識別部") + ":0410/1A2B\r\n" + platform::Sjis(u8"紙幣識別部") +
                           ":0510/1A2B\r\n" + platform::Sjis(u8"棒金ドロア本体部") + ":0610/1A2B\r\n";
  const std::string written = platform::ReadWholeFile(folder + "/Version.txt").value_or("");
  EXPECT_EQ(written, want);

  // Verbose mode shows its progress window (offscreen here) and writes the same file.
  platform::RemoveFile(folder + "/Version.txt");
  EXPECT_EQ(RunTool({"/V", "/MODE:4", "/COM:7"}, Offscreen(registry)), 0) << Log();
  EXPECT_EQ(platform::ReadWholeFile(folder + "/Version.txt").value_or(""), want);

  // A "Version.txt" that cannot be written (here a folder of that name): the read succeeds, the
  // file does not.
  platform::RemoveFile(folder + "/Version.txt");
  ASSERT_TRUE(platform::MakeDirectories(folder + "/Version.txt"));
  EXPECT_EQ(RunTool({"/S", "/MODE:4", "/COM:7"}, {registry}), 0x19);
  EXPECT_NE(Log().find(",Exit        ,0x00001219,"), std::string::npos);
  // A port that is not there.
  EXPECT_EQ(RunTool({"/S", "/MODE:4", "/COM:7"}, {RegistryWithCom7(dir_ + "/no-such-tty")}), 0x21);
  EXPECT_NE(Log().find(",Exit        ,0x00001221,"), std::string::npos);
}

TEST_F(VosikProgram, VersionTxtIsNeverWrittenThroughALinkSymbolicOrHard) {
  unitsim::UnitMachine units;
  units.Config().versions = {{6, "0120"}, {2, "0210"}, {0, "0310"}, {3, "0410"}, {1, "0510"}, {5, "0610"}};
  unitsim::PtyUnitServer server(units);
  ASSERT_TRUE(server.Start());
  const std::string folder = InstallCopy();
  const std::string victim = dir_ + "/victim";
  const std::string name = folder + "/Version.txt";
  for (const testing::PlantedLink& link : testing::kPlantedLinks) {
    SCOPED_TRACE(link.kind);
    platform::RemoveFile(name);
    platform::RemoveFile(dir_ + "/Vosik.Log");  // so that each row's exit line is its own
    ASSERT_TRUE(platform::ReplaceFileAtomically(victim, "kept"));
    ASSERT_EQ(link.plant(victim.c_str(), name.c_str()), 0);
    EXPECT_EQ(RunTool({"/S", "/MODE:4", "/COM:7"}, {RegistryWithCom7(server.SlavePath())}), 0x19);
    EXPECT_NE(Log().find(",Exit        ,0x00001219,"), std::string::npos);
    EXPECT_EQ(platform::ReadWholeFile(victim).value_or(""), "kept");
  }
}

// A line that never stops sending: a thread keeps the pty's input to the tool full, whenever
// there is room, and throws away what the tool sends, until it is stopped.
class BabblingPty {
 public:
  BabblingPty() {
    ::fcntl(pty_.Master(), F_SETFL, ::fcntl(pty_.Master(), F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] {
      const std::string babble(4096, 'U');
      char sink[256];
      while (!stop_) {
        pollfd p{pty_.Master(), POLLOUT | POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        if (p.revents & POLLOUT) {
          [[maybe_unused]] const ssize_t written = ::write(pty_.Master(), babble.data(), babble.size());
        }
        if (p.revents & POLLIN) {
          [[maybe_unused]] const ssize_t read = ::read(pty_.Master(), sink, sizeof sink);
        }
      }
    });
  }
  ~BabblingPty() {
    stop_ = true;
    thread_.join();
  }
  const std::string& SlavePath() const { return pty_.SlavePath(); }

 private:
  unitsim::PtyPair pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(VosikProgram, ABabblingLineEndsTheVersionCheckWithItsWord) {
  BabblingPty line;
  EXPECT_EQ(RunTool({"/S", "/MODE:4", "/COM:7"}, {RegistryWithCom7(line.SlavePath())}), 0x25);
  EXPECT_NE(Log().find(",Exit        ,0x00001225,"), std::string::npos) << Log();
}

TEST_F(VosikProgram, SilentSswSettingWritesTheSwitchesOfTheUnit) {
  unitsim::UnitMachine units;
  unitsim::PtyUnitServer server(units);
  ASSERT_TRUE(server.Start());
  const std::string registry = RegistryWithCom7(server.SlavePath());
  ASSERT_TRUE(platform::ReplaceFileAtomically(dir_ + "/ssw.ini", "SSW1 11\r\nSSW150 AB\r\nSSW200 FF\r\n"));
  EXPECT_EQ(RunTool({"/S", "/MODE:3", "/FW:2", "/INI:ssw.ini", "/COM:7"}, {registry}), 0) << Log();
  server.Stop();
  EXPECT_EQ(units.Ssw('0')[0], 0x11);
  EXPECT_EQ(units.Ssw('0')[149], 0xAB);
  EXPECT_EQ(units.Ssw('0')[199], 0xFF);
  // Only the bill and coin units take switches: the main unit's FW type ends with its unit's 4.
  EXPECT_EQ(RunTool({"/S", "/MODE:3", "/FW:1", "/INI:ssw.ini", "/COM:7"}, {registry}), 4);
  EXPECT_NE(Log().find(",Exit        ,0x00070004,ERROR=F/W Type parameter is improper.,BLOCK=Main CPU,STEP=(EMPTY)"),
            std::string::npos);
}

// A coin-unit image of 0x2000 bytes with its file ID "QN710C" at 0x100 and its version "0101" at
// 0x1FF0, as S214 records (16 bytes a line), and the download parameters that describe it.
std::vector<uint8_t> WriteCoinUnitUpdate(const std::string& dir) {
  std::vector<uint8_t> image(0x2000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 512);
  std::memcpy(image.data() + 0x100, "QN710C", 6);
  std::memcpy(image.data() + 0x1FF0, "0101", 4);
  std::string records;
  for (uint32_t address = 0; address < image.size(); address += 16) {
    std::vector<uint8_t> body{0x14, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address)};
    body.insert(body.end(), image.begin() + address, image.begin() + address + 16);
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    body.push_back(static_cast<uint8_t>(~sum));
    records += "S2" + platform::HexUpper(body.data(), body.size()) + "\r\n";
  }
  EXPECT_TRUE(platform::ReplaceFileAtomically(dir + "/QN_C0101.MOT", records));
  EXPECT_TRUE(platform::ReplaceFileAtomically(
      dir + "/Dl.ini", "PROGRAM_SIZE 2000\r\nBLOCK1 1234\r\nADDRESS1 0\r\nVER_ADDRESS 1FF0\r\nVER_SIZE 4\r\n"
                       "CHECK_DATA QN710C\r\nCHECK_ADDRESS 100\r\n"));
  return image;
}

TEST_F(VosikProgram, FirmwareUpdateWritesTheImageIntoTheUnitSilentAndVerbose) {
  const std::vector<uint8_t> image = WriteCoinUnitUpdate(dir_);
  unitsim::UnitMachine units;
  unitsim::UnitConfig& c = units.Config();
  c.target = 2;
  c.program_size = 0x2000;
  c.id_text = "QN710C";
  c.versions[2] = "0100";
  unitsim::PtyUnitServer server(units);
  ASSERT_TRUE(server.Start());
  const std::string registry = RegistryWithCom7(server.SlavePath());
  EXPECT_EQ(RunTool({"/S", "/MODE:1", "/FW:2", "/INI:Dl.ini", "/FWFILE:QN_C0101.MOT", "/COM:7"}, {registry}), 0)
      << Log();
  {
    auto lock = server.Locked();
    ASSERT_GE(units.Flash().size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), units.Flash().begin()));
    EXPECT_FALSE(units.InBootLoader());
  }
  // The same in verbose mode: the modal progress window (offscreen) runs the update and closes
  // itself at its end.
  {
    auto lock = server.Locked();
    std::fill(units.Flash().begin(), units.Flash().end(), 0);
  }
  EXPECT_EQ(RunTool({"/V", "/MODE:1", "/FW:2", "/INI:Dl.ini", "/FWFILE:QN_C0101.MOT", "/COM:7", "/FORCE"},
                    Offscreen(registry)),
            0)
      << Log();
  {
    auto lock = server.Locked();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), units.Flash().begin()));
  }
  // The unit runs 0101 now: the same version again is refused, unless forced.
  {
    auto lock = server.Locked();
    units.Config().versions[2] = "0101";
  }
  EXPECT_EQ(RunTool({"/S", "/MODE:1", "/FW:2", "/INI:Dl.ini", "/FWFILE:QN_C0101.MOT", "/COM:7"}, {registry}), 0x30);
}

}  // namespace
}  // namespace vosik
