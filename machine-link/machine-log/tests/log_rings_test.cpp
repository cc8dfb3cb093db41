// The unit log rings and memory areas: the map, the header's write pointer, the read pointers in
// "logdat.ini" with their first-run and range rules, and the event records' lengths.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine-link/machine-log/event_log_rings.h"
#include "machine-link/machine-log/hosyu_log.h"
#include "platform/profile/profile.h"

namespace {

// Each test gets its own temporary directory, so a read position that one test stores in the ini
// file can't leak into another.
class LogRingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and dir_ may take the
    // name only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "log_rings.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ini_ = dir_ + "/logdat.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::optional<std::string> Stored(const char* key) const {
    return platform::ReadProfileString(ini_, "LOGPTR", key);
  }

  std::string dir_;
  std::string ini_;
};

TEST(LogAreasTest, StepsMapToTheirAreas) {
  struct Case {
    int32_t step;
    int32_t start, end, length;
  };
  // For the history areas the length is end - start + 1: 0x9B53 - 0x9B00 + 1 = 84. The error rings
  // of steps 4 and 9 start with a 3-byte header that the length leaves out: 0x6ED0 to 0x730A spans
  // 1083 bytes, of which 1080 are ring.
  const Case cases[] = {
      {1, 0x9B00, 0x9B53, 84},  {2, 0x9B54, 0x9B67, 20},   {3, 0x9BBA, 0x9C23, 106},
      {4, 0x6ED0, 0x730A, 1080}, {6, 0x4900, 0x493B, 60},  {7, 0x493C, 0x494F, 20},
      {8, 0x49A0, 0x49EF, 80},  {9, 0x1DB8, 0x2287, 1229},
  };
  CHOSYULOG areas;
  // One object serves all rows, so a start, end or length left over from the previous step would
  // show up here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(areas.SetLogArea(c.step), c.start);
    EXPECT_EQ(areas.End(), c.end);
    EXPECT_EQ(areas.Length(), c.length);
    // Steps 5 and 10 keep the ring that steps 4 and 9 set.
    EXPECT_EQ(areas.SetLogArea(c.step == 4 ? 5 : 10), c.start);
  }
  CVEKT4MACHINELOG bill;
  CQN60MACHINELOG coin;
  // The end address is the last ring byte, header included: 0x730B + 3 + 8254 - 1 = 0x934B.
  EXPECT_EQ(bill.SetLogArea(), 0x730B);
  EXPECT_EQ(bill.Size(), 8254);
  EXPECT_EQ(bill.EndAddress(), 0x934B);
  EXPECT_EQ(coin.SetLogArea(), 0x2288);
  EXPECT_EQ(coin.Size(), 8827);
  EXPECT_EQ(coin.EndAddress(), 0x4505);
}

// The same header is given to four rings of different sizes. An index equal to a ring's size is
// already outside it, so 1080 becomes 0 in the bill error ring but stays 1080 in the coin error
// ring.
TEST(LogAreasTest, WritePointersOutsideTheRingBecomeZero) {
  struct Case {
    uint8_t low, high;
    int32_t bill_event, coin_event, bill_error, coin_error;
  };
  const Case cases[] = {
      {0x3E, 0x20, 0, 8254, 0, 0},          // 8254: the bill ring's size
      {0x3D, 0x20, 8253, 8253, 0, 0},
      {0x37, 0x04, 1079, 1079, 1079, 1079},  // the last index of the bill error ring
      {0x38, 0x04, 1080, 1080, 0, 1080},
      {0xCD, 0x04, 1229, 1229, 0, 0},
      {0xFF, 0xFF, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low + 256 * c.high);
    // The pointer is stored low byte first after a leading byte that isn't part of it: 0x3E + 256
    // * 0x20 = 8254. The 0xAA would spoil the result if it were read as pointer data.
    const uint8_t header[3] = {0xAA, c.low, c.high};
    CVEKT4MACHINELOG bill;
    CQN60MACHINELOG coin;
    bill.SetLogArea();
    coin.SetLogArea();
    bill.SetWritePtr(header);
    coin.SetWritePtr(header);
    EXPECT_EQ(bill.WritePtr(), c.bill_event);
    EXPECT_EQ(coin.WritePtr(), c.coin_event);
    CHOSYULOG areas;
    // The selected step decides which ring size limits the pointer, so SetLogArea comes before
    // SetWritePtr.
    areas.SetLogArea(4);
    areas.SetWritePtr(header);
    EXPECT_EQ(areas.WritePtr(), c.bill_error);
    areas.SetLogArea(9);
    areas.SetWritePtr(header);
    EXPECT_EQ(areas.WritePtr(), c.coin_error);
  }
}

TEST_F(LogRingsTest, EventReadPointerStartsAtTheWritePointerAndStaysInTheRing) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    int32_t want_read;
    bool rewritten;
  };
  // A stored position is kept if it lies between 0 and 8253; otherwise the write pointer replaces
  // it and is stored. The text "x" counts as 0, which is in range, so the file keeps "x".
  const Case cases[] = {
      {"missing: the first run marks the position", std::nullopt, 500, true},
      {"in range", "100", 100, false},
      {"last index", "8253", 8253, false},
      {"the ring's size", "8254", 500, true},
      {"far out", "9000", 500, true},
      {"negative", "-1", 500, true},
      {"not a number reads as 0", "x", 0, false},
  };
  const uint8_t header[3] = {0, 0xF4, 0x01};  // write pointer 500
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share the fixture's directory; without this, the position from the row before would
    // still be there.
    std::filesystem::remove(ini_);
    if (c.stored) {
      ASSERT_TRUE(platform::WriteProfileString(ini_, "LOGPTR", "VEK", *c.stored));
    }
    CVEKT4MACHINELOG bill;
    bill.SetLogArea();
    // The write pointer has to be set before ReadLogPtr, which falls back on it.
    bill.SetWritePtr(header);
    // The result is a memory address, not an index: ring start, plus 3 header bytes, plus
    // position. Position 100 gives 0x7372.
    EXPECT_EQ(bill.ReadLogPtr(ini_), 0x730B + 3 + c.want_read);
    EXPECT_EQ(bill.ReadPtr(), c.want_read);
    EXPECT_EQ(Stored("VEK"), c.rewritten ? std::optional<std::string>("500") : c.stored);
  }
}

TEST_F(LogRingsTest, ErrorReadPointersAreCheckedLikeTheEventRings) {
  const uint8_t header[3] = {0, 40, 0};  // write pointer 40
  CHOSYULOG areas;
  areas.SetLogArea(4);
  areas.SetWritePtr(header);
  EXPECT_EQ(areas.ReadBillErrPtr(ini_), 0x6ED3 + 40) << "missing key";
  EXPECT_EQ(Stored("VEKERR"), "40");
  ASSERT_TRUE(platform::WriteProfileString(ini_, "LOGPTR", "VEKERR", "1079"));
  EXPECT_EQ(areas.ReadBillErrPtr(ini_), 0x6ED3 + 1079);
  // A pointer past the ring would read outside it and never reach the ring's end.
  ASSERT_TRUE(platform::WriteProfileString(ini_, "LOGPTR", "VEKERR", "5000"));
  EXPECT_EQ(areas.ReadBillErrPtr(ini_), 0x6ED3 + 40);
  EXPECT_EQ(Stored("VEKERR"), "40");

  areas.SetLogArea(9);
  areas.SetWritePtr(header);
  ASSERT_TRUE(platform::WriteProfileString(ini_, "LOGPTR", "QNERR", "1228"));
  // 1228 is the last index of the 1229-byte coin error ring; 1229 below falls back to the write
  // pointer, 40.
  EXPECT_EQ(areas.ReadCoinErrPtr(ini_), 0x1DBB + 1228);
  ASSERT_TRUE(platform::WriteProfileString(ini_, "LOGPTR", "QNERR", "1229"));
  EXPECT_EQ(areas.ReadCoinErrPtr(ini_), 0x1DBB + 40);
}

// The tables as the record formats give them: data bytes by type.
TEST(EventRecordTest, LengthsByType) {
  // The type byte isn't counted: 0xE5 with 5 data bytes takes 6 bytes in the bill ring.
  struct Row {
    int32_t data_bytes;
    std::vector<uint8_t> types;
  };
  const std::vector<Row> bill = {
      {1, {0xAE, 0xAF, 0xB0, 0xB4, 0xB7, 0xBA, 0xCB}},
      {2, {0xC9, 0xE3, 0xE7, 0xE8, 0xE9, 0xF9}},
      {3, {0xA0, 0xB1, 0xB8, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFD, 0xFE}},
      {4, {0xB2, 0xC0, 0xC2, 0xC4, 0xE4}}, {5, {0xE5}}, {6, {0xB5, 0xE0}},
      {8, {0xC1, 0xC3, 0xC5, 0xC7, 0xC8, 0xCA}}, {9, {0xCF}}, {10, {0xB9}}, {16, {0xB3, 0xB6}},
      {17, {0xD0, 0xE6}}, {27, {0xC6}},
  };
  const std::vector<Row> coin = {
      {1, {0xB0, 0xB3, 0xCB, 0xE8}}, {2, {0xE3, 0xE6, 0xE7}},
      {3, {0xA0, 0xAE, 0xAF, 0xB1, 0xF1, 0xF2, 0xF3, 0xF4, 0xFD, 0xFE}},
      {4, {0xB4, 0xC0, 0xE4}}, {5, {0xC2, 0xC4, 0xE1, 0xE2}}, {6, {0xE0}},
      {10, {0xB2, 0xB5, 0xC1, 0xCA}}, {11, {0xC3, 0xC5, 0xE5}}, {14, {0xD0}}, {20, {0xC9, 0xCC}},
  };
  auto check = [](const CEventLogRing& ring, const std::vector<Row>& rows) {
    // Types that no row lists stay 0, so the check also covers unknown types, which must have no
    // data bytes.
    std::array<int32_t, 256> want{};
    for (const Row& row : rows) {
      for (uint8_t type : row.types) want[type] = row.data_bytes;
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int type = 0; type < 256; ++type) {
      EXPECT_EQ(ring.GetRecordLength(static_cast<uint8_t>(type)), want[static_cast<size_t>(type)])
          << "type " << type;
    }
  };
  // The two units need separate tables, as the same type can differ in length: 0xB3 has 16 data
  // bytes for the bill unit and 1 for the coin unit.
  check(CVEKT4MACHINELOG(), bill);
  check(CQN60MACHINELOG(), coin);
}

TEST(EventRecordTest, RendersTypeAndDataInHexadecimal) {
  const uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(CHOSYULOG::MakeHexString(bytes, 2), "0AFF");
  EXPECT_EQ(CHOSYULOG::MakeHexString(bytes, 0), "");
  // MakeLogLine takes as many bytes as the type's record length, whatever follows: bill type 0xE3
  // uses 2 of these 4, coin type 0xB4 uses all 4, and the unlisted type 0x00 gives only its own
  // two digits.
  const uint8_t data[] = {0x01, 0x2B, 0xC0, 0xFF};
  EXPECT_EQ(CVEKT4MACHINELOG().MakeLogLine(0xE3, data), "E3012B");
  EXPECT_EQ(CQN60MACHINELOG().MakeLogLine(0xB4, data), "B4012BC0FF");
  EXPECT_EQ(CQN60MACHINELOG().MakeLogLine(0x00, data), "00");
}

}  // namespace
