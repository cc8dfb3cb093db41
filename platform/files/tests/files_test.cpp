/*
 * Runs the file helpers against real files, links, FIFOs, devices and directories, and checks
 * contents, modes, errno and what is left on disk afterwards. The tests built on the fixture work
 * under a temporary directory of their own, so names such as logdat.ini can recur from test to
 * test. Reads that might wait for a FIFO's writer or touch a device go through the two helpers
 * included below. A few tests change state of the whole process (the umask, the descriptor folder)
 * and put it back before they end. The wildcard and path tests at the end work on strings alone
 * and need no fixture.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/files/tests/fifo_reader.h"
#include "platform/files/tests/watched_pty.h"
#include "platform/posix/posix_fd.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace platform {
namespace {

// Gives each test an empty directory and deletes it with all its contents afterwards, so tests
// neither see each other's files nor depend on their order.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's in place, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "files_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists: GoogleTest runs TearDown even after a failed SetUp, and
    // dir_ is then still empty.
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(FilesTest, AppendCreatesAndNeverTruncates) {
  const std::string path = Path("J240131.log");
  ASSERT_TRUE(AppendToFile(path, "one\r\n"));
  // Three letters and the two bytes of the line end: \r\n is kept as written and counted.
  EXPECT_EQ(FileSize(path), 5);
  ASSERT_TRUE(AppendToFile(path, "two\r\n"));
  // Appending nothing succeeds and leaves the content as it was, as the read below shows.
  ASSERT_TRUE(AppendToFile(path, ""));
  EXPECT_EQ(ReadWholeFile(path), "one\r\ntwo\r\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
  // Removes the permitted bits and wants nothing left. A file made with mode 0664, for example,
  // would leave 0020 here and fail.
  EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u) << "no more than 0644, whatever the umask";
}

TEST_F(FilesTest, LastWriteTimeIsLocalTime) {
  const std::string path = Path("M240131.log");
  // A file that does not exist has no time, which is told apart from every real time by nullopt.
  EXPECT_EQ(FileLastWriteTime(path), std::nullopt);
  ASSERT_TRUE(AppendToFile(path, "x"));
  // 2024-01-31 23:59:58.250 local time.
  tm parts{};
  // tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
  parts.tm_year = 124;
  parts.tm_mon = 0;
  parts.tm_mday = 31;
  parts.tm_hour = 23;
  parts.tm_min = 59;
  parts.tm_sec = 58;
  // Lets mktime find out whether daylight saving applies in the zone the test runs in, so the
  // expected local time holds in each zone.
  parts.tm_isdst = -1;
  // The first entry is the access time, the second the write time. 250000000 nanoseconds come back
  // as the 250 milliseconds expected below.
  const timespec times[2] = {{::mktime(&parts), 250000000}, {::mktime(&parts), 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(FileLastWriteTime(path), (LocalTime{2024, 1, 31, 23, 59, 58, 250, 3}));
  // A directory has a write time on disk too, but the helper answers for files only.
  EXPECT_EQ(FileLastWriteTime(dir_), std::nullopt);
}

TEST_F(FilesTest, AppendKeepsBytesAsTheyAre) {
  // The length is given because the bytes hold a NUL, at which a string made from the bare literal
  // would end after two bytes.
  const std::string bytes("\x93\xAE\0\xFF\n", 5);
  ASSERT_TRUE(AppendToFile(Path("bin"), bytes));
  EXPECT_EQ(ReadWholeFile(Path("bin")), bytes);
}

TEST_F(FilesTest, AppendFailsWhenADirectoryStandsInThePlace) {
  ASSERT_TRUE(MakeDirectories(Path("taken.log")));
  EXPECT_FALSE(AppendToFile(Path("taken.log"), "x"));
  // The parent directories are missing and an append does not make them; that is left to
  // MakeDirectories.
  EXPECT_FALSE(AppendToFile(Path("missing/dir/file.log"), "x"));
  EXPECT_TRUE(DirectoryExists(Path("taken.log")));
}

// Four threads append to one file, each call by its name. If a call wrote at an end of file it had
// looked up earlier, two lines could land on the same place and the file would come out short.
TEST_F(FilesTest, AppendsFromManyThreadsLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i) AppendToFile(Path("shared.log"), "0123456789\r\n");
    });
  }
  for (auto& th : threads) th.join();
  // 4 threads times 200 lines times 12 bytes is 9600. The size shows a lost line but says nothing
  // of the order of the lines.
  EXPECT_EQ(FileSize(Path("shared.log")), 4 * 200 * 12);
}

// Settings and position files are read here: what is no regular file cannot be read, and a
// FIFO at the name (or behind a link) is never waited on for a writer.
TEST_F(FilesTest, ReadWholeFileOfWhatCannotBeRead) {
  EXPECT_EQ(ReadWholeFile(Path("none")), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir_), std::nullopt);
  ASSERT_TRUE(AppendToFile(Path("empty"), ""));
  // An empty file reads as an empty string, not as nullopt, so callers can tell it from a file
  // that could not be read.
  EXPECT_EQ(ReadWholeFile(Path("empty")), "");
  ASSERT_TRUE(AppendToFile(Path("large.ini"), std::string(200000, 'x')));
  EXPECT_EQ(ReadWholeFile(Path("large.ini")), std::string(200000, 'x'));
  ASSERT_EQ(::mkfifo(Path("logdat.ini").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(Path("logdat.ini").c_str(), Path("link.ini").c_str()), 0);
  for (const char* name : {"logdat.ini", "link.ini"}) {
    SCOPED_TRACE(name);
    // The helper gets the FIFO's own name even when the read goes through the link: both lead to
    // the same FIFO, so a writer there frees a reader that came by either name. The lambda may
    // hold references, as the helper returns only after the call has ended.
    EXPECT_EQ(testing::WithoutWaitingOnFifo(Path("logdat.ini"), [&] { return ReadWholeFile(Path(name)); }),
              std::nullopt);
  }
}

TEST_F(FilesTest, ReadRegularFileTakesOnlyARegularFileWithinItsLimit) {
  ASSERT_TRUE(AppendToFile(Path("small.ini"), "abc"));
  ASSERT_TRUE(AppendToFile(Path("large.ini"), std::string(70000, 'x')));
  ASSERT_EQ(::symlink(Path("small.ini").c_str(), Path("link.ini").c_str()), 0);
  // A device that delivers bytes without end, so a reader that took it for a file would not find
  // its end.
  ASSERT_EQ(::symlink("/dev/zero", Path("zero.ini").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDirectories(Path("folder.ini")));
  // The limit is inclusive: 3 bytes pass a limit of 3 and fail one of 2, and 70000 bytes pass
  // 70000 and fail 69999. A file over the limit gives nullopt, not its first part.
  const struct { const char* name; size_t limit; std::optional<std::string> want; } cases[] = {
      {"small.ini", 3, "abc"},
      {"link.ini", 3, "abc"},  // a link to a regular file is read through
      {"small.ini", 2, std::nullopt},
      {"large.ini", 69999, std::nullopt},
      {"large.ini", 70000, std::string(70000, 'x')},
      {"zero.ini", 1 << 20, std::nullopt},
      {"fifo.ini", 1 << 20, std::nullopt},  // and the open does not wait for a writer
      {"folder.ini", 1 << 20, std::nullopt},
      {"none.ini", 1 << 20, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    EXPECT_EQ(ReadRegularFile(Path(c.name), c.limit), c.want);
  }
}

// Reading a device must be refused before it is opened, not after, since opening alone can have an
// effect on it. The refusal therefore has to come from looking at the name's target first.
TEST_F(FilesTest, ReadRegularFileNeverOpensADevice) {
  testing::WatchedPty pty;  // a serial port as the tool sees one
  ASSERT_TRUE(pty.Ok());
  ASSERT_EQ(::symlink(pty.SlavePath().c_str(), Path("port.ini").c_str()), 0);
  // Once by the device's own name and once through a link, as the link must not hide what it leads
  // to.
  for (const std::string& name : {pty.SlavePath(), Path("port.ini")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadRegularFile(name, 1 << 20), std::nullopt);
    EXPECT_EQ(ReadWholeFile(name), std::nullopt);
    EXPECT_TRUE(pty.SlaveNeverOpened());
  }
  // A check on the watch itself: if it could not see an open, the expectations above would hold
  // whatever the reads did. It comes last because the master does not go back to its unopened
  // state afterwards.
  pty.OpenAndCloseSlave();
  EXPECT_FALSE(pty.SlaveNeverOpened()) << "the watch sees an open";
}

// Without /proc the file looked at could only be opened by its name again, which by then may
// lead to a device: nothing is read at all, and errno says why.
TEST_F(FilesTest, ReadRegularFileWithoutProcOpensNothing) {
  ASSERT_TRUE(AppendToFile(Path("small.ini"), "abc"));
  // Points the lookup at a folder that does not exist, which stands for a system without /proc. It
  // stays so until set again, so it is put back before the first check below.
  posix::SetDescriptorFolder("/nonexistent/proc/self/fd");
  // Cleared so that the ENOSYS checked below must come from the read and not from an earlier call.
  errno = 0;
  const std::optional<std::string> read = ReadRegularFile(Path("small.ini"), 1 << 20);
  // Saved at once, as the calls that follow may change errno.
  const int read_errno = errno;
  posix::SetDescriptorFolder("/proc/thread-self/fd");
  EXPECT_EQ(read, std::nullopt);
  EXPECT_EQ(read_errno, ENOSYS);
  EXPECT_EQ(ReadRegularFile(Path("small.ini"), 1 << 20), "abc") << "with /proc back";
}

// A program may end its main thread (pthread_exit) and go on in its other threads; the kernel
// then takes /proc/self/fd away, while every thread still has its own descriptor folder.
// Runs `reads` on the one thread left of a child process, once /proc/self/fd is gone, and gives
// its status (0 to 99); nullopt when this kernel keeps /proc/self/fd for such a process.
std::optional<int> RunWhenTheMainThreadHasEnded(const std::function<int()>& reads) {
  // Both codes lie above the 0 to 99 left to `reads`, so the parent can tell them from its result.
  constexpr int kKeepsProcSelf = 100, kNoThread = 101;
  // Static, because pthread_create takes a plain function pointer and only a lambda without
  // captures converts to one. The pointer to `reads` stays good in the child: its first thread
  // ends without unwinding, so the stack it lives on is left as it was.
  static const std::function<int()>* g_reads = nullptr;
  static int g_watched_fd = -1;
  g_reads = &reads;
  // Only the calling thread goes on in the child, where it becomes the main thread. Ending it
  // there leaves the test process untouched.
  const pid_t child = ::fork();
  if (child == 0) {
    // Any descriptor will do: its entry in /proc/self/fd can be read as a link for as long as the
    // kernel still serves that folder.
    g_watched_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    pthread_t worker;
    const auto work = [](void*) -> void* {
      // The main thread's descriptors go a moment after it ended: wait for that, up to a minute.
      const std::string entry = "/proc/self/fd/" + std::to_string(g_watched_fd);
      char target[4096];
      // 60000 rounds of one millisecond make up the minute. The loop ends early as soon as the
      // entry can no longer be read.
      for (int i = 0; i < 60000 && ::readlink(entry.c_str(), target, sizeof target) >= 0; ++i) ::usleep(1000);
      // The entry can still be read after the whole wait, so the condition this run needs does not
      // arise on this kernel.
      if (::readlink(entry.c_str(), target, sizeof target) >= 0) ::_exit(kKeepsProcSelf);
      ::_exit((*g_reads)());
    };
    // _exit and not exit, so that the child does not run the exit handlers and flush the output
    // buffers it copied from the test process.
    if (::pthread_create(&worker, nullptr, work, nullptr) != 0) ::_exit(kNoThread);
    // What pthread_exit does to the process, without unwinding through the test framework,
    // which would take the unwinding for an exception: this thread ends, the process goes on.
    ::syscall(SYS_exit, 0);
  }
  int status = 0;
  // The wait ends when the worker's _exit ends the process, not when the main thread does. A child
  // killed by a signal also counts as kNoThread: 101 has the bits 1 and 4 set, so the caller's
  // checks on those bits fail and do not pass unnoticed.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kNoThread;
  if (WEXITSTATUS(status) == kKeepsProcSelf) return std::nullopt;
  return WEXITSTATUS(status);
}

// Covers whole files, profile values and registry values in one child, since each of them has to
// read or save a file from a thread that outlives the main one.
TEST_F(FilesTest, SettingsAreReadAndSavedByAThreadWhoseProcessesMainThreadHasEnded) {
  ASSERT_TRUE(AppendToFile(Path("logdat.ini"), "[LOGPTR]\r\nQN=12\r\n"));
  const Registry registry(Path("registry.reg"));
  const RegistryKey key = registry.KeyAt(RegistryRoot::kLocalMachine, "SOFTWARE\\Till");
  ASSERT_TRUE(registry.CreateKey(RegistryRoot::kLocalMachine, "SOFTWARE\\Till"));
  ASSERT_EQ(key.SetString("PORT", "COM1"), RegistryStatus::kOk);
  const std::optional<int> failed = RunWhenTheMainThreadHasEnded([&] {
    // One bit for each step, so that a single exit status tells which ones failed. All four
    // together give 15, well below the codes kept by the function above.
    int failed = 0;
    if (ReadWholeFile(Path("logdat.ini")) != "[LOGPTR]\r\nQN=12\r\n") failed |= 1;
    if (ReadProfileString(Path("logdat.ini"), "LOGPTR", "QN") != "12") failed |= 2;
    if (key.QueryText("PORT") != "COM1") failed |= 4;
    if (key.SetString("PORT", "COM2") != RegistryStatus::kOk) failed |= 8;
    return failed;
  });
  if (!failed) GTEST_SKIP() << "this kernel keeps /proc/self/fd once a process's main thread has ended";
  EXPECT_EQ(*failed & 1, 0) << "a whole file was not read";
  EXPECT_EQ(*failed & 2, 0) << "a profile value was not read";
  EXPECT_EQ(*failed & 4, 0) << "a registry value was not read";
  EXPECT_EQ(*failed & 8, 0) << "a registry value was not saved";
  // The child worked on its own copy of the memory, so the parent can see COM2 only if the save
  // reached the file.
  EXPECT_EQ(key.QueryText("PORT"), "COM2");
}

// The name itself is judged, not what it leads to: a link to a regular file is refused, while a
// name with nothing there is accepted.
TEST_F(FilesTest, RegularFileWithOneNameOrAbsentLooksAtTheNameItself) {
  ASSERT_TRUE(AppendToFile(Path("file"), "x"));
  ASSERT_TRUE(AppendToFile(Path("victim"), "x"));
  ASSERT_EQ(::symlink(Path("file").c_str(), Path("link").c_str()), 0);
  // A hard link gives one file two equal names, so both victim and twin are refused below,
  // although victim was there first.
  ASSERT_EQ(::link(Path("victim").c_str(), Path("twin").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDirectories(Path("dir")));
  EXPECT_TRUE(IsRegularFileWithOneNameOrAbsent(Path("file")));
  EXPECT_TRUE(IsRegularFileWithOneNameOrAbsent(Path("none")));
  for (const char* name : {"link", "twin", "victim", "fifo", "dir"}) {
    EXPECT_FALSE(IsRegularFileWithOneNameOrAbsent(Path(name))) << name;
  }
  // Here the path fails because a file stands where a directory is needed, which is not the same
  // as a free name.
  EXPECT_FALSE(IsRegularFileWithOneNameOrAbsent(Path("file/below"))) << "a path that cannot exist";
}

TEST_F(FilesTest, ReplaceAtomicallyReplacesAndLeavesNoTempFile) {
  const std::string path = Path("logdat.ini");
  ASSERT_TRUE(ReplaceFileAtomically(path, "[a]\r\nk=1\r\n"));
  EXPECT_EQ(ReadWholeFile(path), "[a]\r\nk=1\r\n");
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(ReplaceFileAtomically(path, "k=2\r\n"));
  EXPECT_EQ(ReadWholeFile(path), "k=2\r\n");
  // The listing holds every name in the directory, so a temporary file left by either replacement
  // would show up here.
  EXPECT_EQ(ListDirectory(dir_, "*"), std::vector<std::string>{"logdat.ini"});
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The replacement is a new file under the old name, so the mode set by hand above has to be
  // carried over to it.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "an existing file keeps its mode";
}

// A save by root leaves another account's file that account's, with its group and mode.
TEST_F(FilesTest, ReplaceAtomicallyByRootKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file another owner";
  const std::string path = Path("registry.reg");
  ASSERT_TRUE(ReplaceFileAtomically(path, "one\r\n"));
  // Root may still be refused when these ids are not mapped in its user namespace; that is a limit
  // of the system and not a failure of the helper.
  if (::chown(path.c_str(), 64101, 64102) != 0) {
    GTEST_SKIP() << "cannot give a file to another user id here (" << std::strerror(errno)
                 << "), as root in a user namespace cannot";
  }
  ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  ASSERT_TRUE(ReplaceFileAtomically(path, "two\r\n"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 64101u);
  EXPECT_EQ(st.st_gid, 64102u);
  // 07777 takes in the set-id and sticky bits, so one that was added by the replacement would be
  // noticed too.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(ReadWholeFile(path), "two\r\n");
}

TEST_F(FilesTest, ReplaceAtomicallyFailsCleanly) {
  // The inner directory keeps dir.ini from being empty and shows below that the failed replacement
  // did not touch its content.
  ASSERT_TRUE(MakeDirectories(Path("dir.ini/inner")));
  EXPECT_FALSE(ReplaceFileAtomically(Path("dir.ini"), "x"));
  EXPECT_FALSE(ReplaceFileAtomically(Path("no/such/file"), "x"));
  // Nothing but the directory itself may be left: a failed replacement has to remove its temporary
  // file as well.
  EXPECT_EQ(ListDirectory(dir_, "*"), std::vector<std::string>{"dir.ini"});
  EXPECT_EQ(ListDirectory(Path("dir.ini"), "*"), std::vector<std::string>{"inner"});
}

TEST_F(FilesTest, ExistenceAndSize) {
  ASSERT_TRUE(AppendToFile(Path("f"), "abc"));
  ASSERT_TRUE(MakeDirectories(Path("d")));
  EXPECT_TRUE(FileExists(Path("f")));
  EXPECT_FALSE(FileExists(Path("d")));
  EXPECT_FALSE(FileExists(Path("none")));
  EXPECT_TRUE(DirectoryExists(Path("d")));
  EXPECT_FALSE(DirectoryExists(Path("f")));
  EXPECT_EQ(FileSize(Path("f")), 3);
  // Size -1 means there is no file to measure, as 0 is the size of an empty one. A directory gives
  // -1 too.
  EXPECT_EQ(FileSize(Path("none")), -1);
  EXPECT_EQ(FileSize(Path("d")), -1);
}

TEST_F(FilesTest, MoveReplacesTheTargetAndRemoveDeletes) {
  ASSERT_TRUE(AppendToFile(Path("Vosik.Log"), "new"));
  ASSERT_TRUE(AppendToFile(Path("Vosik.bak"), "old"));
  EXPECT_TRUE(MoveReplacing(Path("Vosik.Log"), Path("Vosik.bak")));
  EXPECT_FALSE(FileExists(Path("Vosik.Log")));
  EXPECT_EQ(ReadWholeFile(Path("Vosik.bak")), "new");
  // The source went away with the first move, so this one fails and has to leave the target alone,
  // which is still there to be removed below.
  EXPECT_FALSE(MoveReplacing(Path("Vosik.Log"), Path("Vosik.bak")));
  EXPECT_EQ(errno, ENOENT) << "the cause is kept for the caller";
  EXPECT_TRUE(RemoveFile(Path("Vosik.bak")));
  EXPECT_FALSE(RemoveFile(Path("Vosik.bak")));
}

TEST_F(FilesTest, MakeDirectoriesCreatesParentsAndAcceptsWhatExists) {
  EXPECT_TRUE(MakeDirectories(Path("a/b/c")));
  EXPECT_TRUE(DirectoryExists(Path("a/b/c")));
  // A trailing or doubled slash names the same directory, and one that already exists counts as
  // success.
  EXPECT_TRUE(MakeDirectories(Path("a/b/c/")));
  EXPECT_TRUE(MakeDirectories(Path("a//b")));
  ASSERT_TRUE(AppendToFile(Path("file"), ""));
  // What exists is accepted only when it is a directory; a file in the last place or further up
  // the path is a failure.
  EXPECT_FALSE(MakeDirectories(Path("file")));
  EXPECT_FALSE(MakeDirectories(Path("file/sub")));
  EXPECT_FALSE(MakeDirectories(""));
}

TEST_F(FilesTest, ListDirectoryMatchesWithoutRegardToCase) {
  // Two names differ only in case, so this needs a file system that keeps x.tmp and X.TMP apart.
  for (const char* name : {"j240131.LOG", "J240130.log", "M240131.log", "x.tmp", "X.TMP", "noext", "J.d"}) {
    ASSERT_TRUE(AppendToFile(Path(name), ""));
  }
  ASSERT_TRUE(MakeDirectories(Path("Jdir.log")));
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  };
  // Matching ignores case but the order does not: results come in byte order, capitals before
  // small letters, so Jdir.log stands before j240131.LOG. Directories are listed like files. "*.*"
  // takes names without a dot as well, while "*." takes none of these.
  const Case cases[] = {
      {"J*.log", {"J240130.log", "Jdir.log", "j240131.LOG"}},
      {"m*.LOG", {"M240131.log"}},
      {"*.tmp", {"X.TMP", "x.tmp"}},
      {"?.tmp", {"X.TMP", "x.tmp"}},
      {"*.*", {"J.d", "J240130.log", "Jdir.log", "M240131.log", "X.TMP", "j240131.LOG", "noext", "x.tmp"}},
      {"*.", {}},
      {"noext", {"noext"}},
      {"j?4*", {"J240130.log", "j240131.LOG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(ListDirectory(dir_, c.pattern), c.want);
  }
  // A directory that cannot be listed gives an empty list, the same as one without matches.
  EXPECT_TRUE(ListDirectory(Path("missing"), "*").empty());
}

// A process-wide umask for one test, put back afterwards.
class ScopedUmask {
 public:
  // umask can only be read by setting it, so the one call installs the new mask and hands back the
  // old one for the destructor.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Looks at the name itself without following a link. A missing file gives 0, which matches none of
// the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(FilesTest, LogsAreForOwnerAndGroupOnlyWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const ScopedUmask umask(mask);
    // to_string writes the mask in decimal, so 0, 022 and 077 give logs0, logs18 and logs63, and
    // each round starts with names that do not exist yet.
    const std::string dir = Path("logs" + std::to_string(mask) + "/day");
    ASSERT_TRUE(MakeDirectories(dir, FileUse::kLog));
    // Both levels are new and both get the log mode. Under mask 077 a plain mkdir with 0750 would
    // leave 0700, so the mode cannot rest on the creating call alone.
    EXPECT_EQ(ModeOf(DirName(dir)), 0750u);
    EXPECT_EQ(ModeOf(dir), 0750u);
    ASSERT_TRUE(AppendToFile(dir + "/T240131.log", "line\r\n", FileUse::kLog));
    EXPECT_EQ(ModeOf(dir + "/T240131.log"), 0640u);
    ASSERT_TRUE(File::Open(dir + "/LogCount.txt", File::Mode::kTruncate, FileUse::kLog));
    EXPECT_EQ(ModeOf(dir + "/LogCount.txt"), 0640u);
    ASSERT_TRUE(ReplaceFileAtomically(dir + "/BELMI.log", "one", FileUse::kLog));
    // The first call creates the file and the second replaces it, so the mode is checked after
    // both ways.
    ASSERT_TRUE(ReplaceFileAtomically(dir + "/BELMI.log", "two", FileUse::kLog));
    EXPECT_EQ(ModeOf(dir + "/BELMI.log"), 0640u);
  }
  const ScopedUmask umask(0);
  ASSERT_TRUE(MakeDirectories(Path("existing")));
  ASSERT_TRUE(MakeDirectories(Path("existing"), FileUse::kLog));
  // Made for ordinary use it has 0755, and asking for it again as a log directory does not narrow
  // it to 0750.
  EXPECT_EQ(ModeOf(Path("existing")), 0755u) << "a directory that was there keeps its mode";
}

TEST_F(FilesTest, ALogIsNeverOpenedThroughALinkOrAtAFifo) {
  const std::string victim = Path("victim");
  ASSERT_TRUE(AppendToFile(victim, "kept"));
  ASSERT_EQ(::symlink(victim.c_str(), Path("J240131.log").c_str()), 0);
  // A link to nothing: an open that followed it would create the target, which the check on
  // nowhere below would show.
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("H240131.log").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("T240131.log").c_str(), 0600), 0);
  for (const char* name : {"J240131.log", "H240131.log", "T240131.log"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(AppendToFile(Path(name), "x", FileUse::kLog));
    EXPECT_FALSE(File::Open(Path(name), File::Mode::kReadWrite, FileUse::kLog));
    EXPECT_FALSE(File::Open(Path(name), File::Mode::kTruncate, FileUse::kLog));
  }
  // The truncating open is the one that would have emptied this file had it followed the link.
  EXPECT_EQ(ReadWholeFile(victim), "kept");
  EXPECT_FALSE(FileExists(Path("nowhere")));

  // An atomic replace puts a file where the link was and leaves its target alone.
  ASSERT_TRUE(ReplaceFileAtomically(Path("J240131.log"), "new", FileUse::kLog));
  EXPECT_EQ(ReadWholeFile(Path("J240131.log")), "new");
  EXPECT_EQ(ReadWholeFile(victim), "kept");
  // Ordinary files still follow a link, as they always did.
  EXPECT_TRUE(AppendToFile(Path("H240131.log"), "x"));
  // The link still dangled, so the append through it created its target.
  EXPECT_EQ(ReadWholeFile(Path("nowhere")), "x");
}

TEST_F(FilesTest, AFileReadsAndWritesAtOffsetsAndAppends) {
  std::optional<File> file = File::Open(Path("R240131.log"), File::Mode::kReadWrite, FileUse::kLog);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 0);
  ASSERT_TRUE(file->Append("0000 calls\r\n"));
  // Overwrites in place: "0000 calls" becomes "0012 calls" and the length stays 12.
  ASSERT_TRUE(file->WriteAt(2, "12"));
  std::string bytes;
  ASSERT_TRUE(file->ReadAt(0, 4, &bytes));
  EXPECT_EQ(bytes, "0012");
  // Only 4 of the 12 bytes lie at or after offset 8, so the read succeeds with less than it asked
  // for. The string held "0012" before, which shows that its content is replaced and not added to.
  ASSERT_TRUE(file->ReadAt(8, 100, &bytes));
  EXPECT_EQ(bytes, "ls\r\n") << "fewer at the end";
  ASSERT_TRUE(file->Truncate(4));
  EXPECT_EQ(file->Size(), 4);
  // 4 bytes kept and 8 written make 12 again, the length that the appending write below starts
  // from.
  ASSERT_TRUE(file->WriteAt(4, " calls\r\n"));
  ASSERT_TRUE(file->Close());
  file = File::Open(Path("R240131.log"), File::Mode::kAppend, FileUse::kLog);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->WriteAt(0, "more"));
  // The offset 0 is not honoured in this mode: the 4 bytes go after the 12 that were there, which
  // makes 16.
  EXPECT_EQ(file->Size(), 16) << "an appending file writes at the end";
  // The open runs before the assignment, so the file is truncated while the appending one is still
  // held.
  file = File::Open(Path("R240131.log"), File::Mode::kTruncate, FileUse::kLog);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 0);
}

TEST(WildcardMatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  // The pattern has to cover the whole name, a star may stand for nothing and a question mark
  // needs exactly one character. "a*b*c" against "abcbc" needs a second try: the first c found is
  // not the end, so the star must stretch to the last one. Brackets have no special meaning.
  const Case cases[] = {
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"?", "a", true},
      {"??", "a", false},
      {"*.tmp", "a.tmp", true},
      {"*.tmp", ".tmp", true},
      {"*.tmp", "a.tmp.log", false},
      {"*.tmp", "a.tmpx", false},
      {"M*.log", "m240131.LOG", true},
      {"M*.log", "xM240131.log", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"*a", "aaa", true},
      {"a**b", "ab", true},
      {"a*", "A", true},
      {"[a]", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.want);
  }
}

TEST(WildcardMatchTest, PathologicalPatternEndsQuickly) {
  // A matcher that backtracks into every star would take exponential time here; the check
  // allows a generous bound and fails only one way.
  const std::string name(4000, 'a');
  std::string pattern;
  // Sixty pairs that can each be placed at very many positions in the 4000 letters, followed by a
  // b that the name does not have, so that no placement succeeds.
  for (int i = 0; i < 60; ++i) pattern += "*a";
  pattern += "*b";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WildcardMatch(pattern, name));
  // Without its last letter the pattern ends in a star, so the same sixty pairs now match: the
  // speed is not bought by giving up early.
  EXPECT_TRUE(WildcardMatch(pattern.substr(0, pattern.size() - 1), name));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(PathTest, JoinBaseAndDirNames) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
  };
  // A trailing or doubled slash does not count as a part of its own, a name without a slash has an
  // empty directory, and the root is both its own base and its own directory.
  const Case cases[] = {
      {"a.d/b", "b", "a.d"},
      {"/var/log/x.log", "x.log", "/var/log"},
      {"x.log", "x.log", ""},
      {"/x", "x", "/"},
      {"/", "/", "/"},
      {"a/b/", "b", "a"},
      {"a//b", "b", "a"},
      {"./b.c", "b.c", "."},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseName(c.path), c.base);
    EXPECT_EQ(DirName(c.path), c.dir);
  }
  EXPECT_EQ(JoinPath("", "n"), "n");
  EXPECT_EQ(JoinPath("d", "n"), "d/n");
  EXPECT_EQ(JoinPath("d/", "n"), "d/n");
  // Exactly one slash ends up between the parts whether neither, one or both of them bring one,
  // and an empty directory adds none.
  EXPECT_EQ(JoinPath("d/", "/n"), "d/n");
  EXPECT_EQ(JoinPath("/", "n"), "/n");
  EXPECT_EQ(JoinPath("a.d", "b"), "a.d/b");
  EXPECT_EQ(JoinPath(DirName("a.d/b"), BaseName("a.d/b")), "a.d/b");
}

}  // namespace
}  // namespace platform
