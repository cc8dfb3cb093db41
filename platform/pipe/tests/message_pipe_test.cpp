// Message-mode pipes: whole messages of the asked size only, one client per served pipe, peers
// of the same user, and ends that go away seen as closed without a signal.

#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pipe/pipe.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
// Bounds each receive that should be answered at once, so only a failing run waits it out.
constexpr uint32_t kPatienceMs = 5000;

// Gives each test its own directory and points OSTREL_PIPE_DIR at a subdirectory that does not
// exist yet, so the server has to create it. The variable belongs to the whole process, so two of
// these tests cannot run side by side in one process.
class MessagePipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/message_pipe_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("OSTREL_PIPE_DIR", (root_ + "/pipes").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_PIPE_DIR");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The server takes the full pipe prefix and the client the plain name. Locate strips the prefix,
  // so both end at root_/pipes/Ostrel.
  std::unique_ptr<MessagePipeServer> Serve(const char* name = "\\\\.\\pipe\\Ostrel") {
    int error = 0;
    auto server = ServeMessagePipe(name, &error);
    EXPECT_NE(server, nullptr) << strerror(error);
    return server;
  }
  std::unique_ptr<MessagePipe> Connect(const char* name = "Ostrel") {
    int error = 0;
    auto client = ConnectMessagePipe(name, &error);
    EXPECT_NE(client, nullptr) << strerror(error);
    return client;
  }
  // Drops the errno; a test that checks it calls pipe.Send itself. An empty vector sends a message
  // of zero bytes, which still counts as a message.
  static bool Send(MessagePipe& pipe, std::vector<uint8_t> bytes) {
    int error = 0;
    return pipe.Send(bytes.data(), bytes.size(), &error);
  }

  std::string root_;
};

TEST_F(MessagePipeTest, MessagesPassWholeBothWays) {
  auto server = Serve();
  ASSERT_NE(server, nullptr);
  int error = 0;
  EXPECT_FALSE(Send(*server, {1, 2, 3, 4}));
  std::array<uint8_t, 4> reply{};
  // With a timeout of 0 the server only looks for a client. TakeClient's ETIMEDOUT becomes kNone
  // and the listener stays open, so the client below can still connect.
  EXPECT_EQ(server->Receive(reply.data(), 4, 0, &error), MessageResult::kNone) << "no client yet";

  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // Both messages go out before the server has accepted anybody. They wait in the queued
  // connection until the first Receive takes the client and then reads one message.
  ASSERT_TRUE(Send(*client, {2, 0, 0, 0}));
  ASSERT_TRUE(Send(*client, {3, 0, 0, 0}));
  EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);
  EXPECT_TRUE(server->HasClient());
  EXPECT_EQ(reply, (std::array<uint8_t, 4>{2, 0, 0, 0}));
  EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);
  EXPECT_EQ(reply[0], 3) << "two messages never run together";

  std::vector<uint8_t> message(28);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(Send(*server, message));
  std::vector<uint8_t> got(28);
  EXPECT_EQ(client->Receive(got.data(), 28, kPatienceMs, &error), MessageResult::kMessage);
  EXPECT_EQ(got, message);
}

TEST_F(MessagePipeTest, AMessageOfAnotherSizeIsRefusedWhole) {
  auto server = Serve();
  auto client = Connect();
  ASSERT_TRUE(server && client);
  std::array<uint8_t, 4> reply{9, 9, 9, 9};
  int error = 0;
  // With n = 4 the receive buffer holds 5 bytes. Sizes 3 and 5 differ from 4 as read, and 28 and
  // 1000 are cut to 5 with MSG_TRUNC set. Size 0 also reads as 0 bytes, but with the client still
  // connected there is no hang-up flag, so it is kRefused and not kClosed.
  for (size_t size : {3u, 5u, 0u, 28u, 1000u}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(Send(*client, std::vector<uint8_t>(size, 7)));
    EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kRefused);
    EXPECT_EQ(reply, (std::array<uint8_t, 4>{9, 9, 9, 9})) << "nothing of it was taken";
  }
  ASSERT_TRUE(Send(*client, {4, 0, 0, 0}));
  EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);
  EXPECT_EQ(reply[0], 4) << "no part of a refused message is left behind";
}

TEST_F(MessagePipeTest, OneClientOnlyForTheServersLife) {
  auto server = Serve();
  auto first = Connect();
  ASSERT_TRUE(server && first);
  int error = 0;
  std::array<uint8_t, 4> reply{};
  ASSERT_TRUE(Send(*first, {2, 0, 0, 0}));
  ASSERT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);

  // The server closed its listener when it took the first client but keeps the socket file, hence
  // ECONNREFUSED and not ENOENT.
  EXPECT_EQ(ConnectMessagePipe("Ostrel", &error), nullptr);
  EXPECT_EQ(error, ECONNREFUSED);

  first.reset();
  // On kClosed the server also drops its client socket. With neither client nor listener left, the
  // Send below fails without reaching a socket.
  EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kClosed);
  EXPECT_FALSE(server->HasClient());
  EXPECT_EQ(ConnectMessagePipe("Ostrel", &error), nullptr) << "a gone client is not replaced";
  EXPECT_FALSE(Send(*server, {1, 2, 3, 4}));

  // A new server takes the next client, over the socket the old one left.
  server.reset();
  server = Serve();
  auto next = Connect();
  ASSERT_TRUE(server && next);
  ASSERT_TRUE(Send(*next, {5, 0, 0, 0}));
  EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);
}

TEST_F(MessagePipeTest, AClientThatArrivesSecondIsDropped) {
  auto server = Serve();
  auto first = Connect();
  // Linux lets one more connection wait than the backlog says, so the server's backlog of 1 has
  // room for both.
  auto second = Connect();  // both queued before the server looks
  ASSERT_TRUE(server && first && second);
  ASSERT_TRUE(Send(*first, {1, 0, 0, 0}));
  int error = 0;
  std::array<uint8_t, 4> reply{};
  ASSERT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);
  // Closing the listener also drops the connection still queued on it. TakeMessage answers kClosed
  // whether that shows as ECONNRESET or as a hang-up.
  EXPECT_EQ(second->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kClosed);
  EXPECT_FALSE(Send(*second, {1, 0, 0, 0}));
}

TEST_F(MessagePipeTest, AGoneEndIsSeenAsClosedWithoutASignal) {
  auto server = Serve();
  auto client = Connect();
  ASSERT_TRUE(server && client);
  ASSERT_TRUE(Send(*client, {1, 0, 0, 0}));
  int error = 0;
  std::array<uint8_t, 4> reply{};
  ASSERT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage);
  server.reset();
  EXPECT_EQ(client->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kClosed);
  EXPECT_FALSE(client->Send(reply.data(), 4, &error));  // SIGPIPE would end the test here
  EXPECT_EQ(error, EPIPE);
  EXPECT_EQ(ConnectMessagePipe("Ostrel", &error), nullptr);
}

TEST_F(MessagePipeTest, ReceiveWaitsAtLeastTheAskedTime) {
  auto server = Serve();
  auto client = Connect();
  ASSERT_TRUE(server && client);
  std::array<uint8_t, 4> reply{};
  int error = 0;
  // The server has not accepted its client yet, so its one deadline covers both the accept and the
  // wait for a message. The cast gives both list elements the same pointer type.
  for (MessagePipe* end : {static_cast<MessagePipe*>(server.get()), client.get()}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(end->Receive(reply.data(), 4, 50, &error), MessageResult::kNone);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  }
}

// Only root can play another user; the private directory alone keeps others out otherwise.
TEST_F(MessagePipeTest, AClientOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto server = Serve();
  ASSERT_NE(server, nullptr);
  // Let the other user reach the socket, so that only the peer check stands in the way.
  ASSERT_EQ(::chmod((root_ + "/pipes").c_str(), 0777), 0);
  // On Linux, connecting needs write permission on the socket file and search permission on each
  // directory above it, so all three modes are opened.
  ASSERT_EQ(::chmod(server->SocketPath().c_str(), 0777), 0);
  ::chmod(root_.c_str(), 0755);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because setgid is no longer allowed once root is given up. Exit code 2
    // tells the parent to skip, and 3 means that the connect failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // The client refuses the root-owned directory, so connect by hand.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (root_ + "/pipes/Ostrel").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    const uint8_t reply[4] = {3, 0, 0, 0};
    ::send(fd, reply, 4, MSG_NOSIGNAL);
    ::usleep(200 * 1000);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  // The child can finish before the server looks, since connect only needs a place in the queue.
  // The kernel recorded the child's user id at connect, so the later peer check still sees it.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Root in a user namespace cannot become an id that the namespace does not map.
  if (WEXITSTATUS(status) == 2) {
    GTEST_SKIP() << "cannot act as another user id here, as root in a user namespace cannot";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::array<uint8_t, 4> reply{};
  int error = 0;
  // The foreign client is closed inside TakeClient, which goes on waiting until the same deadline.
  // The result is therefore kNone; kRefused is only for messages of the wrong size.
  EXPECT_EQ(server->Receive(reply.data(), 4, 200, &error), MessageResult::kNone);
  EXPECT_FALSE(server->HasClient());
  ::chmod((root_ + "/pipes").c_str(), 0700);
  // The directory had to go back to 0700 first, as ConnectMessagePipe fails with EPERM on one that
  // others can enter.
  auto own = Connect();
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(Send(*own, {2, 0, 0, 0}));
  EXPECT_EQ(server->Receive(reply.data(), 4, kPatienceMs, &error), MessageResult::kMessage)
      << "the refused client did not use up the one connection";
}

}  // namespace
}  // namespace platform
