// The restore pipes with both roles in one process over real sockets: the service's side and
// the helper's side find each other in either order, messages and replies pass whole, a wrong
// size or a second client is refused, and a helper that goes away is seen as silence.

#include "service-object/guidance/restore_pipe.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each role gets its own CRestorePipe, and both look for their sockets under one fresh directory
// named by OSTREL_PIPE_DIR. SetUp sets the variable before either Init, so no test starts with
// sockets left by an earlier run.
class RestorePipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/restore_pipe_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("OSTREL_PIPE_DIR", (root_ + "/pipes").c_str(), 1);
    service_.Init(CRestorePipe::kServiceRole);
    helper_.Init(CRestorePipe::kHelperRole);
  }
  void TearDown() override {
    service_.CloseAll();
    helper_.CloseAll();
    ::unsetenv("OSTREL_PIPE_DIR");
    // With the error_code overload, a failed removal is ignored instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string root_;
  CRestorePipe service_{platform::SystemClock()};
  CRestorePipe helper_{platform::SystemClock()};
};

TEST_F(RestorePipeTest, ReadyMessageAndReplyPassBetweenTheRoles) {
  ASSERT_EQ(service_.Open(), 1);
  // The sides open one after the other, so only the second finds its peer at once; the service
  // picks up the helper later, inside Read.
  EXPECT_FALSE(service_.HasPeer()) << "the helper is not there yet";
  ASSERT_EQ(helper_.Open(), 1);
  EXPECT_TRUE(helper_.HasPeer());

  helper_.reply = 2;
  ASSERT_NE(helper_.Write(), 0);
  EXPECT_EQ(service_.Read(5000), 4);
  EXPECT_EQ(service_.reply, 2);
  EXPECT_TRUE(service_.HasPeer()) << "the peer is opened while waiting";

  service_.message = RestoreMessage{2, 4, 1, 3, 0x85, 0, 0x12, 1, 0};
  ASSERT_NE(service_.Write(), 0);
  EXPECT_EQ(helper_.Read(5000), 28);
  EXPECT_EQ(helper_.message, service_.message);

  helper_.reply = 3;
  ASSERT_NE(helper_.Write(), 0);
  EXPECT_EQ(service_.Read(5000), 4);
  EXPECT_EQ(service_.reply, 3);
}

TEST_F(RestorePipeTest, WrongSizesAreDroppedWholeAndASecondClientIsRefused) {
  ASSERT_EQ(service_.Open(), 1);
  int error = 0;
  auto writer = platform::ConnectMessagePipe(CRestorePipe::kOwnPipeName, &error);
  ASSERT_NE(writer, nullptr) << error;
  // The first four of these bytes alone would decode as reply 3, so a read that cut the message
  // short would show 3 instead of the 2 sent next.
  const uint8_t five[5] = {3, 0, 0, 0, 0};
  const uint8_t ready[4] = {2, 0, 0, 0};
  ASSERT_TRUE(writer->Send(five, sizeof five, &error));
  ASSERT_TRUE(writer->Send(ready, sizeof ready, &error));
  EXPECT_EQ(service_.Read(5000), 4);
  EXPECT_EQ(service_.reply, 2) << "the 5-byte message left nothing behind";
  // The writer is still connected here, and that is what makes this second connection fail.
  EXPECT_EQ(platform::ConnectMessagePipe(CRestorePipe::kOwnPipeName, &error), nullptr);
  EXPECT_EQ(error, ECONNREFUSED);

  // The helper's side takes only whole 28-byte messages.
  ASSERT_EQ(helper_.Open(), 1);
  auto sender = platform::ConnectMessagePipe(CRestorePipe::kHelperPipeName, &error);
  ASSERT_NE(sender, nullptr) << error;
  const auto message = EncodeRestoreMessage(RestoreMessage{2, 7, 2, 3, 0, 0, 9, 0, 0});
  // Four bytes are a whole reply for the service's side but a wrong size here, so the 28 returned
  // below shows they were passed over.
  ASSERT_TRUE(sender->Send(ready, sizeof ready, &error));
  ASSERT_TRUE(sender->Send(message.data(), message.size(), &error));
  EXPECT_EQ(helper_.Read(5000), 28);
  EXPECT_EQ(helper_.message.code, 7);
  EXPECT_EQ(helper_.message.unit_code, 9);
}

TEST_F(RestorePipeTest, AHelperThatGoesAwayIsSilenceAndANewOneIsTaken) {
  ASSERT_EQ(service_.Open(), 1);
  ASSERT_EQ(helper_.Open(), 1);
  helper_.reply = 2;
  ASSERT_NE(helper_.Write(), 0);
  ASSERT_EQ(service_.Read(5000), 4);
  helper_.CloseAll();
  EXPECT_EQ(service_.Read(100), 0);
  EXPECT_EQ(service_.Write(), 0) << "nobody serves the helper's pipe";

  // A new helper finds the service's pipe made afresh.
  CRestorePipe next{platform::SystemClock()};
  next.Init(CRestorePipe::kHelperRole);
  ASSERT_EQ(next.Open(), 1);
  // Reply 5 differs from the 2 read earlier, so a stale value left in service_.reply could not
  // pass the check below.
  next.reply = 5;
  ASSERT_NE(next.Write(), 0);
  EXPECT_EQ(service_.Read(5000), 4);
  EXPECT_EQ(service_.reply, 5);
  next.CloseAll();
}

TEST_F(RestorePipeTest, ReadStopsWhenAskedWithoutWaitingOutItsTime) {
  ASSERT_EQ(service_.Open(), 1);
  // The flag is already set before Read starts, so the test needs no second thread; the 30-second
  // bound leaves a slow machine ample room and is still far below the full wait.
  std::atomic<int32_t> stop{1};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(service_.Read(60000, &stop), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
