/*
 * Checks how Motorola S-record firmware files are accepted by name, read into g_ImageBuf, checked
 * for their file ID and summed. A test sets fields of g_DownloadParams, writes a file by hand with
 * S2 or has srec_cat make one through MakeImage, calls the loader, then looks at the globals it
 * leaves: g_ImageBuf, g_ImageSum, g_ImageLen and g_ErrorCode. Parameters set for one load still
 * hold for the next one in the same test, so the order of the steps matters. The tests that use
 * MakeImage need srec_cat on the command path.
 */
#include "download-tool/image/image_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/testing/tool_fixture.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

// One S2 record of the given data at the address, with a correct record checksum.
std::string S2(uint32_t address, const std::vector<uint8_t>& data) {
  // The count byte covers three address bytes, the data and the checksum: 16 data bytes give 20 =
  // 0x14 and so an "S214" line, 32 give "S224" and 8 give "S20C". One count byte leaves room for
  // at most 251 data bytes.
  std::vector<uint8_t> body = {static_cast<uint8_t>(data.size() + 4), static_cast<uint8_t>(address >> 16),
                               static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  body.insert(body.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : body) sum += b;
  // The complement makes the count, address, data and checksum bytes add up to 0xFF in their low
  // byte.
  body.push_back(static_cast<uint8_t>(~sum));
  return "S2" + platform::HexUpper(body.data(), body.size()) + "\n";
}

std::vector<uint8_t> Bytes(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

class ImageLoaderTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, so that nothing it sets can replace the size below, which is
    // that of MakeImage's binary.
    ToolTest::SetUp();
    g_DownloadParams.program_size = 0x40000;
  }
  // A binary of `size` bytes (byte i = i * 7 + i / 256) with "123" at 0x3FFFA and the file ID
  // "QN710C" at 0x100, and srec_cat's S-records of it.
  std::vector<uint8_t> MakeImage(const std::string& name, const std::string& options) {
    std::vector<uint8_t> image(0x40000);
    // Without i / 256 the pattern would repeat every 256 bytes, and data stored a multiple of 256
    // bytes off would still compare equal. With it, byte 0 is 0 and byte 256 is 1.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 256);
    std::memcpy(image.data() + 0x3FFFA, "123", 3);
    std::memcpy(image.data() + 0x100, "QN710C", 6);
    std::ofstream(Path("image.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string command = "srec_cat " + Path("image.bin") + " -binary -o " + Path(name) +
                                " -motorola -address-length=3 " + options;
    // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns the image.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return image;
  }
  // Compares from `from`, an offset into both buffers, to the end of `want`; g_ImageBuf must be at
  // least as long as `want`.
  bool Same(const std::vector<uint8_t>& want, uint32_t from = 0) {
    return std::memcmp(g_ImageBuf.data() + from, want.data() + from, want.size() - from) == 0;
  }
};

TEST_F(ImageLoaderTest, NameMustFitTheTarget) {
  WriteFile("qn_c1234.mot", "");
  WriteFile("QN_C.MOT", "");
  // A word of 0 means the name is accepted. Only the two files written above exist: QN_C9.MOT has
  // a fitting name but no file and gives 0x30115, while the misfits give 0x30113 though they are
  // absent too, so the name is judged before the file. An empty path passes. An accepted row after
  // a refused one also shows that the check clears the earlier error word.
  const struct { int target; std::string path; uint32_t word; } cases[] = {
      {2, Path("qn_c1234.mot"), 0},      {2, Path("QN_C.MOT"), 0},
      {2, Path("QNC_1234.MOT"), 0x30113}, {2, Path("QN_C1234"), 0x30113},
      {4, Path("qn_c1234.mot"), 0},      {2, Path("QN_C9.MOT"), 0x30115},
      {0, "C:\\FW\\QN_C1.MOT", 0x10113},   {2, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CheckMotFile(c.target, c.path), c.word == 0);
    EXPECT_EQ(g_ErrorCode.load(), c.word);
  }
}

TEST_F(ImageLoaderTest, ReadsS214ImagesWithEitherLineEnd) {
  for (const char* options : {"-obs=16", "-obs=16 -CRLF"}) {
    SCOPED_TRACE(options);
    const auto image = MakeImage("QN_C0123.MOT", options);
    // The ID must stand at check_address for the load to succeed; MakeImage put these six
    // characters at 0x100.
    g_DownloadParams.check_data = "QN710C";
    g_DownloadParams.check_address = 0x100;
    ASSERT_TRUE(LoadFirmwareImage(kTargetCoinMain, Path("QN_C0123.MOT")));
    EXPECT_TRUE(Same(image));
    EXPECT_EQ(g_ImageSum, SumBytes16(image.data(), image.size()));
    // The bill unit's built-in place of the version is 0x3FFFA, 3 characters.
    ASSERT_TRUE(GetImageVersion(g_TargetVersion, kTargetBillMain, g_ImageBuf));
    EXPECT_STREQ(g_TargetVersion, "0123");
  }
}

// Here the place of the version comes from ver_address and ver_size. The three characters "123"
// are padded on the left with a zero to four.
TEST_F(ImageLoaderTest, VersionPlaceFromTheParameters) {
  MakeImage("QN_C.MOT", "-obs=16");
  g_DownloadParams.ver_address = 0x3FFFA;
  g_DownloadParams.ver_size = 3;
  ASSERT_TRUE(LoadFirmwareImage(kTargetCoinMain, Path("QN_C.MOT")));
  ASSERT_TRUE(GetImageVersion(g_TargetVersion, kTargetCoinMain, g_ImageBuf));
  EXPECT_STREQ(g_TargetVersion, "0123");
  g_DownloadParams.ver_size = 9;  // more than the text holds: 4 characters are kept
  ASSERT_TRUE(GetImageVersion(g_TargetVersion, kTargetCoinMain, g_ImageBuf));
  EXPECT_EQ(std::strlen(g_TargetVersion), 4u);
  // Only two bytes are left before the end of the buffer, so the text would run past it and the
  // call must fail.
  g_DownloadParams.ver_address = kImageBufferSize - 2;
  EXPECT_FALSE(GetImageVersion(g_TargetVersion, kTargetCoinMain, g_ImageBuf));
  EXPECT_EQ(g_ErrorCode.load(), 0x30115u);
}

TEST_F(ImageLoaderTest, S224RecordsArePackedAndTheFileIdFollowsThem) {
  MakeImage("QN_A.MOT", "-obs=32");
  g_DownloadParams.terget_ver = "QN-710";
  ASSERT_TRUE(LoadFirmwareImage(kTargetMainUnit, Path("QN_A.MOT")));
  // With this target and terget_ver the sum goes over big-endian words, not over bytes as for the
  // coin unit's image above.
  EXPECT_EQ(g_ImageSum, SumWordsBE16(g_ImageBuf.data(), 0x40000));

  // The S214 record fills 0x00 to 0x0F. The S224 records are packed behind it, at 0x10 and 0x30,
  // whatever their own addresses, and end at 0x50.
  WriteFile("QN_C.MOT", S2(0x0000, Bytes(16, 1)) + S2(0x8000, Bytes(32, 2)) +
                            S2(0x8020, Bytes(32, 3)));
  g_DownloadParams.check_data = "AB";
  g_DownloadParams.check_address = 0x8100;
  g_DownloadParams.buf_fill = 0;
  g_ImageBuf.assign(kImageBufferSize, 0);
  EXPECT_FALSE(LoadFirmwareImage(kTargetCoinMain, Path("QN_C.MOT")));
  EXPECT_EQ(g_ErrorCode.load(), 0x30116u);
  // The first S224 address less the place it was packed to: 0x8000 - 0x10 = 0x7FF0. The same shift
  // applies to the file ID, so check_address 0x8100 is looked up at 0x110, where this file has no
  // data, hence 0x30116.
  EXPECT_EQ(g_S224Offset, 0x7FF0u);
  EXPECT_EQ(g_ImageBuf[0x10], 2);
  EXPECT_EQ(g_ImageBuf[0x30], 3);
  EXPECT_EQ(g_ImageBuf[0x50], 0);  // BUF_FILL
  std::memcpy(g_ImageBuf.data() + 0x110, "AB", 2);
  g_DownloadParams.check_address = 0x8100;
  // Eight records of 32 bytes behind the first 16 end at 0x10 + 0x100 = 0x110, so the ninth brings
  // "AB" exactly to the shifted check address.
  WriteFile("QN_C.MOT", S2(0x0000, Bytes(16, 1)) + S2(0x8000, Bytes(32, 2)) + S2(0x8020, Bytes(32, 3)) +
                            S2(0x8040, Bytes(32, 3)) + S2(0x8060, Bytes(32, 3)) + S2(0x8080, Bytes(32, 3)) +
                            S2(0x80A0, Bytes(32, 3)) + S2(0x80C0, Bytes(32, 3)) + S2(0x80E0, Bytes(32, 3)) +
                            S2(0x8100, {'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(LoadFirmwareImage(kTargetCoinMain, Path("QN_C.MOT")));
}

TEST_F(ImageLoaderTest, OnlyWellFormedRecordsCount) {
  std::string file = "S00600004844521B\n" + S2(0x1000, Bytes(16, 0xA1)) + S2(0x2000, Bytes(16, 0xA2));
  // An S214 line is 44 characters without its line end, so the cut drops just the "\n" and the
  // blank lands behind the checksum.
  file += S2(0x3000, Bytes(16, 0xA3)).substr(0, 44) + " \n";                 // trailing blank
  file += S2(0x4000, Bytes(8, 0xA4));                                          // short record
  // Lower-case hex digits are accepted; the record type is put back in upper case.
  file += platform::ToLowerAscii(S2(0x5000, Bytes(16, 0xAB))).replace(0, 4, "S214");
  std::string bad_sum = S2(0x6000, Bytes(16, 0xA6));
  // Characters 42 and 43 are the checksum, so the data stays as it was and only the checksum
  // becomes wrong.
  bad_sum[42] = bad_sum[42] == '0' ? '1' : '0';
  // The S1 record addresses 0x0000, which must still hold the fill value afterwards: only S2 data
  // is stored.
  file += bad_sum + "S1130000000102030405060708090A0B0C0D0E0F74\nS804000000FB\n";
  g_DownloadParams.buf_fill = 0x5A;
  ASSERT_TRUE(ReadMotFile(kTargetCoinMain, WriteFile("QN_C.MOT", file)));
  EXPECT_EQ(g_ImageBuf[0x1000], 0xA1);
  EXPECT_EQ(g_ImageBuf[0x1010], 0x5A);
  EXPECT_EQ(g_ImageBuf[0x2000], 0xA2);
  EXPECT_EQ(g_ImageBuf[0x3000], 0x5A);
  EXPECT_EQ(g_ImageBuf[0x4000], 0x5A);
  EXPECT_EQ(g_ImageBuf[0x5000], 0xAB);
  EXPECT_EQ(g_ImageBuf[0x6000], 0xA6);  // record checksums are not checked
  EXPECT_EQ(g_ImageBuf[0x0000], 0x5A);
}

TEST_F(ImageLoaderTest, GapModeJoinsTheHighPartBehindTheLowOne) {
  g_DownloadParams.program_size = 0x140000;
  g_DownloadParams.check_address = 0x200010;
  // With a fill value of 0, the 0xFF bytes expected below must come from the joining and not from
  // the buffer's fill.
  g_DownloadParams.buf_fill = 0;
  std::string joined = S2(0x3FFE0, Bytes(16, 1)) + S2(0x3FFF0, Bytes(16, 2)) + S2(0x200000, Bytes(16, 3));
  // Gaps are filled in blocks of 16 bytes, counted from a record taken to be at 0: 0x100 / 16 - 1
  // = 15 blocks, so the first record lands at 0xF0. The high part at 0x200000 goes to 0x40000, and
  // check_address moves down with it by 0x1C0000.
  ASSERT_TRUE(ReadMotFile(kTargetCoinValidation, WriteFile("QN_D.MOT", S2(0x100, Bytes(16, 9)) + joined)));
  EXPECT_EQ(g_ImageBuf[0xEF], 0xFF);
  EXPECT_EQ(g_ImageBuf[0xF0], 9);  // the image is taken to start at 0
  EXPECT_EQ(g_DownloadParams.check_address, 0x40010u);
  // The low part's records follow at once, whatever their addresses.
  EXPECT_EQ(g_ImageBuf[0x100], 0xFF);
  EXPECT_EQ(g_ImageLen, 0x140000u);
  EXPECT_EQ(g_ImageBuf[0x13FFFF], 0xFF);

  g_DownloadParams.check_address = 0;
  // With a real record at 0 the addresses come out even: 0x10 + 0x2FFF * 0x10 = 0x30000.
  ASSERT_TRUE(ReadMotFile(kTargetCoinValidation,
                          WriteFile("QN_D.MOT", S2(0, Bytes(16, 1)) + S2(0x30000, Bytes(16, 2)) +
                                                    S2(0x200000, Bytes(16, 3)))));
  EXPECT_EQ(g_ImageBuf[0x20], 0xFF);
  EXPECT_EQ(g_ImageBuf[0x30000], 2);  // 0x2FFF blocks of 0xFF before the record at 0x30000
  EXPECT_EQ(g_ImageBuf[0x3FFFF], 0xFF);  // then 4095 more before the high part
  EXPECT_EQ(g_ImageBuf[0x40000], 3);
}

TEST_F(ImageLoaderTest, ReadingStopsAtProgramSizeForA3Images) {
  g_DownloadParams.check_data = "A3X";
  g_DownloadParams.program_size = 0x20;
  // The first two records fill the 0x20 bytes of the program size; the third starts right at the
  // limit and must not be stored.
  ASSERT_TRUE(ReadMotFile(kTargetCoinMain, WriteFile("QN_C.MOT", S2(0, Bytes(16, 1)) + S2(0x10, Bytes(16, 2)) +
                                                                     S2(0x20, Bytes(16, 3)))));
  EXPECT_EQ(g_ImageBuf[0x20], 0xFF);
  EXPECT_EQ(g_ImageLen, 0x20u);
}

TEST_F(ImageLoaderTest, NothingIsWrittenPastTheImage) {
  // 0xFFFFF8 + 16 passes 0x1000000, the end of what a 24-bit address reaches. In the second case
  // the S224 record's own address 0x100 would fit; it is the packing behind the record at 0xFFFFF0
  // that takes it out.
  const struct { const char* name; std::string records; uint32_t program_size; } cases[] = {
      {"S214 at the end", S2(0xFFFFF8, Bytes(16, 1)), 0x40000},
      {"S224 packed past the end", S2(0xFFFFF0, Bytes(16, 1)) + S2(0x100, Bytes(32, 2)), 0x40000},
      {"program size past the image", S2(0, Bytes(16, 1)), kImageBufferSize + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_DownloadParams.program_size = c.program_size;
    EXPECT_FALSE(LoadFirmwareImage(kTargetCoinMain, WriteFile("QN_C.MOT", c.records)));
    EXPECT_EQ(g_ErrorCode.load(), 0x30115u);
  }
  g_DownloadParams.program_size = 0x40000;
  g_DownloadParams.check_data = "QN";
  // The ID's second character would lie past the buffer. This counts as a wrong file ID, 0x30116,
  // and not as a read failure.
  g_DownloadParams.check_address = kImageBufferSize - 1;
  EXPECT_FALSE(LoadFirmwareImage(kTargetCoinMain, WriteFile("QN_C.MOT", S2(0, Bytes(16, 1)))));
  EXPECT_EQ(g_ErrorCode.load(), 0x30116u);
}

TEST_F(ImageLoaderTest, OnlyARegularFileWithinTheLimitIsRead) {
  const std::string records = S2(0, Bytes(16, 1));
  ASSERT_EQ(::symlink("/dev/zero", Path("QN_C_ZERO.MOT").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("QN_C_FIFO.MOT").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("QN_C_DIR.MOT").c_str(), 0700), 0);
  // Larger than any image file can be (sparse: it takes no room on the disk).
  WriteFile("QN_C_BIG.MOT", records);
  ASSERT_EQ(::truncate(Path("QN_C_BIG.MOT").c_str(), (64 << 20) + 1), 0);
  // The same records load from a plain file, so the refusals below are due to the kind or size of
  // the file and not to its content.
  ASSERT_TRUE(LoadFirmwareImage(kTargetCoinMain, WriteFile("QN_C_OK.MOT", records)));
  for (const char* name : {"QN_C_ZERO.MOT", "QN_C_DIR.MOT", "QN_C_BIG.MOT"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CheckMotFile(kTargetCoinMain, Path(name)));
    EXPECT_EQ(g_ErrorCode.load(), 0x30115u);
    EXPECT_FALSE(LoadFirmwareImage(kTargetCoinMain, Path(name)));
    EXPECT_EQ(g_ErrorCode.load(), 0x30115u);
  }
  const std::string fifo = Path("QN_C_FIFO.MOT");
  // Opening a FIFO for reading normally waits for a writer, so this case stays out of the loop and
  // runs through a helper that is given the good records.
  EXPECT_FALSE(testing::ReadWithFifoWriter(fifo, records, [&] { return CheckMotFile(kTargetCoinMain, fifo); }));
  EXPECT_EQ(g_ErrorCode.load(), 0x30115u);
  EXPECT_FALSE(testing::ReadWithFifoWriter(fifo, records, [&] { return LoadFirmwareImage(kTargetCoinMain, fifo); }));
  EXPECT_EQ(g_ErrorCode.load(), 0x30115u);
}

TEST_F(ImageLoaderTest, SumOfEachKind) {
  g_DownloadParams.address1 = 0x10;
  ASSERT_TRUE(LoadFirmwareImage(kTargetCoinValidation, WriteFile("QN_D.MOT", S2(0x10, Bytes(16, 0x42)))));
  // Sixteen bytes of 0x42 would add up to 0x420; the expected value is that of a single byte, with
  // address1 set to the record's address.
  EXPECT_EQ(g_ImageSum, 0x42u);
  g_DownloadParams.terget_ver = "QN-710";
  ASSERT_TRUE(LoadFirmwareImage(kTargetBillMain, WriteFile("VEK_B.MOT", S2(0x10, Bytes(16, 0x42)))));
  EXPECT_EQ(g_ImageSum, 0u);  // no sum is defined for it, and none of an earlier image stays

  const uint8_t words[] = {0, 0, 0, 1, 0, 0, 0, 2};
  // All four words would give 0 + 1 + 0 + 2 = 3; the expected 1 leaves out the closing 2.
  EXPECT_EQ(SumWordsBE16(words, 8), 1);
  // 65537 * 0xFF = 0xFF00FF, of which the low 16 bits are kept.
  EXPECT_EQ(SumBytes16(Bytes(65537, 0xFF).data(), 65537), 0x00FF);
  EXPECT_EQ(SumBytes16(Bytes(256, 1).data(), 256), 0x0100);
  char text[5] = "7";
  // The size counts the terminator, so 5 gives four characters.
  PadVersion(text, 5);
  EXPECT_STREQ(text, "0007");
  EXPECT_EQ(GetFileName("C:\\FW\\x.mot"), "x.mot");
  EXPECT_EQ(GetFileName("/tmp/y.mot"), "y.mot");
}

}  // namespace
}  // namespace vosik
