// The control-object program run as a child process against the fake service.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/control-object/tests/fake_service.h"
#include "tools/control-object/tests/temp_registry.h"

// POSIX leaves this for the program to declare. Run passes it on, so the child sees the
// environment of the test process.
extern char** environ;

namespace control_object {
namespace {

// An exit code of -1 means that the program did not start or did not exit normally, such as by a
// signal. WEXITSTATUS gives 0 to 255, so the two cannot be confused.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // path is returned. Every call writes the same file, replacing the script before it.
  std::string WriteScript(const std::string& text) {
    const std::string path = registry_.Dir() + "/script.txt";
    std::ofstream(path) << text;
    return path;
  }

  // Runs the program with `args`, standard input from `stdin_path`, output into files.
  Outcome Run(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null") {
    const std::string out_path = registry_.Dir() + "/out.txt";
    const std::string err_path = registry_.Dir() + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> all = {CONTROL_OBJECT_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer into the strings of `all`, so that vector must be complete before this
    // loop and stay unchanged until the spawn. The null at the end is how the child finds the end
    // of its arguments.
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // This form does not search PATH, so CONTROL_OBJECT_PROGRAM has to be a path to the program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return outcome;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      outcome.exit_code = WEXITSTATUS(status);
    }
    outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
    return outcome;
  }

  // Tests append to these, and a later option overrides an earlier one: the unknown ProgID case
  // adds a second --progid and expects that one to be used.
  std::vector<std::string> FakeArgs() {
    return {"--register", FAKE_SERVICE_PATH, "--progid", control_object_test::kFakeProgId};
  }

  control_object_test::TempRegistry registry_;
};

constexpr char kScript[] =
    "# open, talk, close\n"
    "OpenService \"CashChanger\" \"BelmiVEK-90-E/QN-90\"\n"
    "expect 0\n"
    "DirectIO 16 &data=0 &text=\"\"   # echo\n"
    "\n"
    "DispenseChange 1230\n"
    "wait-for SOStatusUpdate 91 20000\n"
    "CloseService\n";

TEST_F(ProgramTest, RunsAScriptPrintingResultsValuesAndEvents) {
  std::vector<std::string> args = FakeArgs();
  args.push_back(WriteScript(kScript));
  const Outcome run = Run(args);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Lines holding only a comment or nothing are not echoed, while a comment after a statement is.
  // DirectIO starts with data 0, the fake adds 1, and both the result and the event show 1.
  const std::string want_prefix =
      "> OpenService \"CashChanger\" \"BelmiVEK-90-E/QN-90\"\n"
      "-> 0\n"
      "> expect 0\n"
      "> DirectIO 16 &data=0 &text=\"\"   # echo\n"
      "-> 0\n"
      "   &data=1\n"
      "   &text=\"応答:\"\n"
      "event SODirectIO 16 &data=1 &text=\"応答:\"\n"
      "> DispenseChange 1230\n"
      "-> 0\n";
  EXPECT_EQ(run.out.substr(0, want_prefix.size()), want_prefix) << run.out;
  // Searched for anywhere, since the event comes from another thread and its exact place after
  // DispenseChange is not fixed.
  EXPECT_NE(run.out.find("event SOStatusUpdate 91\n"), std::string::npos) << run.out;
}

TEST_F(ProgramTest, ReadsStandardInputWithoutAScript) {
  // The script is given as standard input and not as an argument, so the message names stdin. The
  // added expect has no newline after it and is still run; it compares with the result of
  // CloseService, the last call.
  const Outcome run = Run(FakeArgs(), WriteScript(std::string(kScript) + "expect 5"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("event SOStatusUpdate 91\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "stdin:9: expect failed: CloseService -> 0, expected 5\n");
}

// Code 1 means that the script ran and an expectation or wait failed; code 2 means that the
// script, an option or the setup was wrong.
TEST_F(ProgramTest, ExitCodesTellFailuresFromErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> extra_args;  // after the fake's
    const char* script;                   // null: no script written
    int want_exit;
    const char* err_part;
  };
  // NotReached would end with code 2 as an unknown name, so code 1 in the first case also shows
  // that the run stops at the failed expect. An empty script is still written and passed; only
  // null leaves it out.
  const Case cases[] = {
      {"failed expect", {}, "GetOpenResult\nexpect 1\nNotReached\n", 1,
       "script.txt:2: expect failed: GetOpenResult -> 0, expected 1"},
      {"failed wait-for", {}, "wait-for SOData 10\n", 1, "wait-for failed: no SOData"},
      {"unknown name", {}, "GetOpenResult\nNoSuchMethod\n", 2,
       "script.txt:2: error: NoSuchMethod: unknown method name"},
      {"syntax", {}, "DispenseChange 12 34 56 x\n", 2, "strings need quotes"},
      {"missing script", {"/nonexistent/script.txt"}, nullptr, 2, "cannot read"},
      {"unknown ProgID", {"--progid", "Ostrel.Nothing"}, "", 2, "cannot create Ostrel.Nothing"},
      {"unknown option", {"--frobnicate"}, "", 2, "usage: control-object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = FakeArgs();
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    if (c.script != nullptr) args.push_back(WriteScript(c.script));
    const Outcome run = Run(args);
    EXPECT_EQ(run.exit_code, c.want_exit) << run.err;
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;
  }
}

// The registry file keeps the library's path as CP932 text: a library in a folder whose name
// CP932 cannot hold is refused before anything is written, and the message says which path and
// why rather than the bare code.
TEST_F(ProgramTest, ALibraryWhosePathTheRegistryCannotHoldIsRefusedWithTheReason) {
  // CP932 has no é, which makes this folder's name one that the registry file cannot hold.
  const std::filesystem::path folder = std::filesystem::path(registry_.Dir()) / u8"Café";
  std::filesystem::create_directories(folder);
  const std::string copy = (folder / "fake.so").string();
  std::filesystem::copy_file(FAKE_SERVICE_PATH, copy);
  const Outcome run = Run({"--register", copy, "--progid", control_object_test::kFakeProgId});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("error: cannot register " + copy + " (0x80040201): ")) << run.err;
  // The first part of the message repeats the path as it was given, while the reason names the
  // resolved one. The two differ when the temporary folder is reached through a symbolic link,
  // hence canonical here.
  const std::string why = "cannot hold " + std::filesystem::canonical(copy).string() + " exactly";
  EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(registry_.Path())) << "nothing was written";
}

}  // namespace
}  // namespace control_object
