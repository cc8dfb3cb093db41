#include "download-tool/unit/unit_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/testing/babbling_line.h"
#include "download-tool/testing/unit_fixture.h"

namespace vosik {
namespace {

using testing::Fault;
using testing::HexBytes;
using Kind = testing::FaultKind;

class UnitCommandsTest : public testing::UnitTest {
 protected:
  void SetUp() override {
    UnitTest::SetUp();
    OpenUnitPort();
  }
};

TEST_F(UnitCommandsTest, RequestsGoOutAsTheWireTableSays) {
  ASSERT_TRUE(SendSswWrite(g_CommPort, kTargetCoinMain, 150, 0xAB));
  EXPECT_EQ(Sent(), HexBytes("02 11 3F 30 36 30 30 39 36 3A 3B 03 25"));
  EXPECT_EQ(machine_.Ssw('0')[149], 0xAB);
  uint8_t block[100];
  ASSERT_TRUE(ReadSswBlock(g_CommPort, block, 1, 1));
  EXPECT_EQ(Sent(), HexBytes("02 11 3E 30 34 30 31 30 31 03 28"));
  g_Target = kTargetMainUnit;
  ASSERT_TRUE(SendVersionRead());
  EXPECT_EQ(Sent(), HexBytes("02 11 4B 30 32 30 30 03 5B"));
  g_Target = kTargetCoinMain;
  ASSERT_TRUE(SendVersionRead());
  EXPECT_EQ(Sent(), HexBytes("02 11 4B 30 30 03 59"));
  StartTimer();
  ASSERT_TRUE(SendDownloadRequest());
  EXPECT_EQ(Sent(), HexBytes("02 11 4A 30 30 03 58"));
  EXPECT_EQ(g_ErrorCode.load(), 0x300u);   // what a successful 'J' leaves
  EXPECT_GE(Elapsed(), 2000u);             // it always waits and drains after the reply
}

TEST_F(UnitCommandsTest, SwitchWriteChecksItsArguments) {
  const struct { int target, number, value; uint32_t word; } cases[] = {
      {1, 5, 1, 0x20D04},   {2, 0, 1, 0x30D14},   {2, 201, 1, 0x30D14},
      {0, 5, 256, 0x10D14}, {2, 200, 0x7F, 0},  // switch 200 exists and can be written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(SendSswWrite(g_CommPort, c.target, c.number, c.value), c.word == 0);
    EXPECT_EQ(g_ErrorCode.load(), c.word);
  }
  EXPECT_EQ(machine_.Ssw('0')[199], 0x7F);
}

TEST_F(UnitCommandsTest, SwitchWriteRetriesByTheKindOfReply) {
  const struct { const char* name; Fault fault; uint32_t word; uint64_t elapsed; } cases[] = {
      {"silence", {Kind::kSilence, 0, 3}, 0x30D22, 3 * (2000 + 300)},
      {"busy", {Kind::kByte, 0x12, 3}, 0x30D24, 0},
      {"refused", {Kind::kNak, 0, 3}, 0x30D23, 3 * 300},
      {"stray", {Kind::kByte, 0x41, 3}, 0x30D25, 3 * 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.AddFault('?', c.fault);
    Sent();
    StartTimer();
    EXPECT_FALSE(SendSswWrite(g_CommPort, kTargetCoinMain, 1, 1));
    EXPECT_EQ(g_ErrorCode.load(), c.word);
    EXPECT_EQ(Elapsed(), c.elapsed);
    const auto sent = Sent();
    // Three frames, with an EOT behind each but after a busy reply.
    EXPECT_EQ(sent.size(), c.word == 0x30D24 ? 39u : 42u);
  }
}

TEST_F(UnitCommandsTest, ThirdFailureLogsTheLastTry) {
  machine_.AddFault('?', Fault{Kind::kByte, 0x41, 3});
  EXPECT_FALSE(SendSswWrite(g_CommPort, kTargetCoinMain, 150, 0xAB));
  EXPECT_EQ(ReadFile("Vosik.Log"),
            "06/14/20 13:45:10.607,WriteFile   ,0x00000000, 13,02113F3036303039363A3B0325\r\n"
            "06/14/20 13:45:10.907,ReadFile    ,0x00030D25,  1,41\r\n");
}

TEST_F(UnitCommandsTest, LaterSuccessClearsTheWordOfAnEarlierTry) {
  machine_.AddFault('?', Fault{Kind::kNak});
  EXPECT_TRUE(SendSswWrite(g_CommPort, kTargetCoinMain, 1, 1));
  EXPECT_EQ(g_ErrorCode.load(), 0u);
}

TEST_F(UnitCommandsTest, SwitchBlockReadJudgesTheWholeFrame) {
  const struct { const char* name; Fault fault; uint32_t word; } cases[] = {
      {"0x12 is no busy byte here", {Kind::kByte, 0x12, 3}, 0x1125},
      {"203 characters", {Kind::kBadLength, 0, 3}, 0x1125},
      {"no ETX", {Kind::kNoEtx, 0, 3}, 0x112C},
      {"check byte", {Kind::kBadCheck, 0, 3}, 0x1127},
      {"short", {Kind::kShort, 0, 3}, 0x1122},
      {"busy", {Kind::kByte, 0x14, 3}, 0x1124},
  };
  uint8_t block[100];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    machine_.AddFault('>', c.fault);
    EXPECT_FALSE(ReadSswBlock(g_CommPort, block, 0, 0));
    EXPECT_EQ(g_ErrorCode.load(), c.word);
  }
}

TEST_F(UnitCommandsTest, UnitSswImageReadsBothBlocks) {
  g_CommPort.Close();
  for (int i = 0; i < 200; ++i) machine_.Ssw('1')[i] = static_cast<uint8_t>(i + 7);
  uint8_t image[200] = {};
  ASSERT_TRUE(ReadUnitSsw(1, image, sizeof image));
  EXPECT_EQ(std::memcmp(image, machine_.Ssw('1').data(), 200), 0);
  EXPECT_FALSE(g_CommPort.IsOpen());
  g_PortName = "LPT1";
  EXPECT_FALSE(ReadUnitSsw(1, image, sizeof image));
  EXPECT_EQ(g_ErrorCode.load(), 0x1121u);
}

// The units' line, cut after the tool has written `frames` frames: what it writes later reaches
// nobody, and nothing answers.
class CutLine final : public platform::SerialDevice {
 public:
  CutLine(std::unique_ptr<platform::SerialDevice> units, int frames) : units_(std::move(units)), frames_(frames) {}
  bool Write(const uint8_t* data, size_t n, int* error) override {
    if (frames_ == 0) return true;
    if (n > 0 && data[0] == 0x02) --frames_;
    return units_->Write(data, n, error);
  }
  ReadResult ReadByte(uint8_t* byte, uint32_t timeout_ms, int* error) override {
    return units_->ReadByte(byte, timeout_ms, error);
  }
  int Available(int* error) override { return units_->Available(error); }
  bool Configure(const platform::LineSettings& settings, int* error) override {
    return units_->Configure(settings, error);
  }
  bool Purge(int* error) override { return units_->Purge(error); }
  bool TakeLineErrors(uint32_t* mask, int* error) override { return units_->TakeLineErrors(mask, error); }
  platform::LineSettings Requested() const override { return units_->Requested(); }
  bool IsPseudoTerminal() const override { return false; }

 private:
  std::unique_ptr<platform::SerialDevice> units_;
  int frames_;
};

TEST_F(UnitCommandsTest, AFailedSecondBlockLeavesTheFirstHundredSwitches) {
  g_CommPort.Close();
  for (int i = 0; i < 200; ++i) machine_.Ssw('0')[i] = static_cast<uint8_t>(i + 1);
  g_CommPort.SetDeviceOpener([this](const std::string& path, int* error) {
    return std::make_unique<CutLine>(unit_.Open(path, error), 1);  // block 0's request gets through
  });
  uint8_t image[200];
  std::memset(image, 0xEE, sizeof image);
  EXPECT_FALSE(ReadUnitSsw(0, image, sizeof image));
  EXPECT_EQ(g_ErrorCode.load(), 0x1122u);
  EXPECT_EQ(std::memcmp(image, machine_.Ssw('0').data(), 100), 0);
  EXPECT_EQ(image[100], 0xEE);
  EXPECT_FALSE(g_CommPort.IsOpen());
}

TEST_F(UnitCommandsTest, ABabblingLineEndsEveryRequestInTime) {
  g_CommPort.Close();
  g_CommPort.SetDeviceOpener([this](const std::string&, int*) { return std::make_unique<testing::BabblingLine>(clock_); });
  OpenUnitPort();
  struct Case {
    const char* name;
    bool (*request)();
    uint32_t word;
  };
  const Case cases[] = {
      {"version read", [] { return SendVersionRead(); }, 0x225},
      {"switch write", [] { return SendSswWrite(g_CommPort, kTargetCoinMain, 1, 1); }, 0x30D25},
      {"block read", [] { uint8_t b[100]; return ReadSswBlock(g_CommPort, b, 0, 0); }, 0x1125},
      {"download request", [] { return SendDownloadRequest(); }, 0x325},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartTimer();
    EXPECT_FALSE(c.request());
    EXPECT_EQ(g_ErrorCode.load(), c.word);
    // Three tries, each with its pauses and at most one second of draining.
    EXPECT_LE(Elapsed(), 3u * (2000 + 1000 + 300) + 100);
  }
}

TEST_F(UnitCommandsTest, SswListGoesOutInOrderWithProgress) {
  g_CommPort.Close();
  static std::vector<std::pair<int, int>> calls;
  calls.clear();
  g_pfnProgress = [](int position, int total) { calls.emplace_back(position, total); };
  g_Target = kTargetBillMain;
  g_SswTable = {{200, 0x10}, {3, 0x20}};
  ASSERT_TRUE(WriteSswTable());
  EXPECT_EQ(machine_.Ssw('1')[2], 0x20);
  EXPECT_EQ(machine_.Ssw('1')[199], 0x10);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {2, 2}}));
  EXPECT_FALSE(g_CommPort.IsOpen());

  calls.clear();
  g_SswTable.clear();
  ASSERT_TRUE(WriteSswTable());
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));

  g_SswTable = {{1, 1}, {2, 2}, {3, 3}};
  machine_.AddFault('?', Fault{Kind::kNak, 0, 3});
  machine_.Ssw('1')[1] = 0;
  calls.clear();
  EXPECT_FALSE(WriteSswTable());  // stops at the first switch that fails
  EXPECT_EQ(g_ErrorCode.load(), 0x10D23u);
  EXPECT_EQ(machine_.Ssw('1')[1], 0);
  EXPECT_FALSE(g_CommPort.IsOpen());
}

TEST_F(UnitCommandsTest, VersionReadRefusesOtherLengthsAndWaitsAfterAnAck) {
  g_Target = kTargetCoinMain;
  machine_.AddFault('K', Fault{Kind::kBadLength, 0, 3});
  EXPECT_FALSE(SendVersionRead());
  EXPECT_EQ(g_ErrorCode.load(), 0x225u);
  machine_.AddFault('K', Fault{Kind::kByte, 0x06, 1});
  StartTimer();
  Sent();
  EXPECT_TRUE(SendVersionRead());
  EXPECT_EQ(Elapsed(), 1u * (2000 + 15 + 300));  // pause, drain, EOT, pause; then the reply
  EXPECT_EQ(Sent().size(), 7u + 1 + 7);
}

TEST_F(UnitCommandsTest, VersionOfEachTargetFromTheShortForm) {
  machine_.Config().versions = {{0, "B001"}, {1, "B002"}, {2, "C003"}, {3, "D004"}, {5, "W005"}};
  for (const auto& [target, want] : machine_.Config().versions) {
    SCOPED_TRACE(target);
    g_Target = target;
    ASSERT_TRUE(SendVersionRead());
    uint8_t chars[136], packed[68];
    CopyVersionReply(chars, sizeof chars);
    PackNibbles(packed, chars, 136);
    char version[5];
    ASSERT_TRUE(PickUnitVersion(version, packed));
    EXPECT_STREQ(version, want.c_str());
  }
  g_Target = kTargetNoUnit;
  char version[5] = "xxxx";
  EXPECT_FALSE(PickUnitVersion(version, reinterpret_cast<const uint8_t*>("")));
  EXPECT_STREQ(version, "");
}

TEST_F(UnitCommandsTest, ShortVersionReplyIsZeroFilledNotTakenFromAnEarlierReply) {
  g_Target = kTargetCoinDrawer;
  machine_.Config().versions = {{5, "W005"}};
  ASSERT_TRUE(SendVersionRead());  // 144 characters fill the buffer
  machine_.Config().k_length = 96;
  ASSERT_TRUE(SendVersionRead());
  uint8_t chars[136], packed[68];
  CopyVersionReply(chars, sizeof chars);
  PackNibbles(packed, chars, 136);
  char version[5];
  ASSERT_TRUE(PickUnitVersion(version, packed));
  EXPECT_EQ(std::memcmp(version, "\0\0\0\0", 4), 0);
}

TEST_F(UnitCommandsTest, DownloadRequestRetriesAndFails) {
  machine_.AddFault('J', Fault{Kind::kSilence, 0, 3});
  StartTimer();
  EXPECT_FALSE(SendDownloadRequest());
  EXPECT_EQ(g_ErrorCode.load(), 0x322u);
  EXPECT_EQ(Elapsed(), 3u * (7000 + 300));
  machine_.AddFault('J', Fault{Kind::kByte, 0x19, 3});
  EXPECT_FALSE(SendDownloadRequest());
  EXPECT_EQ(g_ErrorCode.load(), 0x324u);
  EXPECT_FALSE(machine_.InBootLoader());
}

TEST(Nibbles, PackAndCheckByte) {
  const uint8_t in[] = {'1', '2', ':', ';', '?'};
  uint8_t out[3] = {0, 0, 0xEE};
  PackNibbles(out, in, 5);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0xAB);
  EXPECT_EQ(out[2], 0xEE);
  const auto frame = HexBytes("11 4A 30 30 03");
  EXPECT_EQ(CalcBcc(frame.data(), 5), 0x58);
}

// The same commands over a real pseudo-terminal, on the real clock.
class UnitCommandsPtyTest : public testing::UnitPtyTest {};

TEST_F(UnitCommandsPtyTest, WritesAndReadsASwitchImageAtTheNormalRate) {
  g_BaudRate = 4800;
  {
    auto lock = server_.Locked();
    machine_.Config().normal_rate = 4800;
  }
  g_Target = kTargetCoinMain;
  g_SswTable = {{1, 0x11}, {100, 0x22}, {101, 0x33}, {200, 0x44}};
  ASSERT_TRUE(WriteSswTable());
  uint8_t image[200] = {};
  ASSERT_TRUE(ReadUnitSsw(0, image, sizeof image));
  EXPECT_EQ(image[0], 0x11);
  EXPECT_EQ(image[99], 0x22);
  EXPECT_EQ(image[100], 0x33);
  EXPECT_EQ(image[199], 0x44);
  auto lock = server_.Locked();
  EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
  EXPECT_EQ(machine_.Trace().front(), "? 4800 7E1");
}

}  // namespace
}  // namespace vosik
