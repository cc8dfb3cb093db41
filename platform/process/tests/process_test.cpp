/*
 * The tests run a small helper program in real child processes and read the outcome from its exit
 * status, because a child shares no memory with the test. RunChild starts the helper, waits for it
 * and returns how it ended. Tests that look at a running child, a failed start or a detached start
 * call the platform functions directly. The lock tests take a lock here and let the helper try the
 * same name, which needs both processes to use the same lock folder.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// The fallback {true, -1} stands for a child that did not start or gave no result. No signal or
// exit status is -1, so a caller's comparison fails as well.
ProcessExit RunChild(const std::vector<std::string>& arguments, Process::Streams streams = Process::Streams::kNull) {
  std::vector<std::string> argv{CHILD_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int error = 0;
  auto child = Process::Start(CHILD_PROGRAM, argv, streams, &error);
  EXPECT_TRUE(child.has_value()) << error;
  if (!child) return ProcessExit{true, -1};
  const auto end = child->Wait(-1);
  EXPECT_TRUE(end.has_value());
  return end.value_or(ProcessExit{true, -1});
}

// The first field tells a signal from a normal exit, so status 9 and death by signal 9 stay apart.
// 255 is the largest status that fits the eight bits a parent receives.
TEST(Process, ExitStatusAndSignalArePassedOn) {
  EXPECT_EQ(RunChild({"exit", "0"}), (ProcessExit{false, 0}));
  EXPECT_EQ(RunChild({"exit", "65"}), (ProcessExit{false, 65}));
  EXPECT_EQ(RunChild({"exit", "255"}), (ProcessExit{false, 255}));
  EXPECT_EQ(RunChild({"signal"}), (ProcessExit{true, 9}));
}

TEST(Process, PollReportsRunningUntilTheEndAndThenKeepsTheResult) {
  int error = 0;
  auto child = Process::Start(CHILD_PROGRAM, {CHILD_PROGRAM, "sleep", "300", "7"}, Process::Streams::kNull, &error);
  ASSERT_TRUE(child.has_value()) << error;
  // The helper sleeps 300 ms, so it should still run at this check and after the 10 ms wait below.
  // A wait of -1 has no time limit.
  EXPECT_FALSE(child->Poll().has_value());
  EXPECT_FALSE(child->Wait(10).has_value());
  EXPECT_EQ(child->Wait(-1), (ProcessExit{false, 7}));
  // The system hands out a child's status once, so this second answer has to come from what the
  // object kept.
  EXPECT_EQ(child->Poll(), (ProcessExit{false, 7}));
}

TEST(Process, AMissingProgramIsNotStartedAndNoNameIsSearchedInPath) {
  int error = 0;
  EXPECT_FALSE(Process::Start("/nonexistent/program", {"program"}, Process::Streams::kNull, &error));
  EXPECT_EQ(error, ENOENT);
  // "true" lies in PATH, but a bare name is taken as a file of the current directory.
  char dir_template[] = "/tmp/process-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  char old_dir[4096];
  ASSERT_NE(::getcwd(old_dir, sizeof old_dir), nullptr);
  // The working folder belongs to the whole process, so it is put back before the temporary folder
  // is removed and later tests run.
  ASSERT_EQ(::chdir(dir_template), 0);
  EXPECT_FALSE(Process::Start("true", {"true"}, Process::Streams::kNull, &error));
  ASSERT_EQ(::chdir(old_dir), 0);
  ::rmdir(dir_template);
}

TEST(Process, TheChildInheritsNoDescriptorBeyondTheStandardOnes) {
  // A descriptor without close-on-exec would otherwise reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  // The exit code is the helper's count of open descriptors from 3 to 255. One that leaked through
  // would make it 1 instead of 0.
  EXPECT_EQ(RunChild({"fds"}, Process::Streams::kInherit).code, 0);
  EXPECT_EQ(RunChild({"fds"}, Process::Streams::kNull).code, 0);
  ::close(leaky);
}

TEST(Process, ADetachedProgramIsReapedWhenItEndsAndAMissingOneIsReported) {
  int error = 0;
  int pid = 0;
  ASSERT_TRUE(StartDetachedProcess(CHILD_PROGRAM, {CHILD_PROGRAM, "exit", "0"},
                                   Process::Streams::kNull, &pid, &error)) << error;
  // A child that ended but was not reaped stays in /proc as a zombie.
  const std::string entry = "/proc/" + std::to_string(pid);
  struct stat st {};
  // Up to 4000 checks 5 ms apart give the child about 20 seconds. The loop also ends when that
  // time is up, hence the separate check after it.
  for (int i = 0; i < 4000 && ::stat(entry.c_str(), &st) == 0; ++i) ::usleep(5000);
  EXPECT_NE(::stat(entry.c_str(), &st), 0) << "no zombie is left behind";

  EXPECT_FALSE(StartDetachedProcess("/nonexistent/program", {"program"}, Process::Streams::kNull,
                                    &pid, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST(Process, ExecutableDirectoryIsTheFolderOfThisProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  // The extra character compared is the slash, so the directory has to come without one at its
  // end.
  EXPECT_EQ(path.substr(0, ExecutableDirectory().size() + 1), ExecutableDirectory() + "/");
  EXPECT_NE(path.find("platform_process_test"), std::string::npos);
}

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/lock-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    // The lock folder below this one is not made here, so taking the first lock has to create it.
    dir_ = dir_template;
    ::setenv("OSTREL_LOCK_DIR", (dir_ + "/locks").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_LOCK_DIR");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAcrossProcesses) {
  InstanceLock first;
  ASSERT_EQ(InstanceLock::TryAcquire("MyInstance", &first, nullptr), InstanceLock::Outcome::kAcquired);
  EXPECT_TRUE(first.Held());
  InstanceLock second;
  // A second lock object in the same process is refused too, so the lock belongs to the object and
  // not to the process.
  EXPECT_EQ(InstanceLock::TryAcquire("MyInstance", &second, nullptr), InstanceLock::Outcome::kHeld);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(RunChild({"lock", "MyInstance"}).code, 1);
  EXPECT_EQ(RunChild({"lock", "Other"}).code, 0);
  first.Release();
  // The helper's lock ends with the helper, which leaves the name free for the next line.
  EXPECT_EQ(RunChild({"lock", "MyInstance"}).code, 0);
  EXPECT_EQ(InstanceLock::TryAcquire("MyInstance", &second, nullptr), InstanceLock::Outcome::kAcquired);
}

TEST_F(InstanceLockTest, TheDirectoryIsPrivateAndNamesStayInIt) {
  InstanceLock lock;
  ASSERT_EQ(InstanceLock::TryAcquire("x", &lock, nullptr), InstanceLock::Outcome::kAcquired);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/locks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int error = 0;
  // An empty name and ".." name no file of their own, and a slash would lead to another folder.
  for (const char* bad : {"", "..", "../x", "a/b"}) {
    EXPECT_EQ(InstanceLock::TryAcquire(bad, &lock, &error), InstanceLock::Outcome::kFailed) << bad;
    EXPECT_EQ(error, EINVAL);
  }
  // A directory that others may enter is refused.
  ASSERT_EQ(::chmod((dir_ + "/locks").c_str(), 0755), 0);
  InstanceLock other;
  // The name "y" has no holder, so the refusal can come only from the folder's mode.
  EXPECT_EQ(InstanceLock::TryAcquire("y", &other, &error), InstanceLock::Outcome::kFailed);
  EXPECT_EQ(error, EPERM);
}

}  // namespace
}  // namespace platform
