/*
 * Checks the wire format without a port or a clock: the command frames, the kind check, the reply
 * parser and the header fields. The parser tests build a correct frame with ReplyFrame, damage it
 * where needed, and push it through FeedAll byte by byte, as the parser keeps its state between
 * bytes.
 */
#include "download-tool/log-reader/log_protocol.h"

#include <gtest/gtest.h>

namespace vosik::logread {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(LogProtocol, CommandFrames) {
  // |0201: STX DC1 '|' '0' '2' '0' '1' ETX and the XOR of DC1 to ETX.
  EXPECT_EQ(BuildFrame(kReadingModeOn), (Bytes{0x02, 0x11, 0x7C, 0x30, 0x32, 0x30, 0x31, 0x03, 0x6D}));
  // One bit differs from the frame above, in the last digit, so the check byte moves from 0x6D to
  // 0x6C.
  EXPECT_EQ(BuildFrame(kReadingModeOff), (Bytes{0x02, 0x11, 0x7C, 0x30, 0x32, 0x30, 0x30, 0x03, 0x6C}));
  EXPECT_EQ(DataRequestText(0x81, 0x0A1F), "=06810:1?");  // nibble characters: ":" is 10, "?" 15
  EXPECT_EQ(DataRequestText(0x01, 0xFFFF), "=0601????");
  EXPECT_EQ(DataRequestText(0x91, 0), "=06910000");
}

TEST(LogProtocol, ValidKinds) {
  int valid = 0;
  // Going through all 256 values makes the test fail when a kind is added or dropped, even one not
  // named below.
  for (int kind = 0; kind < 256; ++kind) valid += IsValidKind(static_cast<uint8_t>(kind)) ? 1 : 0;
  EXPECT_EQ(valid, 23);
  EXPECT_TRUE(IsValidKind(0x91));
  EXPECT_FALSE(IsValidKind(0x05));
}

// Feeds the bytes; the parser's status when it said it was done, or kTimeout when it never did.
ReceiveStatus FeedAll(ReplyParser& parser, const Bytes& bytes) {
  for (uint8_t b : bytes) {
    if (parser.Feed(b)) return parser.Status();
  }
  // The bytes ran out before Feed returned true; this result comes from the helper, not from the
  // parser.
  return ReceiveStatus::kTimeout;
}

Bytes ReplyFrame(const Bytes& data_characters, int length = -1) {
  const int n = length < 0 ? static_cast<int>(data_characters.size()) : length;
  // Six characters give the length 0x30 0x36, and 200 (0xC8) give 0x3C 0x38.
  Bytes frame{0x10, 0x02, static_cast<uint8_t>(0x30 + (n >> 4)), static_cast<uint8_t>(0x30 + (n & 15))};
  uint8_t check = frame[2] ^ frame[3];
  for (uint8_t c : data_characters) {
    frame.push_back(c);
    check ^= c;
  }
  frame.push_back(0x03);
  frame.push_back(check ^ 0x03);
  return frame;
}

TEST(LogProtocol, SlowRepliesPackNibbleCharacters) {
  ReplyParser parser(true, 132);
  // kPending is what a finished good reply leaves: FeedAll returns it only after Feed has said it
  // is done.
  EXPECT_EQ(FeedAll(parser, ReplyFrame({'8', '1', '0', '0', ':', '?'})), ReceiveStatus::kPending);
  EXPECT_FALSE(parser.IsOneByte());
  EXPECT_EQ(parser.Data(), (Bytes{0x81, 0x00, 0xAF}));
  // Counts characters as received, two for each of the three data bytes.
  EXPECT_EQ(parser.Characters(), 6u);
}

TEST(LogProtocol, FastRepliesTakeDataRaw) {
  ReplyParser parser(false, 132);
  // 0x10 and 0xFF inside raw data are plain values: the first must not start a new frame, the
  // second is no nibble character.
  EXPECT_EQ(FeedAll(parser, ReplyFrame({0x81, 0x00, 0x01, 0xFF, 0x10})), ReceiveStatus::kPending);
  EXPECT_EQ(parser.Data(), (Bytes{0x81, 0x00, 0x01, 0xFF, 0x10}));
}

TEST(LogProtocol, OneByteRepliesAndNoise) {
  struct Case {
    Bytes bytes;
    ReceiveStatus want;
    uint8_t byte;
  };
  const Case cases[] = {
      {{0x41, 0x06}, ReceiveStatus::kPending, 0x06},  // a stray byte, then ACK
      {{0x15}, ReceiveStatus::kNak, 0x15},
      {{0x12}, ReceiveStatus::kPending, 0x12},        // busy
      {{0x07}, ReceiveStatus::kPending, 0x07},        // refused
      {{0x10, 0x41, 0x1A}, ReceiveStatus::kPending, 0x1A},  // DLE without STX goes back to waiting
  };
  for (const Case& c : cases) {
    // A fresh parser for each case, so nothing carries over from the one before.
    ReplyParser parser(true, 132);
    EXPECT_EQ(FeedAll(parser, c.bytes), c.want);
    EXPECT_TRUE(parser.IsOneByte());
    EXPECT_EQ(parser.Byte(), c.byte);
  }
}

TEST(LogProtocol, BadFramesEndTheWaitWithTheirStatus) {
  struct Case {
    const char* name;
    bool slow;
    Bytes bytes;
    ReceiveStatus want;
  };
  Bytes bad_check = ReplyFrame({'1', '2'});
  bad_check.back() ^= 0x01;
  Bytes no_etx = ReplyFrame({'1', '2'});
  // The second byte from the end is the ETX; the check byte behind it stays.
  no_etx[no_etx.size() - 2] = 0x41;
  const Case cases[] = {
      {"not a nibble character", true, ReplyFrame({'1', 'A'}), ReceiveStatus::kBadCharacter},
      {"bad check byte", true, bad_check, ReceiveStatus::kBadCheck},
      {"no ETX", true, no_etx, ReceiveStatus::kBadCharacter},
      {"more than the buffer holds", false, ReplyFrame(Bytes(200, 0x55)), ReceiveStatus::kBadLength},
  };
  for (const Case& c : cases) {
    ReplyParser parser(c.slow, 132);
    EXPECT_EQ(FeedAll(parser, c.bytes), c.want) << c.name;
  }
  ReplyParser short_frame(true, 132);
  // Announces four characters and brings two, so the parser is still waiting when the bytes end.
  EXPECT_EQ(FeedAll(short_frame, {0x10, 0x02, 0x30, 0x34, '1', '2'}), ReceiveStatus::kTimeout);
}

TEST(LogProtocol, AFrameTooLargeForTheBufferIsReadToItsEnd) {
  // 200 raw bytes of 0x06: none of them may be left over to pass for an ACK afterwards.
  const Bytes frame = ReplyFrame(Bytes(200, 0x06));
  ReplyParser parser(false, 132);
  size_t fed = 0;
  while (fed < frame.size() && !parser.Feed(frame[fed])) ++fed;
  // The byte on which Feed returns true is not counted in fed. The frame has 206 bytes (4 before
  // the data, 200 of data, 2 after), so fed must stop at 205.
  EXPECT_EQ(fed + 1, frame.size());
  EXPECT_EQ(parser.Status(), ReceiveStatus::kBadLength);
  EXPECT_FALSE(parser.IsOneByte());
  EXPECT_LE(parser.Data().size(), 132u);
}

TEST(LogProtocol, HeaderSizesInEitherByteOrder) {
  uint8_t little[kHeaderBytes] = {0x81, 0, 0, 0, 3, 0, 0, 20, 0};
  // Byte 5 is 0, so sizes are read low byte first: 0x10 at byte 21 is 16, and with the 16-bit size
  // of 20 the kind announces 36.
  little[21] = 0x10;
  const KindHeader h = ParseHeader(little);
  EXPECT_EQ(h.kind, 0x81);
  EXPECT_EQ(h.data_blocks, 3);
  EXPECT_EQ(h.size16, 20);
  EXPECT_EQ(h.size32, 16u);
  EXPECT_EQ(h.Announced(), 36u);
  // Byte 5 is 1, so sizes are read high byte first: 0, 0, 1, 0 from byte 21 make 256. The block
  // count in bytes 3 and 4 is high byte first in both headers.
  uint8_t big[kHeaderBytes] = {0x01, 0, 0, 0x01, 0x02, 1, 0, 0, 20};
  big[23] = 0x01;
  big[24] = 0x00;
  EXPECT_EQ(ParseHeader(big).data_blocks, 0x102);
  EXPECT_EQ(ParseHeader(big).size16, 20);
  EXPECT_EQ(ParseHeader(big).size32, 256u);
}

}  // namespace
}  // namespace vosik::logread
