// The link over the real transports: a pseudo-terminal and the simulator pipe, each served by
// the simulated machine on its own threads. Time bounds here are one-way and generous.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "machine-link/commands/common.h"
#include "machine-link/link/line_link.h"
#include "machine-link/link/serial.h"
#include "platform/clock/clock.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/pty_transport.h"
#include "tools/machine-simulator/socket_transport.h"

namespace {

namespace fs = std::filesystem;

class Command : public CCommon {
 public:
  // Lays out the request by hand: the letter at 1 and the data from 4. The long time-out leaves
  // room for real threads, as no manual clock is involved here.
  Command(char letter, const std::string& data) {
    request[1] = static_cast<uint8_t>(letter);
    std::memcpy(request + 4, data.data(), data.size());
    data_length = static_cast<uint32_t>(data.size());
    time_out = 1500;
  }
};

struct PtyLine {
  explicit PtyLine(sim::Machine& machine) : transport(machine) {}
  // The system picks the terminal's name, so the port name can be set only after the transport has
  // started.
  bool Start(Serial& serial) {
    int error = 0;
    if (!transport.Start("", &error)) return false;
    serial.SetPortName(transport.SlavePath());
    return true;
  }
  sim::PtyTransport transport;
};

struct PipeLine {
  explicit PipeLine(sim::Machine& machine) : transport(machine) {
    // A directory per process keeps two test runs from meeting on the same pipe.
    dir = fs::temp_directory_path() / ("ostrel-pipes-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ::setenv("OSTREL_PIPE_DIR", dir.c_str(), 1);
  }
  ~PipeLine() {
    // The transport stops before its directory is removed, so the server is not left running on a
    // deleted path.
    transport.Stop();
    fs::remove_all(dir);
    ::unsetenv("OSTREL_PIPE_DIR");
  }
  bool Start(Serial& serial) {
    int error = 0;
    if (!transport.Start(kSimulatorPipeName, &error)) return false;
    // This port name selects the simulator pipe rather than a serial device.
    serial.SetPortName("PIPE");
    return true;
  }
  fs::path dir;
  sim::SocketTransport transport;
};

// Runs the same tests over each transport. A Line type needs a constructor taking the machine and
// a Start that readies the transport and names the port.
template <typename Line>
class LinkTransportTest : public ::testing::Test {
 protected:
  // The setup is here and not in a constructor because a fatal assertion has to be able to end the
  // test.
  void SetUp() override {
    ASSERT_TRUE(line_.Start(serial_));
    ASSERT_TRUE(serial_.Open());
  }
  // Destruction runs backwards from the link, so the port goes before the transport and the
  // transport before the machine it serves.
  sim::Machine machine_;
  Line line_{machine_};
  Serial serial_;
  CCOMMTRACELOG trace_;
  LineLink link_{serial_, trace_};
};

using Transports = ::testing::Types<PtyLine, PipeLine>;
TYPED_TEST_SUITE(LinkTransportTest, Transports);

TYPED_TEST(LinkTransportTest, PollsSendsAndReadsADataReply) {
  this->machine_.SetStatus(sim::kSub);
  this->machine_.SetReply(';', sim::Reply::Data(std::string(64, '1')));
  Command status_read(';', "01");
  status_read.expected_length = 64;
  int32_t kind = 0;
  // The transaction spans the poll, the command and the data frame, so the line stays with this
  // exchange until the reply has been read.
  this->link_.BeginTransaction();
  ASSERT_TRUE(this->link_.PollStatus(&kind, status_read));
  EXPECT_EQ(kind, sim::kSub);
  ASSERT_EQ(this->link_.Transact(status_read), sim::kDle);
  ASSERT_TRUE(this->link_.ReceiveResponse(status_read));
  this->link_.EndTransaction();
  EXPECT_EQ(status_read.GetReplyText(), std::string(64, '1'));
  ASSERT_EQ(this->machine_.Requests().size(), 1u);
  EXPECT_EQ(this->machine_.Requests()[0].data, "01");
}

TYPED_TEST(LinkTransportTest, ResendsAfterNakWithTheEotAndPauseBetween) {
  this->machine_.InjectFault(sim::Fault::NakRun(2));
  Command command('E', "");
  const uint64_t before = platform::SystemClock().MonotonicMs();
  EXPECT_EQ(this->link_.Transact(command), sim::kAck);
  // Two NAKs cost two pauses of 300 ms. Only a lower bound is checked, since a loaded computer may
  // take longer.
  EXPECT_GE(platform::SystemClock().MonotonicMs() - before, 600u);
  EXPECT_EQ(this->machine_.Requests().size(), 3u);
}

TEST(PtyLinkTest, TheMachineSeesARawLineAtTheAskedRate) {
  sim::Machine machine;
  sim::PtyTransport pty(machine);
  int error = 0;
  ASSERT_TRUE(pty.Start("", &error));
  // The second rate differs from the first, so a setting left over from the earlier port would be
  // noticed.
  for (uint32_t rate : {9600u, 2400u}) {
    Serial serial;
    serial.SetPortName(pty.SlavePath());
    serial.SetBaudRate(rate);
    ASSERT_TRUE(serial.Open()) << rate;
    // The line is observed while the port is still open, since Serial goes out of scope at the end
    // of each round.
    sim::ObservedLine line;
    ASSERT_TRUE(pty.ObserveLine(&line, &error));
    EXPECT_EQ(line.baud_rate, rate);
    EXPECT_TRUE(line.raw);
  }
}

TEST(PipeLinkTest, ADroppedPipeIsReconnectedByTheNextWrite) {
  sim::Machine machine;
  PipeLine pipe(machine);
  Serial serial;
  ASSERT_TRUE(pipe.Start(serial));
  ASSERT_TRUE(serial.Open());
  ASSERT_TRUE(serial.WriteByte(sim::kEnq));
  ASSERT_TRUE(serial.SetTimeOut(300));
  int byte = -1;
  // Each read waits up to 300 ms and gives -1 when nothing came; repeating it tolerates a server
  // thread that starts late.
  for (int i = 0; i < 50 && byte == -1; ++i) byte = serial.ReadByte();
  EXPECT_EQ(byte, sim::kAck);
  pipe.transport.DropClient();
  bool failed = false;
  // A write can still succeed just after the drop, before this end notices, so ENQ is repeated
  // every 10 ms, at most 100 times, until one fails.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !serial.WriteByte(sim::kEnq);
    platform::SystemClock().Sleep(10);
  }
  EXPECT_TRUE(failed) << "the dropped connection shows on a write";
  // The failing write does not reconnect by itself; it is the following one that opens the new
  // connection.
  EXPECT_TRUE(serial.WriteByte(sim::kEnq)) << "and the next write connects again";
  // The server counts the new connection on its own thread.
  for (int i = 0; i < 500 && pipe.transport.Connections() < 2; ++i) {
    platform::SystemClock().Sleep(10);
  }
  // The first connection and the one made after the drop make two.
  EXPECT_GE(pipe.transport.Connections(), 2);
}

}  // namespace
