/*
 * Drives the read commands through their own buffers. Prepare builds a request that is compared as
 * text, then a test puts a reply into the buffer and calls the readers that decode it. The machine
 * model is shared state that some Prepare calls depend on, so a test sets it before preparing.
 * CheckStatus and CheckReply are swept separately over the reply kinds. The last group passes a
 * switch reply on to a CSSWInfo and checks which byte changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "machine-link/commands/read/close.h"
#include "machine-link/commands/read/close_data_read.h"
#include "machine-link/commands/read/deposit_data_read.h"
#include "machine-link/commands/read/log_read.h"
#include "machine-link/commands/read/mem_read.h"
#include "machine-link/commands/read/ssw_read.h"
#include "machine-link/commands/read/version_read.h"
#include "machine-link/commands/setting/tests/command_test_support.h"

namespace {

using namespace command_test;

class ReadCommandsTest : public ModelTest {};

// One row of the request table. The field sent also carries the expected verdict: a text means the
// preparation must succeed, nullptr means it must refuse, and expected_length is then not
// compared.
struct RequestCase {
  const char* name;
  int model;
  // Makes a command, prepares it and hands it out with the preparation's answer.
  std::function<std::unique_ptr<CCommon>(bool*)> prepare;
  const char* sent;  // letter and data, or nullptr for a refusal
  int expected_length;
};

// Wraps a set_up step in a function that creates a new Command on each call, so no state passes
// from one table row to the next. The answer goes out through ok because the return value carries
// the command, which is needed after a refusal too.
template <class Command>
std::function<std::unique_ptr<CCommon>(bool*)> Prep(std::function<bool(Command&)> set_up) {
  return [=](bool* ok) {
    auto command = std::make_unique<Command>();
    *ok = set_up(*command);
    return command;
  };
}

auto MemRead(int32_t address) {
  return Prep<CMemRead>([=](CMemRead& c) { return c.Prepare(address); });
}
// The lambda keeps the amount pointer, not its characters, so pass string literals. In the
// request, mode 0 and "12345" give "00", then "00012345" padded to eight digits, then "00";
// 100000000 has nine digits and is refused.
auto Close(int32_t mode, const char* amount) {
  return Prep<CClose>([=](CClose& c) {
    c.SetMode(mode);
    c.SetAmount(amount);
    return c.Prepare();
  });
}
// The hour is sent as two nibble characters, not as decimal digits: 23 is 0x17 and goes out as
// "17".
auto CloseData(int32_t hour) {
  return Prep<CCloseDataRead>([=](CCloseDataRead& c) {
    c.SetHour(hour);
    return c.Prepare();
  });
}
// The index holds two things: index / 2 is the first data character and index % 2 the bank. Index
// 3 with "149" therefore gives "11" followed by "95", since 149 is 0x95. Indexes 2 and 3 ask for
// one switch, 0 and 1 for a page.
auto SswRead(int32_t index, const char* text) {
  return Prep<CSSWRead>([=](CSSWRead& c) {
    c.SetIndex(index);
    // A null text skips SetData, so Prepare is tested on a command that never received one.
    if (text != nullptr) c.SetData(text);
    return c.Prepare();
  });
}

TEST_F(ReadCommandsTest, RequestsAndArgumentChecks) {
  const RequestCase cases[] = {
      {"memory FF00", 0, MemRead(0xFF00), "4??00", 64},
      {"memory 9F70", 0, MemRead(0x9F70), "49?70", 64},
      {"memory 0", 0, MemRead(0), "40000", 64},
      {"memory 10000", 0, MemRead(0x10000), nullptr, 0},
      {"memory -1", 0, MemRead(-1), nullptr, 0},
      {"version", 5, Prep<CVersionRead>([](CVersionRead& c) { return c.Prepare(); }), "K00",
       255},
      {"deposit data", 0,
       Prep<CDepositDataRead>([](CDepositDataRead& c) { return c.Prepare(); }), "A", 39},
      {"close", 5, Close(0, "12345"), "R000001234500", 88},
      {"close mode 1 max", 6, Close(1, "99999999"), "R019999999900", 88},
      {"close 12a", 5, Close(0, "12a"), nullptr, 0},
      {"close too large", 5, Close(0, "100000000"), nullptr, 0},
      {"close negative", 5, Close(0, "-1"), nullptr, 0},
      {"close empty", 5, Close(0, ""), nullptr, 0},
      {"close mode 2", 5, Close(2, "1"), nullptr, 0},
      {"close data 23", 5, CloseData(23), "Y17", 90},
      {"close data 0", 5, CloseData(0), "Y00", 90},
      {"close data 24", 5, CloseData(24), nullptr, 0},
      {"close data -1", 5, CloseData(-1), nullptr, 0},
      {"switch 149 bank 1", 5, SswRead(3, "149"), ">1195", 6},
      {"switch 0x10 bank 0", 6, SswRead(2, "0x10"), ">1010", 6},
      {"switch 010 is octal", 5, SswRead(2, "010"), ">1008", 6},
      {"switch 08 reads up to the 8", 5, SswRead(2, "08"), ">1000", 6},
      {"switch 16 with a blank after it", 5, SswRead(2, "16 "), ">1010", 6},
      {"switch 200", 5, SswRead(2, "200"), ">10<8", 6},
      {"switch 201", 5, SswRead(2, "201"), nullptr, 0},
      {"switch text missing", 5, SswRead(2, nullptr), nullptr, 0},
      {"page 1 bank 0", 6, SswRead(0, "1"), ">0001", 204},
      {"page 0 bank 1", 5, SswRead(1, "0"), ">0100", 204},
      {"page 2", 5, SswRead(0, "2"), nullptr, 0},
      {"bank 1 on model 6", 6, SswRead(3, "1"), nullptr, 0},
      {"page of bank 1 on model 6", 6, SswRead(1, "0"), nullptr, 0},
      {"kind 2", 5, SswRead(4, "1"), nullptr, 0},
      {"negative index", 5, SswRead(-1, "1"), nullptr, 0},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The model has to be set before c.prepare runs, because the same arguments can pass on one
    // model and fail on another: index 3 is accepted on model 5 and refused on model 6.
    SetMachineModel(c.model);
    bool ok = false;
    const std::unique_ptr<CCommon> command = c.prepare(&ok);
    EXPECT_EQ(ok, c.sent != nullptr);
    // A refused command only has to report 106; its request fields are not compared.
    if (c.sent == nullptr) {
      EXPECT_EQ(command->result, 106);
      continue;
    }
    EXPECT_EQ(CommandText(*command), c.sent);
    EXPECT_EQ(command->expected_length, c.expected_length);
    EXPECT_EQ(command->time_out, 1500u);
    EXPECT_EQ(command->mask, '0');
  }
}

TEST_F(ReadCommandsTest, AKnownSwitchIsReadBackByItsNumber) {
  SetMachineModel(5);
  CSSWRead command;
  command.SetIndex(2);
  // SetNumber takes the place of the text. Switch 10 is 0x0A, so its last character is 0x30 + 10,
  // which is ':'.
  command.SetNumber(10);
  ASSERT_TRUE(command.Prepare());
  EXPECT_EQ(CommandText(command), ">100:");
  EXPECT_EQ(command.Number(), 10);
}

TEST_F(ReadCommandsTest, StatusAndReplyChecks) {
  // The widest set of status kinds. The commands differ in whether they take SOH and in what a
  // missing status byte means: it passes for the memory and version reads and fails for the others
  // here.
  const std::vector<int32_t> wide = {kSoh, kAck, kDc2, kDc3, kEtb, kCan, kEm};
  CDepositDataRead deposit;
  SweepKinds(deposit, [&](int32_t k) { return deposit.CheckStatus(k); }, wide, Missing::kFails);
  SweepReplyKinds(deposit, [&] { return deposit.CheckReply(); }, {kDle});

  CMemRead memory;
  SweepKinds(memory, [&](int32_t k) { return memory.CheckStatus(k); }, wide,
             Missing::kAccepted);
  SweepReplyKinds(memory, [&] { return memory.CheckReply(); }, {kDle});

  CVersionRead version;
  SweepKinds(version, [&](int32_t k) { return version.CheckStatus(k); }, wide,
             Missing::kAccepted);
  SweepReplyKinds(version, [&] { return version.CheckReply(); }, {kDle});

  CLogRead log;
  SweepKinds(log, [&](int32_t k) { return log.CheckStatus(k); },
             {kAck, kDc2, kDc3, kEtb, kCan, kEm}, Missing::kFails);
  SweepReplyKinds(log, [&] { return log.CheckReply(); }, {kDle});

  CClose close;
  // The closing command takes the narrowest set: DC2 and EM, which the other reads here accept,
  // must fail.
  SweepKinds(close, [&](int32_t k) { return close.CheckStatus(k); }, {kAck, kDc3, kEtb, kCan},
             Missing::kFails);
  SweepReplyKinds(close, [&] { return close.CheckReply(); }, {kDle});

  CCloseDataRead close_data;
  SweepKinds(close_data, [&](int32_t k) { return close_data.CheckStatus(k); },
             {kAck, kDc2, kDc3, kEtb, kCan, kEm}, Missing::kFails);
  SweepReplyKinds(close_data, [&] { return close_data.CheckReply(); }, {kDle});

  CSSWRead ssw;
  SweepKinds(ssw, [&](int32_t k) { return ssw.CheckStatus(k); }, wide, Missing::kFails);
  SweepReplyKinds(ssw, [&] { return ssw.CheckReply(); }, {kDle});
}

TEST_F(ReadCommandsTest, DepositDataUnitState2) {
  struct Case {
    const char* name;
    std::string data;
    bool want;
  };
  // 39 characters is the full length the deposit data request expects, so these rows stand for
  // complete replies.
  const std::string zeros(39, '0');
  std::string at4 = zeros, at6 = zeros, at5 = zeros;
  at4[4] = '2';
  at6[6] = '2';
  at5[5] = '2';
  const Case cases[] = {
      {"none", zeros, false},
      {"character 4", at4, true},
      {"character 6", at6, true},
      {"character 5 does not count", at5, false},
      {"short reply", "00002", true},
      {"reply ends before 6", "00000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDepositDataRead command;
    ASSERT_TRUE(command.Prepare());
    // Left over from an earlier, longer reply: must not count.
    command.reply[2 + 6] = '2';
    // The reply has to be stored after the leftover is planted. A full row overwrites position 6,
    // while a five-character row leaves the old '2' just beyond its announced length.
    StoreReply(command, c.data);
    EXPECT_EQ(command.HasUnitState2(), c.want);
  }
}

TEST_F(ReadCommandsTest, MemoryBytesComeFromNibblePairs) {
  CMemRead command;
  ASSERT_TRUE(command.Prepare(0));
  std::string data(64, '0');
  data[0] = '1';
  data[1] = '?';
  // Characters 62 and 63 form the last byte, number 31: ':' has the low nibble 0xA and '5' gives
  // 5, so it reads 0xA5.
  data[62] = ':';
  data[63] = '5';
  StoreReply(command, data);
  EXPECT_EQ(command.MemoryByte(0), 0x1F);
  EXPECT_EQ(command.MemoryByte(31), 0xA5);
  // 64 characters hold bytes 0 to 31, so 32 is the first number past the end.
  EXPECT_EQ(command.MemoryByte(32), -1);
  EXPECT_EQ(command.MemoryByte(-1), -1);
  // With 62 characters byte 30 (characters 60 and 61) is still complete, but byte 31 is gone,
  // although its old characters may remain in the buffer.
  StoreReply(command, data.substr(0, 62));
  EXPECT_EQ(command.MemoryByte(30), 0);
  EXPECT_EQ(command.MemoryByte(31), -1);
}

TEST_F(ReadCommandsTest, SwitchReplyCharactersFollowTheEcho) {
  SetMachineModel(5);
  CSSWRead command;
  command.SetIndex(3);
  command.SetData("149");
  ASSERT_TRUE(command.Prepare());
  StoreReply(command, "1195<8");
  EXPECT_EQ(command.SwitchChars(), "<8");
  // One character after the four-character echo is half a byte, so nothing is returned rather than
  // a part.
  StoreReply(command, "1195<");
  EXPECT_EQ(command.SwitchChars(), "");

  std::string page = "0100";
  // Builds 100 pairs of '0' and the last digit of n, so the page starts "0102" after its echo.
  // Echo and pairs come to 204 characters, the expected length of a page read.
  for (int n = 1; n <= 100; ++n) page += "0" + std::string(1, static_cast<char>('0' + n % 10));
  StoreReply(command, page);
  EXPECT_EQ(command.PageChars().size(), 200u);
  EXPECT_EQ(command.PageChars().substr(0, 4), "0102");
  StoreReply(command, "0100");
  EXPECT_EQ(command.PageChars(), "");
}

TEST_F(ReadCommandsTest, VersionCharsAreTheFirst144) {
  CVersionRead command;
  ASSERT_TRUE(command.Prepare());
  // 150 characters are more than the version block holds, so the last six must be cut off.
  StoreReply(command, std::string(150, '1'));
  EXPECT_EQ(command.VersionChars().size(), 144u);
  StoreReply(command, std::string(96, '2'));
  EXPECT_EQ(command.VersionChars(), std::string(96, '2'));
}

}  // namespace

namespace {

using namespace command_test;

class SwitchReadBackTest : public ModelTest {};

// A byte may be stored only if the request named a real switch, the reply echoes that same switch
// and both characters of the byte are present. The rejected rows each break one of these
// conditions or read a page.
TEST_F(SwitchReadBackTest, StoresOnlyTheSwitchThatWasAskedFor) {
  struct Case {
    const char* name;
    int32_t index;
    int32_t number;
    std::string reply;
    bool stored;
  };
  const Case cases[] = {
      {"bank 0 switch 149", 2, 149, "1095<8", true},
      {"bank 1 switch 10", 3, 10, "110::5", true},
      {"switch 0 is no switch", 2, 0, "1000<8", false},
      {"echo of another switch", 2, 149, "1096<8", false},
      {"reply without the byte", 2, 149, "1095<", false},
      {"page read", 0, 0, "0000" + std::string(200, '1'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMachineModel(5);
    CSSWRead command;
    command.SetIndex(c.index);
    command.SetNumber(c.number);
    ASSERT_TRUE(command.Prepare());
    StoreReply(command, c.reply);
    CSSWInfo info;
    EXPECT_EQ(command.StoreSwitch(info), c.stored);
    // An even index means bank 0 and an odd one bank 1, as in the request.
    const auto& bank = c.index % 2 == 0 ? info.Bank0() : info.Bank1();
    // Counting nonzero bytes shows whether anything was stored, because a new CSSWInfo must start
    // with zeros and the bytes used in the stored rows are nonzero.
    const int stored_bytes = static_cast<int>(std::count_if(
        bank.begin(), bank.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(stored_bytes, c.stored ? 1 : 0);
    if (c.stored) {
      // Switch numbers start at 1 and the bank at 0, so switch 149 is element 148. Its characters
      // "<8" give 0xC << 4 | 8, which is 0xC8.
      EXPECT_EQ(bank[static_cast<size_t>(c.number - 1)],
                (c.reply[4] & 0x0F) << 4 | (c.reply[5] & 0x0F));
    }
  }
}

}  // namespace
