// Starting programs: the argument vector reaches the program untouched (no shell reads it), no
// descriptor of ours leaks into it, failures to start are reported, and a detached program is
// reaped when it ends.

#include "platform/process/process.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPatienceMs = 20000;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/process_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheyAreAndNoDescriptorLeaks) {
  // A descriptor without close-on-exec, as a careless part of a host program might leave one.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const std::string script =
      "cd \"$0\" && printf '%s\\n' \"$@\" > args && "
      "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo leaked > fds; fi";
  int error = 0;
  auto process = StartProcess("/bin/sh", {"-c", script, dir_.string(), "a b", "$(touch pwned)",
                                          "*", ";exit 3", ""}, &error);
  ASSERT_NE(process, nullptr) << error;
  EXPECT_EQ(process->WaitForExit(kPatienceMs), 0);
  ::close(leaked);
  EXPECT_EQ(Read("args"), "a b\n$(touch pwned)\n*\n;exit 3\n\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "fds")) << "the child saw our descriptor";
}

TEST_F(ProcessTest, ExitStatusAndFailuresToStart) {
  int error = 0;
  auto exits = StartProcess("/bin/sh", {"-c", "exit 7"}, &error);
  ASSERT_NE(exits, nullptr);
  EXPECT_EQ(exits->WaitForExit(kPatienceMs), 7);
  EXPECT_EQ(exits->WaitForExit(0), 7) << "asked again after the end";

  auto killed = StartProcess("/bin/sh", {"-c", "kill -9 $$"}, &error);
  ASSERT_NE(killed, nullptr);
  EXPECT_EQ(killed->WaitForExit(kPatienceMs), 128 + 9);

  auto runs = StartProcess("/bin/sleep", {"30"}, &error);
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->WaitForExit(0), std::nullopt);
  ::kill(runs->Id(), SIGKILL);
  EXPECT_EQ(runs->WaitForExit(kPatienceMs), 128 + 9);

  EXPECT_EQ(StartProcess((dir_ / "missing").string(), {}, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  std::ofstream(dir_ / "plain") << "not a program";
  EXPECT_EQ(StartProcess((dir_ / "plain").string(), {}, &error), nullptr);
  EXPECT_EQ(error, EACCES);
  int pid = 0;
  EXPECT_FALSE(StartDetachedProcess((dir_ / "missing").string(), {}, &pid, &error));
  EXPECT_EQ(error, ENOENT);
}

bool Gone(int pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(ProcessTest, EndedProgramsAreReapedWithoutBeingWaitedFor) {
  int error = 0;
  int detached = 0;
  ASSERT_TRUE(StartDetachedProcess("/bin/sh", {"-c", "exit 0"}, &detached, &error)) << error;
  EXPECT_TRUE(Eventually([&] { return Gone(detached); })) << "a zombie was left";

  // An owned process that is dropped while it runs is reaped once it ends.
  int owned = 0;
  {
    auto process = StartProcess("/bin/sh", {"-c", "sleep 0.2"}, &error);
    ASSERT_NE(process, nullptr);
    owned = process->Id();
  }
  EXPECT_TRUE(Eventually([&] { return Gone(owned); }));
}

}  // namespace
}  // namespace platform
