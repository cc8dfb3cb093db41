/*
 * Tests the console front end at two levels: its option, argument and help functions are called
 * directly, and the built program is run as a child process. The FrontEndProgram fixture gives
 * each program test a new folder, installs VOSIK.COM there and passes settings to the child
 * processes through environment variables. A test first puts a tool beside it, or leaves it out on
 * purpose, then calls RunFrontEnd and checks the exit status, the captured output and the record
 * the stub tool leaves. The stub appends to that record, so it covers a whole test, while out_
 * holds the last run only.
 */
#include "console-front-end/front_end.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/pipe/pipe.h"

extern char** environ;

namespace vosik_com {
namespace {

// The wanted results follow the same rule as the tool's own StartsWithOption: the name matches as
// a prefix in any letter case, and a second "/" before the ":" makes the argument a path. So
// "/HELP" counts as "/H", "/home/user/qn.mot" does not, and "/H:/home/x" does because its second
// "/" comes after the colon.
TEST(FrontEndOptions, OptionsAreRecognisedAtTheStartOfAnArgumentOnly) {
  struct Case {
    const char* argument;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"/H", "/H", true},          {"/h", "/H", true},
      {"/HELP", "/H", true},       {"/?", "/?", true},
      {"/home/user/qn.mot", "/H", false},       // a path, not an option
      {"/INI:/home/user/qn.ini", "/H", false},  // an option's value
      {"X/H", "/H", false},        {"H", "/H", false},
      {"/WHO", "/WHO", true},      {"/who", "/WHO", true},
      {"/WH", "/WHO", false},      {"/H:/home/x", "/H", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOption(c.argument, c.name), c.want) << c.argument << " " << c.name;
}

TEST(FrontEndOptions, HelpAndWhoLookAtEveryArgument) {
  EXPECT_TRUE(WantsHelp({"/S", "/MODE:4", "/h"}));
  EXPECT_TRUE(WantsHelp({"/?"}));
  // The values hold "/h" in their paths, so a search inside the arguments instead of at their
  // start would wrongly ask for help here.
  EXPECT_FALSE(WantsHelp({"/S", "/FWFILE:/home/u/QN_A.mot", "/INI:/home/u/qn.ini"}));
  EXPECT_FALSE(WantsHelp({}));
  EXPECT_TRUE(WantsWhoPipe({"/S", "/WHO"}));
  EXPECT_FALSE(WantsWhoPipe({"/S", "/INI:/who/x.ini"}));
}

TEST(FrontEndOptions, TheToolGetsTheArgumentsAsGivenAndTheConsoleMark) {
  // Nothing is normalised on the way: "/s" stays in lower case and the relative path stays
  // relative. The tool's path comes first, as argv[0], and the mark comes last.
  EXPECT_EQ(ToolArguments("/opt/vosik/VOSIK.EXE", {"/s", "/MODE:4", "/INI:Dl/Qn710.ini"}),
            (std::vector<std::string>{"/opt/vosik/VOSIK.EXE", "/s", "/MODE:4", "/INI:Dl/Qn710.ini",
                                      "/CONSOLECALLTOEXE"}));
}

TEST(FrontEndHelp, TheHelpTextIsTheToolsFiftyThreeLines) {
  const std::string_view text = HelpText();
  EXPECT_EQ(text, platform::ReadWholeFile(HELP_TEXT_FILE).value_or(""));
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    // This must be an ASSERT: npos + 1 wraps to 0, so going on without a line feed would restart
    // the loop at the beginning and never end.
    ASSERT_NE(end, std::string_view::npos) << "every line ends with a line feed";
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Stops the test before the indexing below, which reaches lines[52]. The last line is empty, so
  // the text ends with two line feeds in a row.
  ASSERT_EQ(lines.size(), 53u);
  EXPECT_EQ(text.find_first_of("\r\t"), std::string_view::npos);
  EXPECT_EQ(lines[0], "Update main/validation firmware of QN/VEK bill/coin units..");
  EXPECT_EQ(lines[2], "Vosik [/COM[:]port] [/BAUD:baud] [/FW:type]");
  EXPECT_EQ(lines[23], "/FORCE  Update (overwrite) firmware compulsorily without checking the version.");
  EXPECT_EQ(lines[36], "/Log    Set log number for log collection");
  EXPECT_EQ(lines[45], "        Vosik /V /INI:C:\\BELMI\\VOSIK\\QN710.ini /MODE:2 /LOG:2");
  EXPECT_EQ(lines[51], "        Vosik /S /MODE:4");
  EXPECT_EQ(lines[52], "");
}

// The programs run from a folder of their own, as they are installed: VOSIK.COM with the stub
// tool as VOSIK.EXE beside it.
class FrontEndProgram : public ::testing::Test {
 protected:
  // The variables are set in the test process itself. The spawned programs inherit them through
  // environ, and the pipe calls made by the tests see the same values. mkdtemp writes the final
  // name into its argument, which is why the template is a writable array.
  void SetUp() override {
    char dir_template[] = "/tmp/vosik-com-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    front_end_ = dir_ + "/VOSIK.COM";
    Copy(FRONT_END_PROGRAM, front_end_);
    ::setenv("OSTREL_PIPE_DIR", (dir_ + "/pipes").c_str(), 1);
    ::setenv("STUB_TOOL_RECORD", (dir_ + "/record.txt").c_str(), 1);
    ::setenv("OSTREL_LOCK_DIR", (dir_ + "/locks").c_str(), 1);
  }
  // The environment belongs to the whole process, so a variable left set here would change how the
  // stub behaves in the next test.
  void TearDown() override {
    for (const char* name : {"STUB_TOOL_RECORD", "STUB_TOOL_EXIT", "STUB_TOOL_SAY", "STUB_TOOL_SIGNAL",
                             "STUB_TOOL_SLEEP_MS", "OSTREL_PIPE_DIR", "OSTREL_LOCK_DIR"}) {
      ::unsetenv(name);
    }
    std::system(("rm -rf " + dir_).c_str());
  }

  // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this function, and
  // the calling test goes on.
  void Copy(const std::string& from, const std::string& to) {
    const auto bytes = platform::ReadWholeFile(from);
    ASSERT_TRUE(bytes.has_value()) << from;
    ASSERT_TRUE(platform::ReplaceFileAtomically(to, *bytes));
    // The copy has to be executable, or it could not be spawned.
    ASSERT_EQ(::chmod(to.c_str(), 0755), 0);
  }
  void InstallStubTool() { Copy(STUB_TOOL_PROGRAM, dir_ + "/VOSIK.EXE"); }

  // Runs VOSIK.COM with the arguments; its standard output goes to `out_` (or to `out_path`).
  int RunFrontEnd(std::vector<std::string> arguments, std::string out_path = "") {
    arguments.insert(arguments.begin(), front_end_);
    std::vector<char*> argv;
    // The pointers refer to the strings inside `arguments`, so that vector must not change between
    // here and the spawn.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (out_path.empty()) out_path = dir_ + "/stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the file at each run, so out_ never carries text over from an earlier one.
    // Only descriptor 1 is redirected; standard error stays that of the test.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Relative names in the arguments, such as "Missing.ini", then resolve in the test's folder
    // and not where the test was started.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, front_end_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    out_ = platform::ReadWholeFile(out_path).value_or("");
    // An exit status lies between 0 and 255, so -1 can only mean that the front end itself did not
    // exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Holds the arguments of every stub run in this test, one after the other. An empty result
  // stands for a tool that was never started.
  std::string Recorded() { return platform::ReadWholeFile(dir_ + "/record.txt").value_or(""); }

  std::string dir_;
  std::string front_end_;
  std::string out_;
};

TEST_F(FrontEndProgram, HelpIsPrintedWithoutStartingTheTool) {
  // The stub is installed although it must not run: without it, the empty record checked below
  // would prove nothing.
  InstallStubTool();
  for (const char* help : {"/h", "/HELP", "/?"}) {
    EXPECT_EQ(RunFrontEnd({"/S", help, "/MODE:4"}), 0) << help;
    EXPECT_EQ(out_, std::string(HelpText()) + "\n");
  }
  EXPECT_EQ(Recorded(), "");
}

TEST_F(FrontEndProgram, TheToolBesideItIsStartedAndItsStatusPassedOn) {
  InstallStubTool();
  // 200 lies above 127, so the loop also covers a status that would turn negative in a signed
  // byte.
  for (const char* status : {"0", "65", "200"}) {
    ::setenv("STUB_TOOL_EXIT", status, 1);
    EXPECT_EQ(RunFrontEnd({"/S", "/MODE:4", "/INI:/home/u/Qn.ini"}), std::atoi(status));
  }
  const std::string one_run = dir_ + "/VOSIK.EXE\n/S\n/MODE:4\n/INI:/home/u/Qn.ini\n/CONSOLECALLTOEXE\n";
  EXPECT_EQ(Recorded(), one_run + one_run + one_run);
  EXPECT_EQ(out_, "");
}

TEST_F(FrontEndProgram, AToolKilledByASignalGivesTheShellsStatus) {
  InstallStubTool();
  ::setenv("STUB_TOOL_SIGNAL", "15", 1);
  // The stub raises signal 15 on itself, and the front end must report 128 + 15 = 143, as a shell
  // does.
  EXPECT_EQ(RunFrontEnd({"/S"}), 128 + 15);
}

// InstallStubTool is left out on purpose, so there is no VOSIK.EXE in the folder.
TEST_F(FrontEndProgram, AMissingToolIsTheFrontEndsOwnFailure) {
  EXPECT_EQ(RunFrontEnd({"/S", "/MODE:4"}), kOwnFailure);
  EXPECT_EQ(out_, "");
}

TEST_F(FrontEndProgram, WhoRelaysWhatAWriterSendsAndEndsWithTheTool) {
  InstallStubTool();
  ::setenv("STUB_TOOL_SAY", "VOSIK.EXE here", 1);
  ::setenv("STUB_TOOL_EXIT", "3", 1);
  EXPECT_EQ(RunFrontEnd({"/WHO", "/S"}), 3);
  // The stub sends its text without a line feed, so the one expected here is added by the front
  // end.
  EXPECT_EQ(out_, "VOSIK.EXE here\n");
  // Guards the next check: an empty path would also count as a file that does not exist.
  EXPECT_EQ(platform::PipeSocketPath(kWhoPipeName).empty(), false);
  EXPECT_FALSE(platform::FileExists(platform::PipeSocketPath(kWhoPipeName))) << "the pipe goes with the front end";

  // No writer at all: the wait still ends when the tool ends.
  ::unsetenv("STUB_TOOL_SAY");
  ::setenv("STUB_TOOL_SLEEP_MS", "300", 1);
  // STUB_TOOL_EXIT is still 3 from the first half. The stub sleeps 300 ms without connecting, so
  // the front end has to notice the tool's end while no writer is there.
  EXPECT_EQ(RunFrontEnd({"/who"}), 3);
  EXPECT_EQ(out_, "");
}

TEST_F(FrontEndProgram, AWriterThatNeverStopsDoesNotOutliveTheTool) {
  InstallStubTool();
  ::setenv("STUB_TOOL_SLEEP_MS", "1000", 1);
  ::setenv("STUB_TOOL_EXIT", "4", 1);
  // Sends as fast as anyone reads, for a minute at most, so that something is always waiting.
  std::atomic<bool> front_end_ended{false};
  std::atomic<bool> connected{false};
  std::atomic<bool> reached_the_minute{false};
  std::thread writer([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::unique_ptr<platform::ByteStream> pipe;
    // The pipe appears only once the front end listens, so connecting is retried every 5 ms.
    // Checking front_end_ended keeps the join below from waiting out the minute when the front end
    // fails early.
    while (!pipe && !front_end_ended && std::chrono::steady_clock::now() < give_up) {
      pipe = platform::ConnectPipe(kWhoPipeName, nullptr);
      if (!pipe) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!pipe) return;
    connected = true;
    const std::string chunk(4096, 'w');
    while (std::chrono::steady_clock::now() < give_up) {
      int error = 0;
      // A failed write is the expected way out: it comes when the front end has closed its end.
      // Reaching the deadline instead is what the last check reports.
      if (!pipe->Write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), &error)) return;
    }
    reached_the_minute = true;
  });
  // The front end relays a block at a time, slowly: its output stays small.
  EXPECT_EQ(RunFrontEnd({"/WHO", "/S"}, dir_ + "/relayed.txt"), 4);
  // Must be set before the join, because a writer that is still trying to connect stops on this
  // flag.
  front_end_ended = true;
  writer.join();
  // A writer that never got through would end the same way, and prove nothing.
  EXPECT_TRUE(connected);
  EXPECT_EQ(out_.substr(0, 5), "wwwww") << "the front end took the writer and relayed it";
  EXPECT_FALSE(reached_the_minute) << "the front end kept reading after the tool had ended";
}

TEST_F(FrontEndProgram, AWhoPipeThatCannotBeMadeStopsBeforeTheTool) {
  InstallStubTool();
  int error = 0;
  // `other` keeps the pipe name taken until the test ends, so the front end finds it in use when
  // it tries to listen.
  auto other = platform::ListenPipe(kWhoPipeName, &error);  // one instance only
  ASSERT_NE(other, nullptr) << error;
  EXPECT_EQ(RunFrontEnd({"/WHO", "/S"}), kOwnFailure);
  EXPECT_EQ(Recorded(), "");
}

TEST_F(FrontEndProgram, TheRealToolsStatusAndLogComeThrough) {
  Copy(REAL_TOOL_PROGRAM, dir_ + "/VOSIK.EXE");
  // "/S" and "/V" together are refused by DecideStart with error word 1, which arrives here as the
  // exit status.
  EXPECT_EQ(RunFrontEnd({"/S", "/V"}), 1);
  // Port, baud rate and FW type are all valid, so the first rule that fails is the missing
  // parameter file, 0x10. The log line checked below carries the same word.
  EXPECT_EQ(RunFrontEnd({"/s", "/MODE:3", "/FW:2", "/INI:Missing.ini"}), 0x10);
  const std::string log = platform::ReadWholeFile(dir_ + "/Vosik.Log").value_or("");
  EXPECT_NE(log.find(",CmdLine     ,/S /V /CONSOLECALLTOEXE\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(",Exit        ,0x00000010,ERROR=INI file is not found.,BLOCK=(EMPTY),STEP=(EMPTY)\r\n"),
            std::string::npos);
  EXPECT_EQ(out_, "");
}

}  // namespace
}  // namespace vosik_com
