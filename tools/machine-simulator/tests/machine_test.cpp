/*
 * Tests the Machine by itself, with no transport: bytes go into Receive and the answer comes back
 * as a list of chunks, each with its bytes, a delay and flags. The tests first script statuses,
 * replies, handlers or faults, then send polls and command frames and compare the answer byte by
 * byte. They fix the order in which scripted answers are used, which frames are refused, how a
 * fault alters one answer, and what the request list and the log keep. Time comes from a manual
 * clock, so delays are read from the chunks and never waited for.
 */
#include "tools/machine-simulator/machine.h"

#include <gtest/gtest.h>

#include <optional>

namespace sim {
namespace {

// Every expected byte below is written out by hand from the wire tables, not computed.

Bytes Flatten(const Output& out) {
  // Joins the bytes of all chunks and leaves out delays and flags; tests that care about those
  // look at the chunks themselves.
  Bytes all;
  for (const Chunk& c : out) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
  return all;
}

// 'S' with no data: check 11^53^30^30^03 = 41.
const Bytes kCommandS = {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41};
// '4' with no data: check 11^34^30^30^03 = 26.
const Bytes kCommand4 = {0x02, 0x11, 0x34, 0x30, 0x30, 0x03, 0x26};
// DLE and the reply frame for data "15": check 30^32^31^35^03 = 05.
const Bytes kReply15 = {0x10, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05};

class MachineTest : public ::testing::Test {
 protected:
  platform::ManualClock clock_;
  // Must stay below clock_: members are built in declaration order, and the machine takes the
  // clock.
  Machine machine_{clock_};
};

TEST_F(MachineTest, EnqAnswersOneShotStatusesThenHandlerThenSteadyStatus) {
  machine_.SetStatus(kEtb);
  EXPECT_EQ(Flatten(machine_.Receive({kEnq})), Bytes{kEtb});
  machine_.PushStatuses({kSub, kDc2});
  machine_.PushStatus(0x00);  // a byte that is no status
  // One call may carry several polls, and each gets its own answer in order. The three queued
  // statuses go first, then the steady ETB returns.
  EXPECT_EQ(Flatten(machine_.Receive({kEnq, kEnq, kEnq, kEnq})), (Bytes{kSub, kDc2, 0x00, kEtb}));
  int polls = 0;
  // A handler takes the place of the steady ETB set above. It gives EM on the first two polls and
  // ACK on the third.
  machine_.SetStatusHandler([&polls] { return ++polls < 3 ? kEm : kAck; });
  EXPECT_EQ(Flatten(machine_.Receive({kEnq, kEnq, kEnq})), (Bytes{kEm, kEm, kAck}));
}

TEST_F(MachineTest, ParsesCommandFramesAndRefusesBadOnes) {
  struct Case {
    const char* name;
    bool short_dispense;
    Bytes wire;
    Bytes answer;
    std::optional<Request> request;  // the request recorded, if any
  };
  // Each row is a whole exchange with the full answer expected. In the last row the byte 05 stands
  // where the check belongs, so it is taken as a wrong check (41 would be right) and gets one NAK,
  // with no extra answer as a poll. In the EOT row the first three bytes are thrown away, and the
  // recorded frame holds only the second attempt.
  const Case cases[] = {
      {"S without data", false, kCommandS, {kAck}, Request{'S', "", false, kCommandS}},
      {"bad check byte", false, {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x40}, {kNak}, std::nullopt},
      // Length field says 1 with no data; check 11^53^30^31^03 = 40 is right.
      {"length above count", false, {0x02, 0x11, 0x53, 0x30, 0x31, 0x03, 0x40}, {kNak}, std::nullopt},
      // Length character 0x40 is no nibble character; check 11^53^30^40^03 = 31.
      {"length not nibbles", false, {0x02, 0x11, 0x53, 0x30, 0x40, 0x03, 0x31}, {kNak}, std::nullopt},
      // Twelve data characters: length 30 3C; 30..3B cancel out, check 11^52^30^3C^03 = 4C.
      {"twelve data characters", false,
       {0x02, 0x11, 0x52, 0x30, 0x3C, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
        0x3A, 0x3B, 0x03, 0x4C},
       {kAck}, std::nullopt},
      {"short dispense 150", true, {0x02, 0x31, 0x35, 0x30, 0x03, 0x37}, {kAck},
       Request{'1', "150", true, {0x02, 0x31, 0x35, 0x30, 0x03, 0x37}}},
      {"short dispense when off", false, {0x02, 0x31, 0x35, 0x30, 0x03, 0x37}, {kNak}, std::nullopt},
      {"EOT abandons a frame", false, {0x02, 0x11, 0x53, 0x04, 0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41},
       {kAck}, Request{'S', "", false, kCommandS}},
      {"ENQ inside a frame", false, {0x02, 0x11, 0x05}, {kAck}, std::nullopt},
      {"noise and lone EOT", false, {0x00, 0x04, 0x30, 0x03}, {}, std::nullopt},
      {"check byte may be ENQ", false, {0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x05}, {kNak}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a machine of its own, so neither a half-read frame nor a recorded request
    // carries over from the row before.
    platform::ManualClock clock;
    Machine machine(clock);
    machine.SetShortDispense(c.short_dispense);
    EXPECT_EQ(Flatten(machine.Receive(c.wire)), c.answer);
    const std::vector<Request> got = machine.Requests();
    // Rows without a request are judged by their answer alone; the accepted frame with twelve data
    // characters is one of them.
    if (!c.request) continue;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].letter, c.request->letter);
    EXPECT_EQ(got[0].data, c.request->data);
    EXPECT_EQ(got[0].short_form, c.request->short_form);
    EXPECT_EQ(got[0].frame, c.request->frame);
  }
}

TEST_F(MachineTest, FrameSplitAcrossReadsIsStillOneCommand) {
  Output out;
  // Feeds the frame one byte per call, as a slow pipe might. The parser has to keep its place
  // between calls, and only the check byte brings an answer.
  for (uint8_t b : kCommandS) {
    Output part = machine_.Receive({b});
    out.insert(out.end(), part.begin(), part.end());
  }
  EXPECT_EQ(Flatten(out), Bytes{kAck});
  EXPECT_EQ(machine_.Requests().size(), 1u);
}

TEST_F(MachineTest, CommandTextOverTheLimitIsRefused) {
  // DC1, letter, length "00" and 253 more characters: 257 bytes of text.
  Bytes wire{0x02, 0x11, 0x53, 0x30, 0x30};
  // The limit applies to the text between STX and ETX, so the four leading characters count along
  // with these 253.
  wire.insert(wire.end(), 253, 0x30);
  wire.push_back(0x03);
  wire.push_back(0x00);
  EXPECT_EQ(Flatten(machine_.Receive(wire)), Bytes{kNak});
  EXPECT_TRUE(machine_.Requests().empty());
}

TEST_F(MachineTest, DataRepliesAreBuiltByteExactly) {
  machine_.SetReply('4', Reply::Data("15"));
  // The check covers the length characters through ETX but neither DLE nor STX.
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), kReply15);
  // Bit 6 on the length characters too: 40 42, check 40^42^41^42^03 = 02.
  machine_.SetReply('4', Reply::Data("AB", 0x40));
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)),
            (Bytes{0x10, 0x02, 0x40, 0x42, 0x41, 0x42, 0x03, 0x02}));
  // No data: 10 02 30 30 03 03.
  machine_.SetReply('4', Reply::Data(""));
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), (Bytes{0x10, 0x02, 0x30, 0x30, 0x03, 0x03}));
}

TEST_F(MachineTest, RepliesComeFromOneShotsThenSteadyThenHandlersThenDefault) {
  // Sets up all five sources of an answer, from the weakest to the strongest. The calls below then
  // use up or remove one at a time, so each answer shows which source comes next.
  machine_.SetDefaultReply(Reply::Byte(kEtb));
  machine_.SetFallbackHandler([](const Request&) { return Reply::Byte(kDc4); });
  machine_.SetHandler('S', [](const Request&) { return Reply::Byte(kCan); });
  machine_.SetReply('S', Reply::Byte(kDc3));
  machine_.PushReply('S', Reply::Byte(kBel));
  EXPECT_EQ(Flatten(machine_.Receive(kCommandS)), Bytes{kBel});
  EXPECT_EQ(Flatten(machine_.Receive(kCommandS)), Bytes{kDc3});
  // Removes the steady reply, which hid the handler for 'S'.
  machine_.ClearReply('S');
  EXPECT_EQ(Flatten(machine_.Receive(kCommandS)), Bytes{kCan});
  // '4' has no reply or handler of its own, so it falls to the fallback handler, and to the
  // default reply once that is cleared.
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), Bytes{kDc4});
  machine_.SetFallbackHandler(nullptr);
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), Bytes{kEtb});
}

TEST_F(MachineTest, HandlerMayScriptTheMachineFromInside) {
  // A movement: the accepted command queues the statuses of the following polls.
  machine_.SetHandler('S', [this](const Request&) {
    // Runs while Receive is still working on the command, so Receive must not hold a lock here
    // that PushStatuses needs. The statuses start with the next poll; the command itself still
    // gets its ACK.
    machine_.PushStatuses({kSub, kSub, kEtb});
    return Reply::Byte(kAck);
  });
  EXPECT_EQ(Flatten(machine_.Receive(kCommandS)), Bytes{kAck});
  EXPECT_EQ(Flatten(machine_.Receive({kEnq, kEnq, kEnq, kEnq})), (Bytes{kSub, kSub, kEtb, kAck}));
}

TEST_F(MachineTest, EachFaultChangesTheAnswerAsStated) {
  // The length characters stay at 30 32, two characters, although 257 follow STX; the fault adds
  // to the text and leaves the length as it was.
  Bytes overlong{0x10, 0x02, 0x30, 0x32, 0x31, 0x35};
  overlong.insert(overlong.end(), 253, 0x30);  // 257 characters between STX and ETX
  overlong.push_back(0x03);
  overlong.push_back(0x35);  // 30^32^31^35 = 06, the odd run of 30 leaves 36, ^03 = 35
  struct Case {
    const char* name;
    Fault fault;
    Bytes answer;
    uint32_t first_delay;
  };
  // A faulty frame is wrong in one respect only. For a wrong length or a masked character the
  // check is worked out again over the altered bytes (04 and 71), so a host cannot reject those
  // frames on the check. The bad check is the right 05 with its lowest bit turned, 04.
  const Case cases[] = {
      {"silence", Fault::Of(Fault::Kind::kSilence), {}, 0},
      {"late", Fault::Late(400), kReply15, 400},
      {"NAK", Fault::Of(Fault::Kind::kNak), {kNak}, 0},
      {"error character", Fault::Of(Fault::Kind::kErrorChar), {0xFE}, 0},
      {"ACK before STX", Fault::Of(Fault::Kind::kNonStxStart),
       {0x10, 0x06, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05}, 0},
      {"bad check", Fault::Of(Fault::Kind::kBadCheck), {0x10, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x04}, 0},
      // Length 3 for two characters: 30^33^31^35^03 = 04.
      {"bad length", Fault::Of(Fault::Kind::kBadLength),
       {0x10, 0x02, 0x30, 0x33, 0x31, 0x35, 0x03, 0x04}, 0},
      // 'A' in place of '5': 30^32^31^41^03 = 71.
      {"mask", Fault::Of(Fault::Kind::kMaskFail), {0x10, 0x02, 0x30, 0x32, 0x31, 0x41, 0x03, 0x71}, 0},
      {"missing check", Fault::Of(Fault::Kind::kMissingCheck), {0x10, 0x02, 0x30, 0x32, 0x31, 0x35, 0x03}, 0},
      {"overlong", Fault::Of(Fault::Kind::kOverlong), overlong, 0},
      {"babble", Fault::Babble(3, 50, 0x3F), {0x3F, 0x3F, 0x3F}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ManualClock clock;
    Machine machine(clock);
    machine.SetReply('4', Reply::Data("15"));
    machine.InjectFault(c.fault);
    const Output out = machine.Receive(kCommand4);
    EXPECT_EQ(Flatten(out), c.answer);
    // Silence yields no chunk at all, and front() on an empty list is undefined.
    if (!out.empty()) {
      EXPECT_EQ(out.front().delay_ms, c.first_delay);
    }
    // One-shot: the next answer is the real one.
    EXPECT_EQ(Flatten(machine.Receive(kCommand4)), kReply15);
  }
}

TEST_F(MachineTest, BabbleChunksAreSpacedAndEndlessBabbleCarriesItsEpoch) {
  machine_.InjectFault(Fault::Babble(2, 30, 0x55, Fault::Target::kEnq));
  // Both chunks carry 30 rather than 30 and 60, so a delay is the gap after the chunk before it.
  EXPECT_EQ(machine_.Receive({kEnq}), (Output{Chunk{{0x55}, 30}, Chunk{{0x55}, 30}}));
  machine_.StopBabble();
  machine_.InjectFault(Fault::Babble(0, 20, 0x55, Fault::Target::kEnq));
  const Output endless = machine_.Receive({kEnq});
  // Endless babble is described by a single flagged chunk instead of a list that could never be
  // finished.
  ASSERT_EQ(endless.size(), 1u);
  EXPECT_TRUE(endless[0].endless);
  EXPECT_EQ(endless[0].delay_ms, 20u);
  EXPECT_EQ(endless[0].babble_epoch, machine_.BabbleEpoch());
  machine_.ClearFaults();
  // Clearing the faults moves the machine to another epoch. A chunk whose epoch no longer matches
  // belongs to babble that has been stopped.
  EXPECT_NE(endless[0].babble_epoch, machine_.BabbleEpoch());
}

TEST_F(MachineTest, DropFaultAsksTheTransportToDrop) {
  Fault drop = Fault::Of(Fault::Kind::kDrop, Fault::Target::kCommand);
  drop.delay_ms = 5;
  machine_.InjectFault(drop);
  // The machine closes nothing itself. It returns a chunk with no bytes, the 5 ms delay and a
  // flag, and the transport acts on it.
  EXPECT_EQ(machine_.Receive(kCommandS), (Output{Chunk{{}, 5, true}}));
}

TEST_F(MachineTest, NakRunLeavesTheScriptedReplyForTheResentFrame) {
  int handled = 0;
  machine_.SetHandler('4', [&handled](const Request&) {
    ++handled;
    return Reply::Data("15");
  });
  // During the run the machine answers NAK without calling the handler, so a scripted movement
  // would not start until a resent frame gets through.
  machine_.InjectFault(Fault::NakRun(4));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), Bytes{kNak});
    // The host's EOT gets no answer and uses up none of the run.
    EXPECT_EQ(Flatten(machine_.Receive({kEot})), Bytes{});
  }
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), kReply15);
  EXPECT_EQ(handled, 1);
  // Four refused frames and the accepted one: a sound frame is recorded even when a fault turns
  // its answer into NAK.
  EXPECT_EQ(machine_.Requests().size(), 5u);
}

TEST_F(MachineTest, FaultsKeepToTheirTargets) {
  machine_.SetReply('4', Reply::Data("15"));
  // A frame fault waits past byte answers for the next data reply.
  machine_.InjectFault(Fault::Of(Fault::Kind::kBadCheck));
  EXPECT_EQ(Flatten(machine_.Receive({kEnq})), Bytes{kAck});
  EXPECT_EQ(Flatten(machine_.Receive(kCommandS)), Bytes{kAck});
  // The right check is 05. The fault was still waiting because the two ACK answers before it had
  // no check to spoil.
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)).back(), 0x04);
  // A fault for one letter leaves the others and ENQ alone.
  Fault silence = Fault::Of(Fault::Kind::kSilence, Fault::Target::kCommand);
  silence.letter = '4';
  // The fault serves two answers to '4' and is then gone. The poll and the 'S' in between do not
  // count against it.
  silence.times = 2;
  machine_.InjectFault(silence);
  EXPECT_EQ(Flatten(machine_.Receive({kEnq})), Bytes{kAck});
  EXPECT_EQ(Flatten(machine_.Receive(kCommandS)), Bytes{kAck});
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), Bytes{});
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), Bytes{});
  EXPECT_EQ(machine_.PendingFaults(), 0u);
  EXPECT_EQ(Flatten(machine_.Receive(kCommand4)), kReply15);
}

TEST_F(MachineTest, LogStampsWhatCameAndWentOnTheMachineClock) {
  clock_.Advance(120);
  machine_.Receive({kEnq});
  // Stamps an entry ahead of the clock: 120 + 300 gives the 420 checked below. The note made
  // afterwards still comes last, as the log keeps the order of the calls.
  machine_.RecordSentAt({kAck}, clock_.MonotonicMs() + 300);
  machine_.Note("hello");
  const std::vector<LogEntry> log = machine_.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].direction, LogEntry::Direction::kReceived);
  EXPECT_EQ(log[0].ms, 120u);
  EXPECT_EQ(log[0].bytes, Bytes{kEnq});
  EXPECT_EQ(log[1].direction, LogEntry::Direction::kSent);
  EXPECT_EQ(log[1].ms, 420u);
  EXPECT_EQ(log[2].note, "hello");
  EXPECT_EQ(Machine::FormatEntry(log[0]), "12:00:00.120      120 ms RX 05");
  // The two byte lists pick entries by direction, so the note appears in neither.
  EXPECT_EQ(machine_.ReceivedBytes(), Bytes{kEnq});
  EXPECT_EQ(machine_.SentBytes(), Bytes{kAck});
}

}  // namespace
}  // namespace sim
