/*
 * Runs whole updates against a simulated machine and checks the error word, the commands the
 * machine saw and the flash it ends up with. Prepare sets the tool's globals and the simulated
 * unit to match each other; a test then changes one setting or adds a fault for one command letter
 * and calls DownloadFirmware. Most tests use the fixture's own clock, which makes exact waiting
 * times testable, while the last two run over a pseudo-terminal in real time.
 */
#include "download-tool/update/firmware_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/image/image_loader.h"
#include "download-tool/port/comm_port.h"
#include "download-tool/testing/unit_fixture.h"

namespace vosik {
namespace {

using testing::Fault;
using Kind = testing::FaultKind;

// An image of `size` bytes whose every fourth 128-byte block holds only 0xFF, and 0xFF below
// `start` (nothing is written there).
void MakeImage(uint32_t start, uint32_t size) {
  g_ImageBuf.assign(kImageBufferSize, 0xFF);
  // Counted from 0, the 128-byte blocks 3, 7, 11 and so on stay at 0xFF. No two of them are
  // neighbours, so no 256-byte block from start on is blank as a whole.
  for (uint32_t a = start; a < size; ++a) {
    if ((a / 128) % 4 != 3) g_ImageBuf[a] = static_cast<uint8_t>(a * 13 + a / 512);
  }
}

struct Target {
  int target;
  uint32_t address1;
  std::string check_data;
  std::string terget_ver;
  int version_at;  // the unit's version for the 'K' reply
};

class FirmwareUpdateTest : public testing::UnitTest {
 protected:
  // Parameters, image and units for one target; the unit runs version 0100, the image is 0101.
  void Prepare(const Target& t, uint32_t size = 0x4000) {
    g_Target = t.target;
    DownloadParameters& p = g_DownloadParams;
    p.program_size = size;
    p.address1 = t.address1;
    p.block1 = 0x1234;
    p.check_data = t.check_data;
    p.terget_ver = t.terget_ver;
    MakeImage(t.address1, size);
    // The check code depends on the target: a single byte for the coin validation unit, a sum of
    // big-endian 16-bit words for "QN-710", a sum of bytes for the rest. It is taken after
    // MakeImage, and c.word_sum below must follow the same choice.
    if (t.target == kTargetCoinValidation) {
      g_ImageSum = g_ImageBuf[t.address1];
    } else if (t.terget_ver == "QN-710") {
      g_ImageSum = SumWordsBE16(g_ImageBuf.data(), size);
    } else {
      g_ImageSum = SumBytes16(g_ImageBuf.data(), size);
    }
    std::strcpy(g_TargetVersion, "0101");
    unitsim::UnitConfig& c = machine_.Config();
    c.target = t.target;
    c.program_size = size;
    c.address1 = t.address1;
    c.word_sum = t.terget_ver == "QN-710";
    c.id_text = t.target == kTargetCoinValidation ? "JY" : t.check_data;
    c.versions[t.target] = "0100";
  }
  // The letters the boot loader saw, blocks left out.
  std::string BootLetters() {
    std::string letters;
    for (const std::string& e : machine_.Trace()) {
      // Takes a lone letter or a letter with arguments such as "S 3"; "mode frame 38400 8O1" drops
      // out because its second character is no space. 'J' can be among the letters, so tests of
      // the boot phase cut the string at 'D'.
      if (e.size() >= 1 && e[0] != 'W' && e[0] != 'X' && (e.size() == 1 || e[1] == ' ')) letters += e[0];
    }
    return letters;
  }
  void ExpectFlashHoldsTheImage() {
    const auto& flash = machine_.Flash();
    const uint32_t end = g_DownloadParams.program_size;
    // Stops here when the flash is too short, as std::equal would read past its end. Blocks the
    // tool left out are compared too.
    ASSERT_GE(flash.size(), end);
    EXPECT_TRUE(std::equal(flash.begin() + g_DownloadParams.address1, flash.begin() + end,
                           g_ImageBuf.begin() + g_DownloadParams.address1));
  }
};

// The coin drawer has no check data, so its update goes without 'I'. The two validation units
// start above 0, at block 3 (0x100 / 128 + 1) and at block 2.
const Target kTargets[] = {
    {kTargetBillMain, 0, "VEK710B", "", 8},
    {kTargetBillValidation, 0x100, "VEK710D", "", 16},
    {kTargetCoinMain, 0, "QN710C", "QN-710", 32},
    {kTargetCoinValidation, 0x80, "JY", "", 40},
    {kTargetCoinDrawer, 0, "", "", 48},
    {kTargetMainUnit, 0, "QN710A", "QN-710", 8},
};

TEST_F(FirmwareUpdateTest, UpdatesEveryTarget) {
  for (const Target& t : kTargets) {
    SCOPED_TRACE(t.target);
    machine_ = unitsim::UnitMachine();
    Prepare(t);
    DownloadFirmware(nullptr);
    EXPECT_EQ(g_ErrorCode.load(), 0u);
    ExpectFlashHoldsTheImage();
    EXPECT_EQ(machine_.Block1(), 0x1234u);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
    EXPECT_EQ(BootLetters().substr(BootLetters().find('D')),
              t.check_data.empty() ? "DSBUEFCO" : "DISBUEFCO");
    // Blocks of only 0xFF are skipped, but counted.
    const uint32_t size = t.target == kTargetMainUnit ? 256 : 128;
    const auto& blocks = machine_.BlocksWritten();
    // With 128-byte blocks, block 4 is 0x180 to 0x1FF, all 0xFF and left out. For the main unit it
    // is 0x300 to 0x3FF, whose first half holds data, so it is sent once.
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), 4u), t.target == kTargetMainUnit ? 1 : 0);
    EXPECT_EQ(blocks.front(), t.address1 / size + 1);
    EXPECT_EQ(g_BytesWritten.load(), 0x4000);
    EXPECT_EQ(g_Downloading.load(), 0);
    EXPECT_FALSE(g_CommPort.IsOpen());
    EXPECT_FALSE(machine_.InBootLoader());
  }
}

TEST_F(FirmwareUpdateTest, BlockNumberAndSumOfARewrite) {
  Prepare(kTargets[2], 0x20080);
  // Only the last block gets data, so the 1024 blocks before it are skipped and one frame remains.
  // The sum is taken again because Prepare worked it out for the image replaced here.
  g_ImageBuf.assign(kImageBufferSize, 0xFF);
  std::fill(g_ImageBuf.begin() + 0x20000, g_ImageBuf.begin() + 0x20080, 0x01);
  g_ImageSum = SumWordsBE16(g_ImageBuf.data(), 0x20080);
  DownloadFirmware(nullptr);
  ASSERT_EQ(g_ErrorCode.load(), 0u);
  EXPECT_EQ(machine_.BlocksWritten(), std::vector<uint32_t>{0x401});
  const auto sent = Sent();
  const uint8_t head[] = {'W', 0x04, 0x01, 0x01};
  // Offsets in the frame found: letter 0, number 1 and 2, data 3 to 130, sum 131 and 132.
  const auto at = std::search(sent.begin(), sent.end(), head, head + 4);
  ASSERT_NE(at, sent.end());
  EXPECT_EQ(at[131], 0x00);  // 4 + 1 + 128 = 0x85
  EXPECT_EQ(at[132], 0x85);
}

TEST_F(FirmwareUpdateTest, BlocksOfOnlyFFAreSentWhenAsked) {
  Prepare(kTargets[4]);
  g_DownloadParams.snd_all_dldata = 1;
  DownloadFirmware(nullptr);
  ASSERT_EQ(g_ErrorCode.load(), 0u);
  EXPECT_EQ(machine_.BlocksWritten().size(), 0x4000u / 128);
}

TEST_F(FirmwareUpdateTest, RefusesTheSameOrAnOlderVersionUnlessForced) {
  // The low byte of the word tells the same version (0x30) from an older image (0x31). "107" has
  // another length than "0105", so it does not count as newer and the update runs.
  const struct { const char* unit; const char* image; bool force; uint32_t word; } cases[] = {
      {"0101", "0101", false, 0x30230}, {"0107", "0105", false, 0x30231},
      {"0101", "0101", true, 0},        {"107\0", "0105", false, 0},
      {"0100", "0105", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.unit) + " " + c.image);
    machine_ = unitsim::UnitMachine();
    Prepare(kTargets[2]);
    // The explicit length carries the zero byte of "107\0" into the string; a plain conversion
    // would stop before it.
    machine_.Config().versions[2] = std::string(c.unit, 4);
    std::strcpy(g_TargetVersion, c.image);
    g_ForceWrite = c.force;
    DownloadFirmware(nullptr);
    EXPECT_EQ(g_ErrorCode.load(), c.word);
    EXPECT_EQ(machine_.Trace().back()[0], c.word == 0 ? 'O' : 'K');
    EXPECT_FALSE(g_CommPort.IsOpen());  // every way out closes the port
  }
}

TEST_F(FirmwareUpdateTest, MainUnitWhoseBootLoaderRunsGoesStraightToIt) {
  Prepare(kTargets[5]);
  // The main unit does not answer the version read, which gives state 3: the port goes straight to
  // 38400 with 8 data bits and 'D' is the first boot command.
  machine_.Config().boot_loader_running = true;
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  EXPECT_EQ(BootLetters(), "DISBUEFCO");  // no 'J'
  EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
  ExpectFlashHoldsTheImage();
}

TEST_F(FirmwareUpdateTest, FallsBackTo38400WhenTheFastRateIsRefused) {
  Prepare(kTargets[5]);
  machine_.Config().boot_loader_running = true;
  machine_.Config().refuse_fast = true;
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  std::vector<std::string> rates;
  for (const auto& e : machine_.Trace()) {
    if (e[0] == 'S') rates.push_back(e);
  }
  // zv_s makes three tries of code 3; state 3 then allows the fallback, and code 2 is accepted on
  // its first try.
  EXPECT_EQ(rates, (std::vector<std::string>{"S 3", "S 3", "S 3", "S 2"}));
  EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
}

TEST_F(FirmwareUpdateTest, SettingThePortForARunningBootLoaderCanFail) {
  Prepare(kTargets[5]);
  machine_.Config().boot_loader_running = true;
  unit_.RefuseRate(38400);
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0x70321u);  // never success with nothing written
  EXPECT_FALSE(g_CommPort.IsOpen());
  EXPECT_EQ(g_Downloading.load(), 0);
}

TEST_F(FirmwareUpdateTest, UnitThatReportsABlankVersionIsAskedAgainForTenSeconds) {
  Prepare(kTargets[2]);
  machine_.Config().blank_version_polls = 3;
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  EXPECT_EQ(machine_.KPolls(), 4);
  EXPECT_STREQ(g_CurrentVersion, "0100");

  machine_ = unitsim::UnitMachine();
  Prepare(kTargets[2]);
  machine_.Config().blank_version_polls = 1000;
  StartTimer();
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);  // a blank version is no reason to refuse
  // Polls 100 ms apart while whole elapsed seconds stay at 10 or below: just under 11 s.
  EXPECT_EQ(machine_.KPolls(), 110);
  // The polls start at 0, 100 and so on up to 10900 ms; at 11000 the whole seconds exceed 10 and
  // the loop ends.
  EXPECT_GE(Elapsed(), 10900u);
}

TEST_F(FirmwareUpdateTest, SilentUnitFailsTheVersionRead) {
  Prepare(kTargets[2]);
  machine_.Config().boot_loader_running = true;
  StartTimer();
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0x30222u);
  // One version read of three tries, each with 1000 ms of waiting and 300 ms of pause. Silence
  // ends the polling at once, and only the main unit would be taken to be in its boot loader.
  EXPECT_EQ(Elapsed(), 3u * (1000 + 300));
  EXPECT_FALSE(g_CommPort.IsOpen());
}

TEST_F(FirmwareUpdateTest, BillUnitThatIgnoresTheRequestGetsItsModeFrame) {
  Prepare(kTargets[0]);
  machine_.AddFault('J', Fault{Kind::kSilence, 0, 3});
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  EXPECT_EQ(g_ProtoState, 1);
  const auto& trace = machine_.Trace();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "mode frame 38400 8O1"), trace.end());
  EXPECT_EQ(BootLetters().substr(BootLetters().find('D')), "DIBUEFCO");  // no rate change
  EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
}

TEST_F(FirmwareUpdateTest, ModeFrameReplyFaults) {
  // These words have no target part, as the function joins step 0x300 and cause itself. A short
  // reply counts as a timeout (0x22); a wrong length or a set high bit counts as unexpected
  // (0x25).
  const struct { Fault fault; uint32_t word; } cases[] = {
      {{Kind::kSilence}, 0x322},   {{Kind::kNak}, 0x323},      {{Kind::kByte, 0x07}, 0x323},
      {{Kind::kByte, 0x41}, 0x325}, {{Kind::kHighBit}, 0x325}, {{Kind::kBadLength}, 0x325},
      {{Kind::kNoEtx}, 0x32C},     {{Kind::kBadCheck}, 0x327}, {{Kind::kShort}, 0x322},
  };
  OpenUnitPort();
  ASSERT_TRUE(g_CommPort.Reconfigure(38400, kParityOdd, 8, kOneStopBit));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Fault f = c.fault;
    // One fault for each of the three tries, so none is left for the next case or for the good
    // call at the end.
    f.times = 3;
    machine_.AddFault('M', f);
    EXPECT_FALSE(zv_SetDownloadMode_VEK710());
    EXPECT_EQ(g_ErrorCode.load(), c.word);
  }
  EXPECT_TRUE(zv_SetDownloadMode_VEK710());
  EXPECT_EQ(g_ErrorCode.load(), 0u);
}

TEST_F(FirmwareUpdateTest, EachBootCommandFailureNamesItsStepAndStillEndsTheDownload) {
  // 0x31023 splits into 3 for the target, step 0x10 and cause 0x23. 'I' and 'C' fail here after
  // their reply was accepted, and 'E' has no retries, so these three make one try.
  const struct { char letter; Fault fault; uint32_t word; int tries; } cases[] = {
      {'D', {Kind::kSilence, 0, 3}, 0x30322, 3},
      {'I', {Kind::kBadCheck, 0, 3}, 0x30429, 1},  // a good reply with a bad sum is not retried
      {'S', {Kind::kNak, 0, 3}, 0x31023, 3},
      {'B', {Kind::kByte, 0x41, 3}, 0x30525, 3},
      {'U', {Kind::kShort, 0, 3}, 0x30622, 3},
      {'E', {Kind::kNak, 0, 1}, 0x30723, 1},
      {'W', {Kind::kSilence, 0, 3}, 0x30822, 3},
      {'F', {Kind::kSilence, 0, 3}, 0x30922, 3},
      {'C', {Kind::kCopies, 0, 3}, 0x30A2A, 1},
      {'O', {Kind::kSilence, 0, 3}, 0x30C22, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    machine_ = unitsim::UnitMachine();
    Prepare(kTargets[2]);
    machine_.AddFault(c.letter, c.fault);
    DownloadFirmware(nullptr);
    EXPECT_EQ(g_ErrorCode.load(), c.word);
    const std::string letters = BootLetters();
    EXPECT_EQ(letters.back(), 'O');
    // BootLetters drops block entries, so tries of 'W' cannot be counted there.
    if (c.letter != 'W') {
      EXPECT_EQ(std::count(letters.begin(), letters.end(), c.letter), c.tries) << letters;
    }
    EXPECT_FALSE(g_CommPort.IsOpen());
  }
}

TEST_F(FirmwareUpdateTest, DialogModeTriesTheCpuSelectionOnce) {
  Prepare(kTargets[2]);
  // Mode 1 takes away the retries of zv_d, so after one silent try just the closing 'O' follows.
  g_GuiMode = 1;
  machine_.AddFault('D', Fault{Kind::kSilence});
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0x30322u);
  EXPECT_EQ(BootLetters().substr(BootLetters().find('D')), "DO");
}

TEST_F(FirmwareUpdateTest, IdentificationAndCheckCodeAreCompared) {
  Prepare(kTargets[2]);
  machine_.Config().id_text = "QN710X";
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0x30428u);

  machine_ = unitsim::UnitMachine();
  Prepare(kTargets[2]);
  machine_.Config().check_code_delta = 1;
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0x30A2Bu);
  machine_ = unitsim::UnitMachine();
  Prepare(kTargets[2]);
  machine_.Config().check_code_delta = 1;
  // The unit's code is still off by one; this setting leaves out the comparison in
  // DownloadFirmware.
  g_DownloadParams.sumck_skip = 1;
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
}

TEST_F(FirmwareUpdateTest, RefusalIsFollowedByOneByteAndRetriedAtOnce) {
  Prepare(kTargets[2]);
  machine_.AddFault('W', Fault{Kind::kNak, 0, 2});
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  ExpectFlashHoldsTheImage();
}

TEST_F(FirmwareUpdateTest, UpdateWithoutVersionCheckOnlyAsksForTheDownloadMode) {
  Prepare(kTargets[2]);
  g_DownloadParams.if_type = 2;
  std::strcpy(g_TargetVersion, "0100");  // the same version: not looked at
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  // 'D' right behind 'J', with nothing before them, shows that no version was read.
  EXPECT_EQ(BootLetters().substr(0, 2), "JD");
  EXPECT_NE(ReadFile("Vosik.Log").find(",[DLStart]   ,Success\r\n"), std::string::npos);
}

TEST_F(FirmwareUpdateTest, DebugLogNamesTheBootCommands) {
  Prepare(kTargets[4]);
  g_DownloadParams.debug_log = 1;
  DownloadFirmware(nullptr);
  ASSERT_EQ(g_ErrorCode.load(), 0u);
  const std::string log = ReadFile("debuglog_20200614.Log");
  size_t at = 0;
  // Each search starts at the last hit, so the order is checked as well. zv_i is not in the list
  // because this target has no check data.
  for (const char* name : {"zv_d", "zv_s", "zv_b", "zv_u", "zv_e", "zv_w", "zv_f", "zv_c", "zv_o"}) {
    at = log.find(std::string("  ") + name + "\r\n", at);
    EXPECT_NE(at, std::string::npos) << name;
  }
}

TEST(Versions, Helpers) {
  EXPECT_TRUE(IsBlankVersion(""));
  EXPECT_TRUE(IsBlankVersion("0000"));
  EXPECT_TRUE(IsBlankVersion("    "));
  EXPECT_FALSE(IsBlankVersion("0001"));
  EXPECT_TRUE(IsNewerVersion(2, "0107", "0105"));
  EXPECT_FALSE(IsNewerVersion(2, "107", "0105"));
  EXPECT_TRUE(IsNewerVersion(4, "0100", "0105"));
  EXPECT_FALSE(IsNewerVersion(2, "0105", "0105"));
}

// Whole updates over a real pseudo-terminal on the real clock: the line settings of each phase
// are what the units' side sees on the pty.
class FirmwareUpdatePtyTest : public testing::UnitPtyTest {};

TEST_F(FirmwareUpdatePtyTest, CoinUnitUpdateAt115200WithTwoStopBits) {
  g_Target = kTargetCoinMain;
  DownloadParameters& p = g_DownloadParams;
  p.program_size = 0x2000;
  p.check_data = "QN710C";
  p.parity = kParityOdd;
  p.stop_bit = kTwoStopBits;
  MakeImage(0, 0x2000);
  g_ImageSum = SumBytes16(g_ImageBuf.data(), 0x2000);
  std::strcpy(g_TargetVersion, "0101");
  {
    // The server works on the same machine_, so the setup holds its lock and gives it up at the
    // closing brace, before the update needs answers.
    auto lock = server_.Locked();
    unitsim::UnitConfig& c = machine_.Config();
    c.target = 2;
    c.program_size = 0x2000;
    c.id_text = "QN710C";
    c.versions[2] = "0100";
    c.boot_parity = 'O';
    c.boot_stop_bits = 2;
  }
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  auto lock = server_.Locked();
  EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
  EXPECT_TRUE(std::equal(g_ImageBuf.begin(), g_ImageBuf.begin() + 0x2000, machine_.Flash().begin()));
  EXPECT_FALSE(machine_.InBootLoader());
}

TEST_F(FirmwareUpdatePtyTest, MainUnitUpdateInWholeBlocks) {
  g_Target = kTargetMainUnit;
  DownloadParameters& p = g_DownloadParams;
  p.program_size = 0x2000;
  p.terget_ver = "QN-710";
  MakeImage(0, 0x2000);
  g_ImageSum = SumWordsBE16(g_ImageBuf.data(), 0x2000);
  std::strcpy(g_TargetVersion, "0201");
  {
    auto lock = server_.Locked();
    unitsim::UnitConfig& c = machine_.Config();
    c.target = 6;
    c.program_size = 0x2000;
    c.word_sum = true;
    c.versions[6] = "0200";
  }
  DownloadFirmware(nullptr);
  EXPECT_EQ(g_ErrorCode.load(), 0u);
  auto lock = server_.Locked();
  EXPECT_TRUE(machine_.LineFaults().empty()) << machine_.LineFaults().front();
  // All 32 blocks arrive: each 256-byte block holds some data, so none is skipped.
  EXPECT_EQ(machine_.BlocksWritten().size(), 0x2000u / 256);
  EXPECT_TRUE(std::equal(g_ImageBuf.begin(), g_ImageBuf.begin() + 0x2000, machine_.Flash().begin()));
}

}  // namespace
}  // namespace vosik
