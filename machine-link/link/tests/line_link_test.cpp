/*
 * Exercises LineLink against a simulated machine on a manual clock, from the framing of a command
 * to recovery of the line. A test scripts replies or faults on the machine, runs PollStatus,
 * Transact or ReceiveResponse, and compares the command's result and the bytes the machine
 * received. A trailing EOT, 0x04, is the sign that the link reset the line. A data reply takes two
 * steps: Transact returns DLE, 0x10, and ReceiveResponse then reads the frame.
 */
#include "machine-link/link/line_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine-link/commands/common.h"
#include "machine-link/link/tests/sim_device.h"
#include "machine-link/settings/machine_globals.h"
#include "platform/files/files.h"

namespace {

namespace fs = std::filesystem;
using sim::Bytes;

// A command with a letter and data characters, as the command classes prepare them.
class TestCommand : public CCommon {
 public:
  TestCommand(char letter, const std::string& data, uint32_t time_out_ms = 500) {
    // The request buffer has no place for STX: the letter sits at 1 and the data from 4, and this
    // constructor leaves the bytes at 0, 2 and 3 alone.
    request[1] = static_cast<uint8_t>(letter);
    std::memcpy(request + 4, data.data(), data.size());
    data_length = static_cast<uint32_t>(data.size());
    time_out = time_out_ms;
  }
};

// Builds the expected frame independently of the link, so that a framing error cannot hide in
// both. The check byte is the XOR of everything after STX, including ETX: for 'S' without data, 11
// ^ 53 ^ 30 ^ 30 ^ 03 gives 41 in hex.
Bytes CommandFrame(char letter, const std::string& data) {
  // The length goes out as two nibbles, each added to 0x30. Twelve characters give 0x30 and 0x3C,
  // so the low digit runs past '9' rather than becoming a hex letter.
  Bytes text = {0x11, static_cast<uint8_t>(letter), static_cast<uint8_t>(0x30 + (data.size() >> 4)),
                static_cast<uint8_t>(0x30 + (data.size() & 0x0F))};
  for (char c : data) text.push_back(static_cast<uint8_t>(c));
  uint8_t check = 0;
  for (uint8_t b : text) check ^= b;
  Bytes frame = {0x02};
  for (uint8_t b : text) frame.push_back(b);
  frame.push_back(0x03);
  frame.push_back(check ^ 0x03);
  return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class LineLinkTest : public ::testing::Test {
 protected:
  LineLinkTest() {
    ModelType.store(0);
    serial_.SetDeviceOpener([this](const std::string&, int*) {
      // Every open gets a new device on the same machine and clock, so the machine's log and
      // faults survive a reopen.
      return std::make_unique<SimDevice>(machine_, clock_);
    });
    serial_.SetPortName("COM1");
    // ASSERT macros need a function returning void and cannot be used in a constructor.
    EXPECT_TRUE(serial_.Open());
  }
  ~LineLinkTest() override { ModelType.store(0); }

  // The order of declaration matters: the clock comes first and the link last, so whatever refers
  // to another member is built after it and destroyed before it.
  platform::ManualClock clock_;
  sim::Machine machine_{clock_};
  Serial serial_{clock_};
  CCOMMTRACELOG trace_;
  LineLink link_{serial_, trace_, clock_};
};

TEST_F(LineLinkTest, FramesTheCommandWithDc1LetterAndNibbleLength) {
  TestCommand status('S', "");
  EXPECT_EQ(link_.Transact(status), 0x06);
  EXPECT_EQ(machine_.ReceivedBytes(), (Bytes{0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41}));

  machine_.ClearLog();
  TestCommand twelve('4', "0123456789;<");
  link_.Transact(twelve);
  EXPECT_EQ(machine_.ReceivedBytes(), CommandFrame('4', "0123456789;<"));
  EXPECT_EQ(machine_.ReceivedBytes()[3], 0x30);
  EXPECT_EQ(machine_.ReceivedBytes()[4], 0x3C);
}

TEST_F(LineLinkTest, AnswersFourNaksWithEotAndAResendThenReturnsTheFifth) {
  // Four NAKs are the most that still end in success: five sendings with an EOT between each two.
  machine_.InjectFault(sim::Fault::NakRun(4));
  TestCommand command('E', "");
  const uint64_t before = clock_.MonotonicMs();
  EXPECT_EQ(link_.Transact(command), 0x06);
  const Bytes frame = CommandFrame('E', "");
  const Bytes eot = {0x04};
  EXPECT_EQ(machine_.ReceivedBytes(),
            Concat({frame, eot, frame, eot, frame, eot, frame, eot, frame}));
  // Each of the four resends is preceded by a pause of at least 300 ms on the manual clock, 1200
  // ms in all.
  EXPECT_GE(clock_.MonotonicMs() - before, 4 * 300u);
  EXPECT_EQ(machine_.Requests().size(), 5u);

  machine_.ClearLog();
  // The fifth NAK uses up the attempts and is handed to the caller as the reply kind, without a
  // sixth sending.
  machine_.InjectFault(sim::Fault::NakRun(5));
  EXPECT_EQ(link_.Transact(command), 0x15);
  EXPECT_EQ(command.reply_kind, 0x15);
  EXPECT_EQ(machine_.Requests().size(), 5u);
}

TEST_F(LineLinkTest, ANoReplyIsNoHardwareWithoutRecovery) {
  machine_.InjectFault(sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kCommand));
  TestCommand command('0', "", 1500);
  // The return value -1 covers both a silent machine and a broken line; result tells them apart,
  // 107 here and 205 in the next test.
  EXPECT_EQ(link_.Transact(command), -1);
  EXPECT_EQ(command.result, 107);
  EXPECT_EQ(command.reply_kind, -1);
  EXPECT_EQ(machine_.ReceivedBytes(), CommandFrame('0', "")) << "no EOT: the line is not reset";
}

TEST_F(LineLinkTest, AnErrorCharacterIsALineFailureWithRecovery) {
  machine_.InjectFault(sim::Fault::Of(sim::Fault::Kind::kErrorChar, sim::Fault::Target::kCommand));
  TestCommand command('0', "");
  EXPECT_EQ(link_.Transact(command), -1);
  EXPECT_EQ(command.result, 205);
  EXPECT_EQ(machine_.ReceivedBytes().back(), 0x04);
}

struct PollCase {
  const char* name;
  std::function<void(sim::Machine&)> script;
  int32_t kind;
  // The loop presets result to -1, so finding it unchanged proves that the poll did not write it.
  int32_t result;  // -1: untouched
  bool recovered;
};

TEST_F(LineLinkTest, PollStatusSensesTheStatusAndRecoversAfterAnythingElse) {
  const std::vector<PollCase> cases = {
      {"ACK", [](sim::Machine& m) { m.PushStatus(0x06); }, 0x06, -1, false},
      {"SUB", [](sim::Machine& m) { m.PushStatus(0x1A); }, 0x1A, -1, false},
      {"0x00 is no status", [](sim::Machine& m) { m.PushStatus(0x00); }, 0x00, -1, true},
      {"silence", [](sim::Machine& m) {
         m.InjectFault(sim::Fault::Of(sim::Fault::Kind::kSilence, sim::Fault::Target::kEnq));
       }, -1, 107, true},
      {"answer after 400 ms", [](sim::Machine& m) {
         // An answer after 400 ms counts as no answer, so the poll has to give up sooner than
         // that.
         m.InjectFault(sim::Fault::Late(400, sim::Fault::Target::kEnq));
       }, -1, 107, true},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.ClearLog();
    c.script(machine_);
    TestCommand command('0', "");
    command.result = -1;
    int32_t kind = 99;
    // The poll returns true even when nothing answers, so a caller has to look at kind.
    EXPECT_TRUE(link_.PollStatus(&kind, command));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(command.result, c.result);
    const Bytes received = machine_.ReceivedBytes();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), 0x05);
    // ACK and SUB leave the line alone; any other outcome in the table must end with an EOT.
    EXPECT_EQ(received.back() == 0x04, c.recovered);
    // Without this pause the answer delayed by 400 ms could be read as the reply to the next
    // case's poll.
    clock_.Advance(1000);  // let a late answer go by
    machine_.ClearFaults();
  }
}

// A data reply of `n` characters of '1' behind DLE.
void ReplyWithData(sim::Machine& machine, char letter, size_t n) {
  machine.PushReply(letter, sim::Reply::Data(std::string(n, '1')));
}

TEST_F(LineLinkTest, ReceiveResponseChecksTheExpectedLength) {
  ReplyWithData(machine_, ';', 64);
  TestCommand good(';', "01");
  // With an expected length set, a reply must have exactly that many characters. The last part of
  // the test leaves it unset and accepts 254.
  good.expected_length = 64;
  ASSERT_EQ(link_.Transact(good), 0x10);
  EXPECT_TRUE(link_.ReceiveResponse(good));
  EXPECT_EQ(LineLink::GetReplyLength(good), 64);
  EXPECT_EQ(good.GetReplyText(), std::string(64, '1'));

  machine_.ClearLog();
  ReplyWithData(machine_, ';', 63);
  TestCommand short_reply(';', "01");
  short_reply.expected_length = 64;
  ASSERT_EQ(link_.Transact(short_reply), 0x10);
  EXPECT_FALSE(link_.ReceiveResponse(short_reply));
  // A frame that is intact but one character short gives the same result, 205, as a damaged one;
  // the missing EOT sets the two apart.
  EXPECT_EQ(short_reply.result, 205);
  EXPECT_NE(machine_.ReceivedBytes().back(), 0x04) << "a complete frame needs no recovery";

  ReplyWithData(machine_, 'K', 254);
  TestCommand any('K', "");
  ASSERT_EQ(link_.Transact(any), 0x10);
  EXPECT_TRUE(link_.ReceiveResponse(any));
  EXPECT_EQ(LineLink::GetReplyLength(any), 254);
}

TEST_F(LineLinkTest, ABrokenDataFrameFailsWithRecovery) {
  using Kind = sim::Fault::Kind;
  // Damage found in received bytes gives 205, while a check byte that does not come is a time-out
  // and gives 107. Both reset the line.
  const struct {
    Kind fault;
    int32_t result;
  } cases[] = {
      {Kind::kBadCheck, 205},   {Kind::kBadLength, 205}, {Kind::kMaskFail, 205},
      {Kind::kOverlong, 205},   {Kind::kNonStxStart, 205}, {Kind::kMissingCheck, 107},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    machine_.ClearLog();
    ReplyWithData(machine_, ';', 64);
    machine_.InjectFault(sim::Fault::Of(c.fault, sim::Fault::Target::kCommand));
    TestCommand command(';', "01");
    // The fault lies in the data frame, so Transact still sees a good DLE and the failure appears
    // in ReceiveResponse.
    ASSERT_EQ(link_.Transact(command), 0x10);
    EXPECT_FALSE(link_.ReceiveResponse(command));
    EXPECT_EQ(command.result, c.result);
    EXPECT_EQ(machine_.ReceivedBytes().back(), 0x04);
    clock_.Advance(1000);
    machine_.ClearFaults();
  }
}

TEST_F(LineLinkTest, CoinOnlyModelsSendTheShortDispenseFrameWhenSwitch50SaysSo) {
  ModelType.store(1);
  uint8_t bank0[CSSWInfo::kSwitchCount] = {};
  // Index 49 is switch 50, counted from one.
  bank0[49] = 0x10;
  CSSWInfo settings;
  settings.SetBank0Bytes(bank0, sizeof(bank0));
  machine_.SetShortDispense(true);

  TestCommand dispense('1', "150");
  dispense.SetSSWInfo(settings);
  EXPECT_EQ(link_.Transact(dispense), 0x06);
  // The short form has no DC1, letter or length: STX, the amount 150, ETX and the check byte, 31 ^
  // 35 ^ 30 ^ 03 = 37 in hex.
  EXPECT_EQ(machine_.ReceivedBytes(), (Bytes{0x02, 0x31, 0x35, 0x30, 0x03, 0x37}));
  ASSERT_EQ(machine_.Requests().size(), 1u);
  EXPECT_TRUE(machine_.Requests()[0].short_form);

  // The switch stays set, so it is the model alone that brings back the full frame.
  ModelType.store(2);
  machine_.ClearLog();
  TestCommand full('1', "00150");
  full.SetSSWInfo(settings);
  link_.Transact(full);
  EXPECT_EQ(machine_.ReceivedBytes(), CommandFrame('1', "00150"));
}

TEST_F(LineLinkTest, RecoveryDrainsAShortBabbleAndGivesUpOnAnEndlessOne) {
  serial_.SetTimeOut(50);
  machine_.InjectFault(sim::Fault::Babble(5, 10, 0x55, sim::Fault::Target::kEnq));
  TestCommand command('0', "");
  int32_t kind = 0;
  link_.PollStatus(&kind, command);
  clock_.Advance(200);
  // The poll reports the first babbled byte as the kind, although it is no valid status.
  EXPECT_EQ(kind, 0x55);

  const fs::path dir = fs::temp_directory_path() / ("ostrel-recover-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  trace_.SetDirectory(dir.string());
  trace_.SetOn(true);
  // A count of 0 makes the babble endless, so the drain cannot wait for a quiet line and must stop
  // at its time limit.
  machine_.InjectFault(sim::Fault::Babble(0, 5, 0x55, sim::Fault::Target::kEnq));
  const uint64_t before = clock_.MonotonicMs();
  link_.PollStatus(&kind, command);
  const uint64_t spent = clock_.MonotonicMs() - before;
  // The extra 1000 ms leaves room for the poll around the drain.
  EXPECT_LE(spent, LineLink::kRecoverMaxMs + 1000) << "the drain is bounded on a babbling line";
  const std::string log = platform::ReadWholeFile(trace_.FileNameFor(clock_.Now())).value_or("");
  EXPECT_NE(log.find("RecoverLine gave up"), std::string::npos);
  machine_.StopBabble();
  fs::remove_all(dir);
}

TEST_F(LineLinkTest, RecoveryStopsAtOnceWhenTheMonitorStops) {
  // The flag is raised before the poll starts, so recovery has to notice it while bytes are still
  // arriving.
  std::atomic<int> stop{1};
  link_.SetMonitorStopFlag(&stop);
  machine_.InjectFault(sim::Fault::Babble(0, 5, 0x55, sim::Fault::Target::kEnq));
  TestCommand command('0', "");
  int32_t kind = 0;
  const uint64_t before = clock_.MonotonicMs();
  link_.PollStatus(&kind, command);
  EXPECT_LE(clock_.MonotonicMs() - before, 400u);
  machine_.StopBabble();
}

TEST_F(LineLinkTest, TheLineWantedFlagIsRaisedBeforeWaitingForTheLock) {
  // Holding the lock here keeps the other thread inside BeginTransaction, which makes the state
  // between wanting and using the line observable.
  link_.LineLock().Enter();
  std::thread method([this] {
    link_.BeginTransaction();
    link_.EndTransaction();
  });
  while (link_.LineWanted().load() == 0) std::this_thread::yield();
  // Wanted is already raised but used is not, because the second thread cannot get past the lock.
  // Checking after Leave would race with it.
  EXPECT_EQ(link_.LineUsed().load(), 0);
  link_.LineLock().Leave();
  method.join();
  EXPECT_EQ(link_.LineUsed().load(), 1);
  EXPECT_FALSE(link_.LineLock().IsHeldByCurrentThread());
}

}  // namespace
