/*
 * Writes the machine information file from known settings and checks its lines by index. The
 * switch banks, identity, information and version are filled with running byte values, so a wrong
 * offset or a swapped block shows up in the hex text. The number of lines depends on whether a
 * version has been set, and the later indexes shift with it.
 */
#include "service-object/logs/machine_info_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine-link/settings/tests/model_scope.h"
#include "service-object/logs/tests/log_dir_fixture.h"

namespace {

// Bytes as the machine sends them: two nibble characters each.
std::string Nibbles(const std::vector<uint8_t>& bytes) {
  // 0xA0 becomes the two characters 0x3A 0x30, high nibble first.
  std::string text;
  for (uint8_t b : bytes) {
    text += static_cast<char>(0x30 + (b >> 4));
    text += static_cast<char>(0x30 + (b & 0x0F));
  }
  return text;
}

// Values wrap at 256: 200 bytes from 0x80 end at 0x47, which is the last value expected of bank 0.
std::vector<uint8_t> Sequence(size_t n, int first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

class MachineInfoLogTest : public LogDirTest {
 protected:
  // The members are built before this body runs, so the model is already chosen when the banks are
  // filled.
  MachineInfoLogTest() {
    const std::vector<uint8_t> bank1 = Sequence(200, 1);
    const std::vector<uint8_t> bank0 = Sequence(200, 0x80);
    settings_.SetBank1Bytes(bank1.data(), bank1.size());
    settings_.SetBank0Bytes(bank0.data(), bank0.size());
    settings_.SetIdentity(Nibbles(Sequence(20, 0xA0)));
    settings_.SetInformation(Nibbles(Sequence(19, 0xC0)));
    settings_.SetMode(0x3C);
  }

  ModelScope model_{5};  // both banks hold 200 switches

  MachineInfoHeader header_{"1.2.3.4", 1014001, {2024, 1, 31, 9, 8, 7, 654, 3}};
  CSSWInfo settings_;
};

TEST_F(MachineInfoLogTest, DumpsWithTheIdentityWhileTheVersionIsUnread) {
  ASSERT_TRUE(WriteMachineInfoLogFile(Dir(), header_, settings_));
  const std::vector<std::string> lines = Lines("BELMI.log");
  // Three heading lines, the identity, 20 lines of ten switches and a blank one, the information,
  // 21 more for the other bank, the mode and six version lines: 54 in all.
  ASSERT_EQ(lines.size(), 3u + 1 + 21 + 1 + 21 + 1 + 6);
  EXPECT_EQ(lines[0], "QMV-615K");
  EXPECT_EQ(lines[1], "1.2.3.4");
  EXPECT_EQ(lines[2], "20240131.090807 1014001");
  EXPECT_EQ(lines[3], "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3");
  EXPECT_EQ(lines[4], "01,02,03,04,05,06,07,08,09,0a,");
  EXPECT_EQ(lines[23], "bf,c0,c1,c2,c3,c4,c5,c6,c7,c8,");
  EXPECT_EQ(lines[24], "");
  EXPECT_EQ(lines[25], "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2");
  EXPECT_EQ(lines[26], "80,81,82,83,84,85,86,87,88,89,");
  EXPECT_EQ(lines[45], "3e,3f,40,41,42,43,44,45,46,47,");
  EXPECT_EQ(lines[46], "");
  EXPECT_EQ(lines[47], "3c");
  EXPECT_EQ(lines[48], "0000000000000000,00000000,00000000,");
  EXPECT_EQ(lines[53], "00000000,00000000");
}

TEST_F(MachineInfoLogTest, ARereadVersionReplacesTheIdentityAndInformationLines) {
  ASSERT_TRUE(WriteMachineInfoLogFile(Dir(), header_, settings_));
  // With a version set, the second write replaces the file instead of adding to it and leaves out
  // two lines, so the mode moves from index 47 to 45.
  settings_.SetVersion(Nibbles(Sequence(72, 1)));
  // An empty file version still takes up its line, which keeps the heading at three lines.
  header_.file_version = "";
  ASSERT_TRUE(WriteMachineInfoLogFile(Dir(), header_, settings_));
  const std::vector<std::string> lines = Lines("BELMI.log");
  ASSERT_EQ(lines.size(), 3u + 21 + 21 + 1 + 6);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "01,02,03,04,05,06,07,08,09,0a,");
  EXPECT_EQ(lines[24], "80,81,82,83,84,85,86,87,88,89,");
  EXPECT_EQ(lines[45], "3c");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 46, lines.end()),
            (std::vector<std::string>{
                "0102030405060708,090a0b0c,0d0e0f10,",
                "1112131415161718,191a1b1c,1d1e1f20,",
                "21222324,25262728,",
                "292a2b2c2d2e2f30,31323334,35363738,",
                "393a3b3c,3d3e3f40",
                "41424344,45464748",
            }));
}

TEST_F(MachineInfoLogTest, NothingWithoutAUsableDirectory) {
  EXPECT_FALSE(WriteMachineInfoLogFile("", header_, settings_));
  // The path now names a regular file, so opening the log beneath it fails and the call returns
  // false.
  BlockDir();
  EXPECT_FALSE(WriteMachineInfoLogFile(Dir(), header_, settings_));
  RestoreDir();
}

}  // namespace
