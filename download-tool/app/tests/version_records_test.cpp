/*
 * Tests how the packed version reply becomes six records, and how these become the text of the
 * version file. Each test fills a 72-byte buffer or a single field with chosen characters and
 * compares the records, the text or the "all read" answer. Blank fields matter most, since a
 * version of "0000" is what marks a unit as not yet read.
 */
#include "download-tool/app/version_records.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace vosik {
namespace {

// Copies four characters without the terminator, so neighbouring fields stay intact; `at` may be
// 68 at most.
void Put(uint8_t (&packed)[kPackedVersionBytes], size_t at, const char* four) { std::memcpy(packed + at, four, 4); }

TEST(VersionRecords, SixRecordsInTheirOrderFromTheirPlaces) {
  uint8_t packed[kPackedVersionBytes] = {};
  Put(packed, 8, "0120");   Put(packed, 12, "A1B2");  // main unit
  Put(packed, 24, "0210");  Put(packed, 28, "C3D4");  // coin main
  Put(packed, 48, "0310");  Put(packed, 52, "E5F6");  // bill main
  Put(packed, 32, "0410");  Put(packed, 36, "1111");  // coin validation
  Put(packed, 56, "0510");  Put(packed, 60, "2222");  // bill validation
  Put(packed, 64, "0610");  Put(packed, 68, "3333");  // coin drawer
  const std::vector<VersionEntry> want{
      {6, platform::Sjis(u8"本体部"), "0120", "A1B2"},
      {2, platform::Sjis(u8"硬貨本体部"), "0210", "C3D4"},
      {0, platform::Sjis(u8"紙幣本体部"), "0310", "E5F6"},
      {3, platform::Sjis(u8"硬貨識別部"), "0410", "1111"},
      {1, platform::Sjis(u8"紙幣識別部"), "0510", "2222"},
      {5, platform::Sjis(u8"棒金ドロア本体部"), "0610", "3333"},
  };
  const auto entries = VersionEntriesFromReply(packed);
  EXPECT_EQ(entries, want);
  EXPECT_TRUE(AllVersionsRead(entries));
  // The name is three double-byte characters, 6 bytes; with the 12 bytes after it that makes 18.
  EXPECT_EQ(VersionFileText(entries).substr(0, 18), "\x96\x7B\x91\xCC\x95\x94:0120/A1B2\r\n");
  // Beside its name each record takes 12 bytes: colon, 4, slash, 4, CR and LF.
  EXPECT_EQ(VersionFileText(entries).size(), 6 * 12 + want[0].unit_name.size() + want[1].unit_name.size() +
                                                 want[2].unit_name.size() + want[3].unit_name.size() +
                                                 want[4].unit_name.size() + want[5].unit_name.size());
}

TEST(VersionRecords, BlankDashedAndZeroFields) {
  struct Case {
    // Exactly four bytes with no terminator, like a field in the reply.
    const char field[4];
    const char* want;
  };
  // Only a wholly blank or wholly dashed field is replaced: "--- " stays as it is, while zero
  // bytes are turned into "0" one by one.
  const Case cases[] = {
      {{' ', ' ', ' ', ' '}, "0000"}, {{'-', '-', '-', '-'}, "0000"}, {{'0', '1', 0, 0}, "0100"},
      {{0, 0, 0, 0}, "0000"},         {{'-', '-', '-', ' '}, "--- "}, {{'1', '2', '3', '4'}, "1234"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionFieldText(reinterpret_cast<const uint8_t*>(c.field)), c.want) << c.want;
  }
}

TEST(VersionRecords, AUnitNotYetReportedKeepsTheReadGoing) {
  uint8_t packed[kPackedVersionBytes];
  // Every field becomes "1111", so all units count as read until one is blanked.
  std::memset(packed, '1', sizeof packed);
  EXPECT_TRUE(AllVersionsRead(VersionEntriesFromReply(packed)));
  Put(packed, 64, "    ");  // the coin drawer: no version yet
  Put(packed, 12, "    ");  // a SUM without a value does not count
  auto entries = VersionEntriesFromReply(packed);
  EXPECT_FALSE(AllVersionsRead(entries));
  EXPECT_EQ(entries[5].version, "0000");
  EXPECT_EQ(entries[0].sum, "0000");
  // Code 4 is a gap between the known target codes.
  EXPECT_EQ(VersionUnitName(4), "");
}

}  // namespace
}  // namespace vosik
