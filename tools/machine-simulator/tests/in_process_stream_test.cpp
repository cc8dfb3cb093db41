/*
 * Tests the in-process byte stream from the host's side, with a Machine behind it and a manual
 * clock shared by both. Bytes written go to the Machine, and its answers become readable once
 * their delays have passed on that clock. A read that has to wait moves the clock forward itself,
 * so time-outs, late answers, babble and drops are checked to the exact millisecond without real
 * waiting.
 */
#include "tools/machine-simulator/in_process_stream.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sim {
namespace {

using platform::ByteStream;

// 'S' with no data: check 11^53^30^30^03 = 41.
const Bytes kCommandS = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};

class InProcessStreamTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
  void Send(const Bytes& bytes) { ASSERT_TRUE(stream_.Write(bytes.data(), bytes.size(), &error_)); }
  ByteStream::ReadResult Read(uint32_t timeout_ms) {
    return stream_.ReadByte(&byte_, timeout_ms, &error_);
  }

  platform::ManualClock clock_;
  Machine machine_{clock_};
  // Declared after the clock and the machine, since members are built in this order and the stream
  // takes both.
  InProcessStream stream_{machine_, clock_};
  uint8_t byte_ = 0;
  int error_ = 0;
};

TEST_F(InProcessStreamTest, LateAnswerTimesOutFirstAndArrivesAtItsTime) {
  machine_.InjectFault(Fault::Late(500, Fault::Target::kEnq));
  Send({kEnq});
  EXPECT_EQ(Read(300), ByteStream::ReadResult::kTimeout);
  EXPECT_EQ(clock_.Elapsed(), 300u);
  EXPECT_EQ(stream_.Available(&error_), 0);
  // The second wait could last until 600, but the answer is due at 500 and the read returns there.
  EXPECT_EQ(Read(300), ByteStream::ReadResult::kByte);
  EXPECT_EQ(byte_, kAck);
  EXPECT_EQ(clock_.Elapsed(), 500u);  // moved to the due time, not the whole time-out
  const std::vector<LogEntry> log = machine_.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].direction, LogEntry::Direction::kSent);
  // The sent entry carries the time the byte fell due, not the time the ENQ came in.
  EXPECT_EQ(log[1].ms, 500u);
}

TEST_F(InProcessStreamTest, DueBytesAreAvailableWithoutMovingTheClock) {
  machine_.SetReply('S', Reply::Data("15"));
  Send(kCommandS);
  // Two data characters plus six bytes of framing: DLE, STX, two length characters, ETX and the
  // check.
  EXPECT_EQ(stream_.Available(&error_), 8);
  Bytes got;
  while (Read(0) == ByteStream::ReadResult::kByte) got.push_back(byte_);
  EXPECT_EQ(got, (Bytes{0x10, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05}));
  EXPECT_EQ(clock_.Elapsed(), 0u);
}

TEST_F(InProcessStreamTest, NakRunShowsEotAndPauseBeforeEachResendInTheLog) {
  machine_.InjectFault(Fault::NakRun(2));
  for (;;) {  // a host that answers NAK with EOT, waits 300 ms and resends
    Send(kCommandS);
    // The answer is due at once, so this read costs no clock time; only the 300 ms sleeps show in
    // the stamps, giving 0, 300 and 600.
    ASSERT_EQ(Read(1500), ByteStream::ReadResult::kByte);
    if (byte_ != kNak) break;
    Send({kEot});
    clock_.Sleep(300);
  }
  EXPECT_EQ(byte_, kAck);
  std::vector<std::pair<uint64_t, Bytes>> received;
  for (const LogEntry& e : machine_.Log()) {
    if (e.direction == LogEntry::Direction::kReceived) received.emplace_back(e.ms, e.bytes);
  }
  const std::vector<std::pair<uint64_t, Bytes>> want = {
      {0, kCommandS}, {0, {kEot}}, {300, kCommandS}, {300, {kEot}}, {600, kCommandS}};
  EXPECT_EQ(received, want);
}

TEST_F(InProcessStreamTest, EndlessBabbleCostsClockTimeAndStopsOnCommand) {
  // A count of 0 means babble without end, here one byte every 10 ms.
  machine_.InjectFault(Fault::Babble(0, 10, 0x3F, Fault::Target::kEnq));
  Send({kEnq});
  for (int i = 1; i <= 50; ++i) {
    ASSERT_EQ(Read(100), ByteStream::ReadResult::kByte);
    EXPECT_EQ(byte_, 0x3F);
    ASSERT_EQ(clock_.Elapsed(), 10u * i);
  }
  // Other answers still come while it babbles.
  Send({kEnq});
  // The clock stands at 500 and the next babble byte is due at 510, so a read with no wait can
  // only find the ACK.
  ASSERT_EQ(Read(0), ByteStream::ReadResult::kByte);
  EXPECT_EQ(byte_, kAck);
  machine_.StopBabble();
  EXPECT_EQ(Read(100), ByteStream::ReadResult::kTimeout);
}

TEST_F(InProcessStreamTest, LongUnreadBabbleIsCappedLikeAnOverrun) {
  machine_.InjectFault(Fault::Babble(0, 1, 0x3F, Fault::Target::kEnq));
  Send({kEnq});
  // A day at one byte per millisecond would be 86,400,000 bytes, so the stream has to bound what
  // it keeps for a host that does not read.
  clock_.Advance(24ull * 3600 * 1000);
  const int available = stream_.Available(&error_);
  EXPECT_GT(available, 1000);
  EXPECT_LE(available, 5000);
}

TEST_F(InProcessStreamTest, DropDeliversWhatCameBeforeThenFails) {
  machine_.SetReply('S', Reply::Raw({kAck}));
  Send(kCommandS);
  Fault drop = Fault::Of(Fault::Kind::kDrop);
  drop.delay_ms = 20;
  machine_.InjectFault(drop);
  Send(kCommandS);
  EXPECT_EQ(Read(100), ByteStream::ReadResult::kByte);
  // The ACK was due before the drop at 20 ms, so it is read first. This read then moves the clock
  // to 20 and reports the reset, and later writes fail with EPIPE.
  EXPECT_EQ(Read(100), ByteStream::ReadResult::kError);
  EXPECT_EQ(error_, ECONNRESET);
  EXPECT_EQ(clock_.Elapsed(), 20u);
  EXPECT_TRUE(stream_.Dropped());
  EXPECT_FALSE(stream_.Write(kCommandS.data(), kCommandS.size(), &error_));
  EXPECT_EQ(error_, EPIPE);
}

}  // namespace
}  // namespace sim
