#include "download-tool/log-reader/log_reader.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "download-tool/log-reader/tests/fake_log_machine.h"

namespace vosik::logread {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeLogMachine;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A reply frame with raw data, as the machine sends it in the fast reading mode.
Bytes RawFrame(const Bytes& data) {
  Bytes frame{0x10, 0x02, static_cast<uint8_t>(0x30 + ((data.size() >> 4) & 15)),
              static_cast<uint8_t>(0x30 + (data.size() & 15))};
  uint8_t check = frame[2] ^ frame[3];
  for (uint8_t b : data) frame.push_back(b), check ^= b;
  frame.push_back(0x03);
  frame.push_back(check ^ 0x03);
  return frame;
}

// A line that never stops sending: a byte each millisecond of the test clock, for an hour.
class BabblingPort final : public LogPort {
 public:
  explicit BabblingPort(platform::ManualClock& clock) : clock_(clock), until_(clock.MonotonicMs() + 3600000) {}
  bool Reconnect(int, int) override { return true; }
  void Disconnect() override {}
  int Send(const uint8_t*, int count) override { return count; }
  int Receive(uint8_t* buffer, int count) override {
    if (count < 1 || clock_.MonotonicMs() >= until_) return 0;
    clock_.Advance(1);
    buffer[0] = 0x55;
    return 1;
  }

 private:
  platform::ManualClock& clock_;
  uint64_t until_;
};

class LogReaderTest : public ::testing::Test {
 protected:
  // Runs a whole read as log collection does; the status word's code and the data.
  // `came`, when given, gets the bytes the reader stored (its progress once it has ended).
  int Read(const Bytes& kinds, Bytes* data, bool strict = true, uint32_t* came = nullptr) {
    auto context = LogReadOpen(machine().MakePort(), 9600, kinds, clock_);
    EXPECT_NE(context, nullptr);
    if (!context) return -1;
    LogReadStart(*context, strict);
    uint32_t progress = 0, total = 0;
    while (!LogReadGetProgress(*context, &progress, &total)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (came != nullptr) *came = progress;
    int status = -1;
    LogReadClose(context, &status, data);
    EXPECT_EQ(context, nullptr);
    return status & 0xFF;
  }
  // The stored form of a kind: its header bytes 5 to 24, then its data.
  Bytes Stored(uint8_t kind) {
    const Bytes header = machine().Header(kind);
    Bytes out(header.begin() + 5, header.end());
    out.insert(out.end(), machine().logs[kind].begin(), machine().logs[kind].end());
    return out;
  }
  size_t Count(const std::string& text) {
    const std::vector<std::string> received = machine().Received();
    return static_cast<size_t>(std::count(received.begin(), received.end(), text));
  }

  FakeLogMachine& machine() { return *owned_; }
  std::unique_ptr<FakeLogMachine> owned_ = std::make_unique<FakeLogMachine>();
  platform::ManualClock clock_;
};

TEST_F(LogReaderTest, ReadsEveryKindInTwoPassesInTheReadingMode) {
  machine().logs[0x81] = Pattern(150, 1);  // three blocks, the last one short
  machine().logs[0x01] = Pattern(64, 9);
  Bytes data;
  EXPECT_EQ(Read({0x81, 0x01}, &data), kSuccess);
  Bytes want = Stored(0x81);
  const Bytes second = Stored(0x01);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(data, want);
  EXPECT_EQ(Count("|0201"), 2u);  // into the reading mode once per pass, and out again
  EXPECT_EQ(Count("|0200"), 2u);
  EXPECT_EQ(Count("=06810000"), 2u);
  EXPECT_EQ(Count("=06810003"), 1u);
  EXPECT_EQ(Count("noise"), 0u);
  EXPECT_FALSE(machine().in_reading_mode);
}

TEST_F(LogReaderTest, AKindWithoutDataBlocksGivesItsHeaderBytesOnly) {
  machine().logs[0x90] = {};
  machine().logs[0x91] = Pattern(3, 5);
  Bytes data;
  // The empty kind's 32-bit size is 0: strict reading refuses it, lenient reading skips it.
  EXPECT_EQ(Read({0x91, 0x90}, &data), kParameter);
  EXPECT_EQ(Read({0x91, 0x90}, &data, false), kSuccessSkipped);
  EXPECT_EQ(data, Stored(0x91));
}

TEST_F(LogReaderTest, AnInvalidKindFailsBeforeAnyDataRequest) {
  machine().logs[0x01] = Pattern(10, 1);
  Bytes data;
  EXPECT_EQ(Read({0x05, 0x01}, &data), kParameter);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(Count("|0201"), 1u);
  EXPECT_EQ(Count("|0200"), 1u);
  EXPECT_EQ(Count("=06010000"), 0u);
}

TEST_F(LogReaderTest, ModeCommandAnswers) {
  struct Case {
    const char* name;
    uint8_t answer;
    int want;
  };
  const Case cases[] = {{"busy", 0x12, kBusy}, {"refused", 0x07, kRefused}, {"NAK", 0x15, kRefused}};
  for (const Case& c : cases) {
    owned_ = std::make_unique<FakeLogMachine>();
    machine().logs[0x01] = Pattern(10, 1);
    machine().answer = [&c](const std::string& text) -> std::optional<Bytes> {
      if (text == "|0201") return Bytes{c.answer};
      return std::nullopt;
    };
    Bytes data;
    EXPECT_EQ(Read({0x01}, &data), c.want) << c.name;
    // Busy ends at once; a refusal is answered with "|0200" and a second "|0201".
    EXPECT_EQ(Count("|0201"), c.want == kBusy ? 1u : 2u) << c.name;
  }
}

TEST_F(LogReaderTest, AMachineLeftInTheFastReadingModeIsBroughtOutFirst) {
  machine().logs[0x01] = Pattern(70, 3);
  machine().in_reading_mode = true;  // an earlier run was cut short
  Bytes data;
  EXPECT_EQ(Read({0x01}, &data), kSuccess);
  EXPECT_EQ(data, Stored(0x01));
  const std::vector<std::string> received = machine().Received();
  ASSERT_GE(received.size(), 4u);
  EXPECT_EQ(received[0], "noise");  // EOT at the slow rate
  EXPECT_EQ(received[1], "noise");  // "|0201" at the slow rate: no answer
  EXPECT_EQ(received[3], "|0200");  // at 115200 bit/s
}

TEST_F(LogReaderTest, BadDataBlocks) {
  struct Case {
    const char* name;
    Bytes reply_data;  // the reply to block 1 of kind 0x01, raw
    int want;
  };
  const Case cases[] = {
      {"echoes another block", {0x01, 0x00, 0x02, 0xAA}, kParameter},
      {"echoes another kind", {0x02, 0x00, 0x01, 0xAA}, kParameter},
      {"two bytes", {0x01, 0x00}, kFailed},
      {"68 bytes", Bytes{0x01, 0x00, 0x01}, kFailed},
  };
  for (Case c : cases) {
    if (std::string(c.name) == "68 bytes") c.reply_data.resize(68, 0x11);
    owned_ = std::make_unique<FakeLogMachine>();
    machine().logs[0x01] = Pattern(10, 1);
    const Bytes reply = RawFrame(c.reply_data);
    machine().answer = [reply](const std::string& text) -> std::optional<Bytes> {
      if (text == "=06010001") return reply;
      return std::nullopt;
    };
    Bytes data;
    EXPECT_EQ(Read({0x01}, &data), c.want) << c.name;
  }
}

TEST_F(LogReaderTest, MoreDataThanAnnouncedIsAFailedReadNeverAnOverrun) {
  machine().logs[0x01] = Pattern(60, 1);
  machine().extra_bytes[0x01] = 100;  // the log grew between the passes
  Bytes data;
  EXPECT_EQ(Read({0x01}, &data), kFailed);
}

TEST_F(LogReaderTest, WhatAKindAnnouncedButDidNotBringIsZerosAtTheEnd) {
  // A kind announces its 16-bit size plus its 32-bit size and brings its 20 header bytes and
  // its blocks: the result keeps the announced total, the stored bytes in order, zeros after.
  struct Case {
    const char* name;
    size_t data_bytes;   // what the kind's blocks bring
    size_t missing;      // what its 32-bit size announces beyond them
    uint16_t size16;
    size_t zeros;        // what did not come
  };
  const Case cases[] = {
      {"no data blocks, a 32-bit size of 16", 0, 16, 20, 16},
      {"a 16-bit size of 25", 100, 0, 25, 5},
      {"a 16-bit size of 20 and every byte", 150, 0, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owned_ = std::make_unique<FakeLogMachine>();
    machine().logs[0x81] = Pattern(c.data_bytes, 3);
    if (c.missing != 0) machine().missing_bytes[0x81] = c.missing;
    machine().size16[0x81] = c.size16;
    machine().logs[0x01] = Pattern(70, 9);  // a whole kind behind it: the zeros come after it
    Bytes data;
    uint32_t came = 0;
    ASSERT_EQ(Read({0x81, 0x01}, &data, true, &came), kSuccess);
    Bytes want = Stored(0x81);
    const Bytes second = Stored(0x01);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(came, want.size());
    want.resize(want.size() + c.zeros, 0);
    EXPECT_EQ(data, want);
    EXPECT_EQ(data.size(), c.size16 + c.data_bytes + c.missing + 20 + 70) << "the announced total";
    if (c.data_bytes == 0) {
      EXPECT_EQ(Count("=06810001"), 0u) << "N = 0: no data block is asked for";
    }
  }
}

TEST_F(LogReaderTest, AKindAnnouncingMoreThanItCanHoldIsAFailedRead) {
  // 20 header bytes and 0xFFFF blocks of 64 bytes are the most a kind can deliver.
  for (const uint64_t size32 : {uint64_t{0xFFFFFF00}, uint64_t{0xFFFF} * 64 + 1}) {
    SCOPED_TRACE(size32);
    owned_ = std::make_unique<FakeLogMachine>();
    machine().logs[0x01] = Pattern(10, 1);
    Bytes header = machine().Header(0x01);
    for (int i = 0; i < 4; ++i) header[21 + i] = static_cast<uint8_t>(size32 >> (8 * i));
    machine().answer = [header](const std::string& text) -> std::optional<Bytes> {
      if (text == "=06010000") return RawFrame(header);
      return std::nullopt;
    };
    Bytes data;
    EXPECT_EQ(Read({0x01}, &data), kFailed);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(Count("=06010001"), 0u);
  }
}

TEST_F(LogReaderTest, AFrameTooLongForTheBufferIsDroppedWhole) {
  // Left on the line, its 0x06 bytes would pass for a one-byte reply to the next try.
  machine().logs[0x01] = Pattern(10, 1);
  machine().answer = [](const std::string& text) -> std::optional<Bytes> {
    if (text == "=06010001") return RawFrame(Bytes(200, 0x06));
    return std::nullopt;
  };
  Bytes data;
  EXPECT_EQ(Read({0x01}, &data), kFailed);
  EXPECT_EQ(Count("=06010001"), 3u);
}

TEST_F(LogReaderTest, ABabblingLineStillEndsEachWaitInTime) {
  auto context = LogReadOpen(std::make_unique<BabblingPort>(clock_), 9600, {0x01}, clock_);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(LogReadStart(*context, true) & 0xFF, kNoReply);
  // Three mode commands of 500 ms discarding, 1500 ms waiting and 1500 ms discarding each.
  EXPECT_LT(clock_.Elapsed(), 60000u);
  int status = 0;
  Bytes data;
  LogReadClose(context, &status, &data);
}

TEST_F(LogReaderTest, ASilentMachineIsNoReply) {
  machine().answer = [](const std::string&) -> std::optional<Bytes> { return Bytes{}; };
  Bytes data;
  EXPECT_EQ(Read({0x01}, &data), kNoReply);
}

}  // namespace
}  // namespace vosik::logread
