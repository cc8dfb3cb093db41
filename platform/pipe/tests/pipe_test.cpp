/*
 * Runs byte-stream pipes end to end over real Unix-domain sockets in a temporary directory, and
 * checks how pipe names become socket paths. The pipe directory comes from environment variables
 * that are read on each call, so tests steer it through ScopedEnv objects that restore the old
 * value. Listener, client and accepted stream mostly live in one thread, which works because a
 * connect completes as soon as it is queued, before Accept runs. A forked child is used only where
 * the umask and the user id have to change.
 */
#include "platform/pipe/pipe.h"

#include <errno.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Generous bound for anything that should happen at once; only a hung test ever reaches it.
constexpr uint32_t kPatienceMs = 5000;

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value unsets the variable, which differs from setting it to "". The old value is copied
  // because setenv may invalidate what getenv returned, while the name is kept as a bare pointer
  // and must outlive the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Nested objects for one variable must end in reverse order. A test's own object ends before
  // TearDown resets the fixture's, so the value from before the test comes back last.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Throws when dir does not exist. The order of the names is unspecified, so compare the result
// only with an empty list or sort it first.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Each test gets a fresh private root; the pipe directory beneath it does not exist yet.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pipe_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    pipe_dir_ = root_ + "/pipes";
    // Held in an optional because the value is known only once mkdtemp has chosen the root.
    env_.emplace("OSTREL_PIPE_DIR", pipe_dir_.c_str());
  }

  void TearDown() override {
    env_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Listens under the plain name while Connect defaults to the prefixed one, so tests using both
  // defaults also show that the two forms meet at one socket.
  std::unique_ptr<PipeListener> Listen(const char* name = "CmdSimulator") {
    int error = 0;
    auto listener = ListenPipe(name, &error);
    EXPECT_NE(listener, nullptr) << strerror(error);
    return listener;
  }

  std::unique_ptr<ByteStream> Connect(const char* name = "\\\\.\\pipe\\CmdSimulator") {
    int error = 0;
    auto stream = ConnectPipe(name, &error);
    EXPECT_NE(stream, nullptr) << strerror(error);
    return stream;
  }

  static std::unique_ptr<ByteStream> Accept(PipeListener& listener) {
    int error = 0;
    auto stream = listener.Accept(kPatienceMs, &error);
    EXPECT_NE(stream, nullptr) << strerror(error);
    return stream;
  }

  std::string root_;
  std::string pipe_dir_;
  std::optional<ScopedEnv> env_;
};

// Stops early on a time-out or an error and returns what it has, so a caller notices by comparing
// the result with the bytes it expects. The patience applies to each byte, not to the whole read.
std::vector<uint8_t> ReadBytes(ByteStream& stream, size_t n) {
  std::vector<uint8_t> got;
  int error = 0;
  uint8_t byte = 0;
  while (got.size() < n &&
         stream.ReadByte(&byte, kPatienceMs, &error) == ByteStream::ReadResult::kByte) {
    got.push_back(byte);
  }
  return got;
}

// Gives up silently after kPatienceMs, so the caller must still check Available itself.
void WaitAvailable(ByteStream& stream, int n) {
  int error = 0;
  const auto give_up = steady_clock::now() + milliseconds(kPatienceMs);
  while (stream.Available(&error) < n && steady_clock::now() < give_up) ::usleep(1000);
}

TEST(PipeSocketPathTest, PlacesNamesInThePrivateDirectoryAndRefusesEscapes) {
  // The trailing slash is stripped before the name is joined on. The directory need not exist,
  // since only the path text is built.
  ScopedEnv pipe_dir("OSTREL_PIPE_DIR", "/run/test/pipes/");
  struct Case {
    std::string name;
    std::string want;
  };
  // "..hidden" is accepted because only the exact names "." and ".." are refused. The name with a
  // NUL needs its explicit length of 8, or it would end as the valid name "nul". For the last case
  // the path has 15 + 1 + 120 = 136 characters, more than the 108 bytes of sun_path on Linux.
  const Case cases[] = {
      {"\\\\.\\pipe\\CmdSimulator", "/run/test/pipes/CmdSimulator"},
      {"\\\\.\\PIPE\\Guide", "/run/test/pipes/Guide"},
      {"Plain", "/run/test/pipes/Plain"},
      {"..hidden", "/run/test/pipes/..hidden"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"\\\\.\\pipe\\", ""},
      {"\\\\.\\pipe\\..", ""},
      {"a/b", ""},
      {"../escape", ""},
      {"\\\\.\\pipe\\x/../../etc", ""},
      {std::string("nul\0byte", 8), ""},
      {std::string(120, 'n'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PipeSocketPath(c.name), c.want);
  }
}

TEST(PipeSocketPathTest, DirectoryFollowsTheEnvironment) {
  {
    ScopedEnv pipe_dir("OSTREL_PIPE_DIR", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(PipeSocketPath("P"), "/run/user/4242/ostrel-pipes/P");
  }
  {
    // An empty OSTREL_PIPE_DIR counts as unset, so with no runtime directory either, the path
    // falls back to /tmp with the user id.
    ScopedEnv pipe_dir("OSTREL_PIPE_DIR", "");
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(PipeSocketPath("P"), "/tmp/ostrel-pipes-" + std::to_string(::getuid()) + "/P");
  }
}

TEST_F(PipeTest, BytesPassBothWaysAndAvailableCountsThem) {
  auto listener = Listen();
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->SocketPath(), pipe_dir_ + "/CmdSimulator");
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  auto server = Accept(*listener);
  ASSERT_NE(server, nullptr);

  // Holds each byte value once, so a byte that was translated or taken as a terminator would show.
  std::vector<uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  int error = 0;
  ASSERT_TRUE(client->Write(all.data(), all.size(), &error)) << strerror(error);
  WaitAvailable(*server, 256);
  EXPECT_EQ(server->Available(&error), 256);
  EXPECT_EQ(ReadBytes(*server, 256), all);
  EXPECT_EQ(server->Available(&error), 0);

  ASSERT_TRUE(server->Write(all.data(), all.size(), &error)) << strerror(error);
  EXPECT_EQ(ReadBytes(*client, 256), all);
  uint8_t byte = 0;
  // An open but silent peer gives kTimeout; a closed one gives kError, as the tests below check.
  EXPECT_EQ(client->ReadByte(&byte, 20, &error), ByteStream::ReadResult::kTimeout);
}

TEST_F(PipeTest, ConnectingWithoutAServerFailsAndCreatesNothing) {
  int error = 0;
  EXPECT_EQ(ConnectPipe("CmdSimulator", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(fs::exists(pipe_dir_));

  // Above, the missing directory already stopped the client. With the directory in place it is the
  // connect itself that finds no socket, and the error is the same.
  ASSERT_EQ(::mkdir(pipe_dir_.c_str(), 0700), 0);
  error = 0;
  EXPECT_EQ(ConnectPipe("CmdSimulator", &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(Entries(pipe_dir_).empty());
}

TEST_F(PipeTest, NamesThatLeaveTheDirectoryAreRefused) {
  // Locate refuses these before any directory is made, which is why the root is still empty at the
  // end. The prefixed ".." shows that the name is checked after the prefix is removed.
  for (const char* name : {"a/b", "..", "\\\\.\\pipe\\..", "../pipes/x", ""}) {
    SCOPED_TRACE(name);
    int error = 0;
    EXPECT_EQ(ListenPipe(name, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
    error = 0;
    EXPECT_EQ(ConnectPipe(name, &error), nullptr);
    EXPECT_EQ(error, EINVAL);
  }
  EXPECT_EQ(Entries(root_), std::vector<std::string>{});
}

TEST_F(PipeTest, WritingToAClosedPeerFailsWithoutSigpipe) {
  // Make sure a SIGPIPE would end this process, so surviving proves that none was raised.
  struct sigaction default_action {}, old_action {};
  default_action.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &default_action, &old_action), 0);
  sigset_t pipe_only, old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // A SIGPIPE blocked by whoever started the test would stay pending and go unnoticed, so it is
  // unblocked as well.
  ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &pipe_only, &old_mask), 0);

  auto listener = Listen();
  ASSERT_NE(listener, nullptr);
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // Takes the server's end and closes it at once, leaving the client connected to nobody.
  Accept(*listener).reset();

  const std::vector<uint8_t> data(65536, 0x5A);
  int error = 0;
  EXPECT_FALSE(client->Write(data.data(), data.size(), &error));
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << strerror(error);
  uint8_t byte = 0;
  EXPECT_EQ(client->ReadByte(&byte, kPatienceMs, &error), ByteStream::ReadResult::kError);

  // The action must still be the default: the signal is held back for each send, not by ignoring
  // it in the whole process.
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_action, nullptr);
}

TEST_F(PipeTest, ServerSeesAClosedClientAsAnErrorAndTheClientCanReconnect) {
  auto listener = Listen();
  ASSERT_NE(listener, nullptr);
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  auto server = Accept(*listener);
  ASSERT_NE(server, nullptr);
  client.reset();
  uint8_t byte = 0;
  int error = 0;
  EXPECT_EQ(server->ReadByte(&byte, kPatienceMs, &error), ByteStream::ReadResult::kError);

  // Unlike a message pipe's server, this listener stays open after a client was taken, so the same
  // one serves the next.
  client = Connect();
  ASSERT_NE(client, nullptr);
  server = Accept(*listener);
  ASSERT_NE(server, nullptr);
  const uint8_t enq = 0x05;
  ASSERT_TRUE(client->Write(&enq, 1, &error));
  EXPECT_EQ(ReadBytes(*server, 1), std::vector<uint8_t>{enq});
}

TEST_F(PipeTest, AcceptWaitsAtLeastTheAskedTime) {
  auto listener = Listen();
  ASSERT_NE(listener, nullptr);
  int error = 0;
  const auto start = steady_clock::now();
  EXPECT_EQ(listener->Accept(100, &error), nullptr);
  EXPECT_EQ(error, ETIMEDOUT);
  const auto waited = steady_clock::now() - start;
  // Accept must not return early. The upper bound only catches a wait that ignores the 100 ms
  // asked for.
  EXPECT_GE(waited, milliseconds(100));
  EXPECT_LT(waited, milliseconds(kPatienceMs));
}

// Root passes a folder that lacks its owner's bits, so a mkdir into a parent made without them
// succeeds for root alone: as root, the listener runs in a child that has given root up.
TEST_F(PipeTest, CreatedDirectoryIsPrivateWhateverTheUmask) {
  constexpr uid_t kOrdinaryId = 65534;
  constexpr int kCannotBecomeIt = 120;
  const bool as_root = ::geteuid() == 0;
  // mkdtemp made the root for its owner alone, so the child could not create anything in it unless
  // it is handed over first.
  if (as_root && ::chown(root_.c_str(), kOrdinaryId, kOrdinaryId) != 0) {
    GTEST_SKIP() << "cannot give a folder to another user id here (" << std::strerror(errno)
                 << "), as root in a user namespace cannot";
  }
  // Three levels are missing, so each new directory must be usable before the next one can be made
  // in it.
  const std::string deep = root_ + "/a/b/pipes";
  ScopedEnv pipe_dir("OSTREL_PIPE_DIR", deep.c_str());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Groups and group id must change while the child is still root; setuid comes last because it
    // gives up that right.
    if (as_root && (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryId) != 0 ||
                    ::setuid(kOrdinaryId) != 0)) {
      ::_exit(kCannotBecomeIt);
    }
    ::umask(0277);
    // Under umask 0277 a mkdir with 0700 yields 0500. Without the chmod in MakeDirectories an
    // ordinary user could not create "b" inside "a".
    int error = 0;
    const bool listening = ListenPipe("P", &error) != nullptr;
    ::_exit(listening ? 0 : (error & 0x7f) + 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotBecomeIt) {
    GTEST_SKIP() << "cannot act as another user id here, as root in a user namespace cannot";
  }
  // The child exits with errno + 1 so that 0 can mean success: EACCES, 13 on Linux, arrives as 14
  // and is turned back here.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "no listener: " << strerror(WEXITSTATUS(status) - 1);
  for (const std::string& made : {root_ + "/a", root_ + "/a/b", deep}) {
    SCOPED_TRACE(made);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
  }
}

TEST_F(PipeTest, ADirectoryOthersCanEnterOrThatIsNoDirectoryIsRefused) {
  const std::string shared = root_ + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  // A separate chmod sets the group bits whatever the umask is. One bit of 077 is enough to be
  // refused, and here 0750 & 077 is 050.
  ASSERT_EQ(::chmod(shared.c_str(), 0750), 0);
  const std::string target = root_ + "/target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  const std::string link = root_ + "/link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    std::string dir;
    int want_error;
  };
  // The link's target would pass by itself, but lstat looks at the link and finds no directory.
  // Existing entries are never given a new mode, so "shared" is refused and not repaired.
  for (const Case& c : {Case{shared, EPERM}, Case{link, ENOTDIR}}) {
    SCOPED_TRACE(c.dir);
    ScopedEnv pipe_dir("OSTREL_PIPE_DIR", c.dir.c_str());
    int error = 0;
    EXPECT_EQ(ListenPipe("P", &error), nullptr);
    EXPECT_EQ(error, c.want_error);
    error = 0;
    EXPECT_EQ(ConnectPipe("P", &error), nullptr);
    EXPECT_EQ(error, c.want_error);
  }
  EXPECT_TRUE(Entries(shared).empty());
  EXPECT_TRUE(Entries(target).empty());
}

TEST_F(PipeTest, AStaleSocketIsReplacedButALiveOneOrAFileIsNot) {
  auto first = Listen("P");
  ASSERT_NE(first, nullptr);
  int error = 0;
  // The second server probes the path by connecting. The first one's queue accepts the probe,
  // which proves it alive.
  EXPECT_EQ(ListenPipe("P", &error), nullptr);
  EXPECT_EQ(error, EADDRINUSE);
  EXPECT_NE(Connect("P"), nullptr);  // the first server still owns its socket
  first.reset();
  EXPECT_FALSE(fs::exists(pipe_dir_ + "/P"));

  // A server that died leaves its socket file behind.
  {
    // Binding creates the file, and closing the descriptor does not remove it. Nobody listens
    // there, so the probe gets ECONNREFUSED and the file may be replaced.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = pipe_dir_ + "/P";
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto second = Listen("P");
  ASSERT_NE(second, nullptr);
  auto client = Connect("P");
  ASSERT_NE(client, nullptr);
  EXPECT_NE(Accept(*second), nullptr);

  // The temporary stream is flushed and closed at the end of this statement, so the 4 bytes are on
  // file before ListenPipe looks.
  std::ofstream(pipe_dir_ + "/F") << "keep";
  EXPECT_EQ(ListenPipe("F", &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(fs::file_size(pipe_dir_ + "/F"), 4u);
}

TEST_F(PipeTest, AListenerRemovesOnlyItsOwnSocket) {
  auto old_server = Listen("P");
  ASSERT_NE(old_server, nullptr);
  ASSERT_EQ(::unlink(old_server->SocketPath().c_str()), 0);
  auto new_server = Listen("P");
  ASSERT_NE(new_server, nullptr);
  // The old listener must go after the new one has bound the path. Its destructor compares device
  // and inode with those it recorded, and leaves the new socket in place.
  old_server.reset();
  auto client = Connect("P");
  ASSERT_NE(client, nullptr);
  EXPECT_NE(Accept(*new_server), nullptr);
}

}  // namespace
}  // namespace platform
