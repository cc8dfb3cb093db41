// DirectIO 20 (memory dump) and 23 (machine-log read) against the simulated changer in the test
// process: the files they write, byte for byte, the refusals, a read that fails midway, the
// stop request and a block longer than a block may be.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "service-object/core/tests/cash_service_fixture.h"

namespace cash_test {
namespace {

constexpr int32_t kGetLog = 20;
constexpr int32_t kLogRead = 23;

// Two data characters per byte, 0x30 plus the nibble, high nibble first.
std::string Chars(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

// Four characters of 0x30 plus a nibble, highest first, so 3 becomes "0003". A nibble above 9
// gives the characters after '9': 10 becomes ':'.
std::string CountChars(int count) {
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += static_cast<char>(0x30 + ((count >> shift) & 0xF));
  return text;
}

// The values climb by 7 and wrap at 256, so Pattern(3, 0x11) is 11, 18, 1F in hexadecimal.
// Neighbouring bytes differ, and different seeds tell blocks apart, which makes a lost, repeated
// or swapped block show up in a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps the "\r\n" of the dump lines as written. A file that cannot be opened reads
  // as an empty string, so comparing it with expected content fails instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The dump lines of `bytes` read from `address`, as the file must hold them.
std::string DumpLines(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string text;
  // Eight bytes to a line, the last line holding what is left: 11 bytes give a line of eight and a
  // line of three.
  for (size_t i = 0; i < bytes.size(); i += 8) {
    char head[16];
    std::snprintf(head, sizeof head, " %04X :", static_cast<unsigned>(address + i));
    text += head;
    for (size_t k = i; k < std::min(bytes.size(), i + 8); ++k) {
      char byte[8];
      std::snprintf(byte, sizeof byte, " %02X", bytes[k]);
      text += byte;
    }
    text += "\r\n";
  }
  return text;
}

class MemoryAndLogsTest : public CashServiceTest {
 protected:
  // Both arguments are copies, so a call can neither change a case's values nor hand back a text.
  int32_t Call(int32_t command, int32_t data, std::string text = "") {
    return tassil_->DirectIO(command, &data, &text);
  }
  // Filters the requests by command letter: '4' is the memory read and '=' the log read. What
  // other commands send therefore does not disturb the counts.
  std::vector<sim::Request> RequestsOf(char letter) {
    std::vector<sim::Request> out;
    for (const sim::Request& r : machine_.Requests()) {
      if (r.letter == letter) out.push_back(r);
    }
    return out;
  }
  fs::path Logs() { return dir_ / "logs"; }
  // The END line of the log read: result names and parameter text.
  std::string LastEndLine() {
    // Searches from the back, so it is the latest call's END line that is found, even when a stop
    // request or a refused call was logged earlier.
    const std::string log = LogText('J');
    const size_t at = log.rfind("END");
    if (at == std::string::npos) return "";
    return log.substr(at, log.find("\r\n", at) - at);
  }

  // Answers the log-read command itself: `blocks` of data (block 0 announces `last`), each
  // block's reply built from the wire layout; `on_block` runs before a block is answered.
  void ServeLog(const std::vector<std::vector<uint8_t>>& blocks, int last,
                std::function<void(int)> on_block = nullptr) {
    // The handler captures by value, so it keeps its own copy of the blocks and may be given a
    // temporary list.
    machine_.SetHandler('=', [=](const sim::Request& r) {
      const int block = std::stoi(r.data.substr(2), nullptr, 16);
      // Runs while the service is still waiting for this block, which lets a test make a second
      // call in the middle of a read.
      if (on_block) on_block(block);
      // A request beyond the given blocks is turned down, so reading too far shows up as a failed
      // call.
      if (block >= static_cast<int>(blocks.size())) return sim::Reply::Byte(sim::kNak);
      // The reply repeats the request's data as its header, and block 0 adds the four characters
      // of the last block's number. This is the difference between the two header lengths in the
      // log read.
      std::string data = r.data;
      if (block == 0) data += CountChars(last);
      return sim::Reply::Data(data + Chars(blocks[static_cast<size_t>(block)]));
    });
  }
};

TEST_F(MemoryAndLogsTest, DumpWritesTheRangeByteForByteAndReplacesAnEarlierFile) {
  Start(0);
  const std::vector<uint8_t> memory = Pattern(64, 0x11);
  cash_->WriteMemory(0x9F00, memory);
  // Cleared after Start and WriteMemory, so that the requests counted below come from the dump
  // alone.
  machine_.ClearLog();
  ASSERT_EQ(Call(kGetLog, 1, "9F00,9F3F"), 0);
  const std::vector<sim::Request> reads = RequestsOf('4');
  // The range holds 64 bytes and a read brings 32, so the reads start at 9F00 and 9F20.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].data, Chars({0x9F, 0x00}));
  EXPECT_EQ(reads[1].data, Chars({0x9F, 0x20}));
  const fs::path file = Logs() / "C_9F00_9F3F.txt";
  EXPECT_EQ(ReadFile(file), DumpLines(0x9F00, memory));
  ASSERT_EQ(Call(kGetLog, 1, "9F00,9F3F"), 0);
  EXPECT_EQ(ReadFile(file), DumpLines(0x9F00, memory)) << "made afresh, not appended";

  // A range of one byte, and a range that ends inside a block.
  ASSERT_EQ(Call(kGetLog, 0, "0,0"), 0);
  // Only the size is compared, since nothing was written to address 0 and the byte's value is not
  // fixed here: seven characters of address, three for the byte and two for the line end.
  EXPECT_EQ(ReadFile(Logs() / "B_0000_0000.txt").size(), std::string(" 0000 : XX\r\n").size());
  // From 9F00 to 9F0A inclusive is 11 bytes, though a whole block is read.
  ASSERT_EQ(Call(kGetLog, 1, "9F00,9F0A"), 0);
  EXPECT_EQ(ReadFile(Logs() / "C_9F00_9F0A.txt"),
            DumpLines(0x9F00, std::vector<uint8_t>(memory.begin(), memory.begin() + 11)));
}

TEST_F(MemoryAndLogsTest, DumpRefusesBadArgumentsWithoutTraffic) {
  Start(0);
  machine_.ClearLog();
  struct Case {
    int32_t data;
    const char* text;
  };
  // The cases cover an end before the start, a missing comma or address, a character that is no
  // digit, blanks, a prefix without digits, an address above FFFF (10000), and units other than 0
  // and 1. The ranges with a wrong unit are good ones, so there the unit alone causes the refusal.
  const Case cases[] = {{1, "9F3F,9F00"}, {1, ",10"},     {1, "10,"},   {1, "10"},
                        {1, "1G,20"},     {1, "0,10000"}, {1, ""},      {2, "0,10"},
                        {-1, "0,10"},     {1, " 0,10"},   {1, "0,1 0"}, {1, "0x,10"},
                        {1, "0,0x"},      {1, "x10,20"},  {1, "0,0x10000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " " + c.text);
    EXPECT_EQ(Call(kGetLog, c.data, c.text), 106);
  }
  EXPECT_TRUE(RequestsOf('4').empty());
}

// An address reads completely as a hexadecimal number, "0x" prefix and all.
TEST_F(MemoryAndLogsTest, DumpAddressesMayCarryTheHexadecimalPrefix) {
  Start(0);
  const std::vector<uint8_t> memory = Pattern(16, 0x21);
  cash_->WriteMemory(0x9F00, memory);
  machine_.ClearLog();
  // Both spellings of the prefix are used, and the file name below shows that it is built from the
  // parsed numbers, not from the text.
  ASSERT_EQ(Call(kGetLog, 1, "0x9F00,0X9F0F"), 0);
  EXPECT_EQ(ReadFile(Logs() / "C_9F00_9F0F.txt"), DumpLines(0x9F00, memory));
}

// A dump with nowhere to go fails with the file-open text and asks the machine for nothing.
TEST_F(MemoryAndLogsTest, DumpThatCannotBeWrittenFailsWithoutTraffic) {
  Start(0);
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  // The order matters: the second case removes the whole folder, together with the directory the
  // first one put in the file's place.
  const Case cases[] = {
      {"a directory where the file belongs",
       [&] { fs::create_directories(Logs() / "C_9F00_9F3F.txt"); }},
      {"the log folder is gone", [&] { fs::remove_all(Logs()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    machine_.ClearLog();
    EXPECT_EQ(Call(kGetLog, 1, "9F00,9F3F"), 111);
    EXPECT_EQ(Number(PIDX_ResultCode), 111);
    EXPECT_TRUE(RequestsOf('4').empty());
    // The text of the END line is checked only while the log folder exists, which rules out the
    // second case.
    if (fs::exists(Logs())) {
      EXPECT_NE(LastEndLine().find(platform::Sjis(u8"ﾌｧｲﾙｵｰﾌﾟﾝｴﾗｰ")), std::string::npos)
          << LastEndLine();
    }
  }
}

TEST_F(MemoryAndLogsTest, DumpOfTheBillUnitOnACoinOnlyModelIsRefused) {
  Start(1);
  machine_.ClearLog();
  EXPECT_EQ(Call(kGetLog, 0, "0,1F"), 106);
  EXPECT_TRUE(RequestsOf('4').empty());
  // The same range is accepted for the coin unit, so the refusal above is due to the unit and not
  // to the addresses.
  EXPECT_EQ(Call(kGetLog, 1, "0,1F"), 0);
}

TEST_F(MemoryAndLogsTest, DumpKeepsTheBlocksReadBeforeAFailure) {
  Start(0);
  const std::vector<uint8_t> first = Pattern(32, 0x40);
  int reads = 0;
  machine_.SetHandler('4', [&](const sim::Request&) {
    // Only the first request is answered; later ones, repeats of the second read included, meet
    // silence. The file must then hold the first 32 bytes as four full lines.
    return ++reads == 1 ? sim::Reply::Data(Chars(first)) : sim::Reply::Silent();
  });
  // Asks just for a failure, as the code depends on how the link reports a silent machine.
  EXPECT_NE(Call(kGetLog, 1, "1000,103F"), 0);
  EXPECT_EQ(ReadFile(Logs() / "C_1000_103F.txt"), DumpLines(0x1000, first));
}

TEST_F(MemoryAndLogsTest, LogReadWritesEveryBlockIntoItsFile) {
  Start(5);
  const std::vector<uint8_t> log = Pattern(150, 0x03);
  cash_->SetLog(1, log);
  machine_.ClearLog();
  ASSERT_EQ(Call(kLogRead, 0x1), 0);
  EXPECT_EQ(ReadFile(Logs() / "MHoshu.txt"), std::string(log.begin(), log.end()));
  // A block carries 64 bytes, so 150 bytes take three requests with 64, 64 and 22 bytes. Block 0
  // already brings data, so there is no extra request for the count.
  EXPECT_EQ(RequestsOf('=').size(), 3u);
  EXPECT_NE(LastEndLine().find("000001H"), std::string::npos) << LastEndLine();
  EXPECT_EQ(Number(PIDX_State), COPOSProperty::kStateIdle);

  // Asynchronous: the caller returns at once, the end comes as status-update 91.
  tassil_->SetPropertyNumberMethod(PIDXChan_AsyncMode, 1);
  cash_->SetLog(41, Pattern(70, 0x20));
  ASSERT_EQ(Call(kLogRead, 0x100), 0);
  // The file may be read only after this event: the call has returned long since, and the thread
  // queues the event after closing the file and writing the END line.
  EXPECT_TRUE(events_->WaitFor('S', 91));
  EXPECT_EQ(Number(PIDXChan_AsyncResultCode), 0);
  const std::vector<uint8_t> coin = Pattern(70, 0x20);
  EXPECT_EQ(ReadFile(Logs() / "CHoshu.txt"), std::string(coin.begin(), coin.end()));
}

// Block 0 carries the last block's number: blocks 1 up to it, inclusive, follow block 0.
TEST_F(MemoryAndLogsTest, LogReadReadsUpToTheLastBlockInclusive) {
  Start(5);
  const std::vector<std::vector<uint8_t>> blocks = {Pattern(64, 1), Pattern(64, 2),
                                                    Pattern(64, 3), Pattern(20, 4)};
  ServeLog(blocks, 3);
  ASSERT_EQ(Call(kLogRead, 0x1), 0);
  std::string want;
  for (const auto& block : blocks) want.append(block.begin(), block.end());
  EXPECT_EQ(ReadFile(Logs() / "MHoshu.txt"), want);
  // Four requests for a last number of 3, because block 0 counts too. Stopping before the last
  // block would lose the 20 bytes of block 3.
  EXPECT_EQ(RequestsOf('=').size(), 4u);
}

TEST_F(MemoryAndLogsTest, LogReadRefusals) {
  Start(6);
  machine_.ClearLog();
  EXPECT_EQ(Call(kLogRead, 0x4000), 106) << "no bill unit on model 6";
  // 0x3 sets the bits of two masks at once, which does not select two logs.
  EXPECT_EQ(Call(kLogRead, 0x3), 106) << "not a mask of the table";
  EXPECT_TRUE(RequestsOf('=').empty());
  const std::vector<uint8_t> coin = Pattern(100, 9);
  cash_->SetLog(41, coin);
  EXPECT_EQ(Call(kLogRead, 0x100), 0) << "the coin unit's log is there";
  EXPECT_EQ(ReadFile(Logs() / "CHoshu.txt"), std::string(coin.begin(), coin.end()));
}

TEST_F(MemoryAndLogsTest, LogReadIsRefusedOnOtherModelsEvenWhenClosed) {
  Start(2);
  machine_.ClearLog();
  EXPECT_EQ(Call(kLogRead, 0x1), 106);
  // Closing changes nothing in the answer, since Run checks the model before it calls
  // CheckCallable.
  tassil_->CloseService();
  EXPECT_EQ(Call(kLogRead, 0x1), 106) << "the model goes before the state";
  EXPECT_TRUE(RequestsOf('=').empty());
}

TEST_F(MemoryAndLogsTest, AStopRequestEndsTheReadAfterItsCurrentBlock) {
  Start(5);
  const std::vector<std::vector<uint8_t>> blocks = {Pattern(64, 1), Pattern(64, 2),
                                                    Pattern(64, 3), Pattern(64, 4)};
  // Atomic because on_block does not run on the test's own thread, which is waiting inside Call at
  // that moment.
  std::atomic<int32_t> stop_result{-1};
  // While block 1 is being read, the application asks the read to stop.
  ServeLog(blocks, 3, [&](int block) {
    if (block == 1) stop_result = Call(kLogRead, 0);
  });
  ASSERT_EQ(Call(kLogRead, 0x1), 0);
  EXPECT_EQ(stop_result.load(), 0) << "the stop request itself succeeds";
  std::string want;
  // Block 1 was under way when the stop came, so it is still written: blocks 0 and 1 are kept and
  // block 2 is not requested.
  for (size_t b = 0; b < 2; ++b) want.append(blocks[b].begin(), blocks[b].end());
  EXPECT_EQ(ReadFile(Logs() / "MHoshu.txt"), want);
  EXPECT_EQ(RequestsOf('=').size(), 2u);

  // A new read is not stopped by the old request.
  ServeLog(blocks, 3);
  ASSERT_EQ(Call(kLogRead, 0x1), 0);
  // All four blocks of 64 bytes arrive, so the flag left by the first read was cleared when this
  // one started.
  EXPECT_EQ(ReadFile(Logs() / "MHoshu.txt").size(), 256u);
}

TEST_F(MemoryAndLogsTest, ARefusedCallDoesNotSwallowAPendingStop) {
  Start(5);
  const std::vector<std::vector<uint8_t>> blocks = {Pattern(64, 1), Pattern(64, 2),
                                                    Pattern(64, 3)};
  std::atomic<int32_t> second{-1};
  ServeLog(blocks, 2, [&](int block) {
    if (block == 1) {
      Call(kLogRead, 0);                // stop
      second = Call(kLogRead, 0x2);     // refused while busy: must not clear the stop
    }
  });
  ASSERT_EQ(Call(kLogRead, 0x1), 0);
  // 113 is the answer to a call made while the service is busy. Had that call cleared the stop
  // flag, block 2 would have followed and the file would hold 192 bytes instead of 128.
  EXPECT_EQ(second.load(), 113);
  EXPECT_EQ(ReadFile(Logs() / "MHoshu.txt").size(), 128u) << "stopped after block 1";
}

TEST_F(MemoryAndLogsTest, HeaderWithoutBlocksAndOverlongBlocksFail) {
  Start(5);
  // A last number of 0 is refused although block 0 itself carries 64 good bytes, and no file is
  // made.
  ServeLog({Pattern(64, 1)}, 0);
  EXPECT_EQ(Call(kLogRead, 0x1), 111);
  EXPECT_NE(LastEndLine().find(platform::Sjis(u8"ｻｲｼｭｳｲﾝﾃﾞｯｸｽｴﾗｰ")), std::string::npos);
  EXPECT_FALSE(fs::exists(Logs() / "MHoshu.txt"));

  // 65 bytes make 130 data characters, two more than a block may carry. The read ends there, so
  // the good block 2 is not written either.
  ServeLog({Pattern(64, 1), Pattern(65, 2), Pattern(64, 3)}, 2);
  EXPECT_EQ(Call(kLogRead, 0x1), 111);
  const std::vector<uint8_t> first = Pattern(64, 1);
  EXPECT_EQ(ReadFile(Logs() / "MHoshu.txt"), std::string(first.begin(), first.end()))
      << "the block of 130 characters is not taken, the one before it is kept";
}

TEST_F(MemoryAndLogsTest, AFileThatCannotBeMadeFails) {
  Start(5);
  cash_->SetLog(1, Pattern(100, 1));
  // The directory makes the open fail. Unlike the memory dump, the log read opens its file after
  // block 0 has been read, so requests to the machine are expected here and not checked.
  fs::create_directories(Logs() / "MHoshu.txt");  // a directory where the file belongs
  EXPECT_EQ(Call(kLogRead, 0x1), 111);
  EXPECT_NE(LastEndLine().find(platform::Sjis(u8"ﾌｧｲﾙｵｰﾌﾟﾝｴﾗｰ")), std::string::npos);
}

}  // namespace
}  // namespace cash_test
