/*
 * Runs a simulated machine behind a real local pipe and talks to it as a client would. The fixture
 * points the pipe directory at a fresh temporary one, so the test neither meets nor leaves behind
 * other pipes. The test then takes one server through three connections: a normal exchange, a drop
 * ordered from outside and a drop given as a command's answer, checking each time that a new
 * client is served.
 */
#include "tools/machine-simulator/socket_transport.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace sim {
namespace {

using platform::ByteStream;

// The check byte is the XOR of the four text bytes and ETX: 0x11 ^ 0x53 ^ 0x30 ^ 0x30 ^ 0x03 =
// 0x41.
const Bytes kCommandS = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};

class SocketTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/sim-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    ::setenv("OSTREL_PIPE_DIR", (dir_ + "/pipes").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("OSTREL_PIPE_DIR");
    std::filesystem::remove_all(dir_);
  }
  static Bytes Read(ByteStream& s, size_t n) {
    Bytes got;
    uint8_t b = 0;
    int error = 0;
    // The five seconds apply to each byte. A timeout or an error ends the loop early, so a short
    // answer shows up as a mismatch in the caller.
    while (got.size() < n && s.ReadByte(&b, 5000, &error) == ByteStream::ReadResult::kByte) {
      got.push_back(b);
    }
    return got;
  }
  // Waits, generously, until the server sees the state wanted.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::string dir_;
};

TEST_F(SocketTransportTest, ServesTheSimulatorPipeDropsAndTakesReconnects) {
  Machine machine;
  machine.SetReply('S', Reply::Data("15"));
  SocketTransport server(machine);
  int error = 0;
  ASSERT_TRUE(server.Start(kSimulatorPipeName, &error)) << error;
  EXPECT_EQ(server.SocketPath(), dir_ + "/pipes/CmdSimulator");

  std::unique_ptr<ByteStream> client = platform::ConnectPipe(kSimulatorPipeName, &error);
  ASSERT_NE(client, nullptr) << error;
  ASSERT_TRUE(client->Write(kCommandS.data(), kCommandS.size(), &error));
  EXPECT_EQ(Read(*client, 8), (Bytes{0x10, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05}));

  server.DropClient();
  uint8_t b = 0;
  EXPECT_EQ(client->ReadByte(&b, 5000, &error), ByteStream::ReadResult::kError);
  // The client can notice the closed line before the server has updated its own state, so this is
  // polled.
  ASSERT_TRUE(WaitFor([&] { return !server.HasClient(); }));

  // A drop as the answer to a command: the bytes before it arrive, then the line is gone.
  client = platform::ConnectPipe(kSimulatorPipeName, &error);
  ASSERT_NE(client, nullptr) << error;
  machine.InjectFault(Fault::Of(Fault::Kind::kDrop, Fault::Target::kCommand));
  const Bytes enq_then_s = {kEnq, 0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};
  ASSERT_TRUE(client->Write(enq_then_s.data(), enq_then_s.size(), &error));
  // The ENQ ahead of the command is not a target of the fault, so its ACK must still arrive before
  // the line goes.
  EXPECT_EQ(Read(*client, 1), Bytes{kAck});
  EXPECT_EQ(client->ReadByte(&b, 5000, &error), ByteStream::ReadResult::kError);

  client = platform::ConnectPipe(kSimulatorPipeName, &error);
  ASSERT_NE(client, nullptr) << error;
  ASSERT_TRUE(client->Write(&kEnq, 1, &error));
  EXPECT_EQ(Read(*client, 1), Bytes{kAck});
  // Dropped connections stay in the count.
  EXPECT_EQ(server.Connections(), 3);
  server.Stop();
}

}  // namespace
}  // namespace sim
