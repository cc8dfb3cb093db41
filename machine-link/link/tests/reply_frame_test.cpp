/*
 * Feeds scripted read results to a frame reader and compares the fault, the text and the number of
 * kept bytes, then checks the opposite direction, where command bytes are wrapped into a frame.
 * Each table row becomes a queue that the reader drains one value per call, so what is left in it
 * shows where the reader stopped. A new reader and queue are made for each row, so nothing carries
 * over.
 */
#include "machine-link/link/reply_frame.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using Fault = ReplyFrameReader::Fault;
constexpr int kFails = -1;  // a read that fails (time-out, error character, line error)

struct Case {
  const char* name;
  std::vector<int> wire;
  uint8_t mask;
  // 0 leaves the reader its own limit, which the rows put at 256 characters. A given n lets n - 1
  // through: with 4, "0215" stops at "021", and the refused '5' counts in want_wire (5) but not in
  // the text.
  size_t max_length;
  Fault want;
  std::string want_text;
  size_t want_wire;  // bytes kept from STX on
  size_t want_left;  // bytes not read
};

// The check byte is the XOR of the text and ETX, without STX: "0215" gives 0x06, and 0x06 ^ 0x03
// is 0x05. A nonzero check_adjust flips bits in it to make it wrong.
std::vector<int> Frame(std::string text, int check_adjust = 0) {
  std::vector<int> wire = {0x02};
  int check = 0;
  for (char c : text) {
    wire.push_back(static_cast<uint8_t>(c));
    check ^= static_cast<uint8_t>(c);
  }
  wire.push_back(0x03);
  wire.push_back((check ^ 0x03) ^ check_adjust);
  return wire;
}

TEST(ReplyFrameReaderTest, ReadsStxTextCheckByteAndLengthInTurn) {
  // The low four bits of the first two characters form the length: 0x3F and 0x3E give 0xFE, 254.
  const std::string n254 = "?>" + std::string(254, '1');
  const std::string n255 = "?>" + std::string(255, '1');  // 257 characters
  std::vector<int> trailing = Frame("0215");
  trailing.push_back(0x06);
  const Case cases[] = {
      {"good frame", Frame("0215"), '0', 0, Fault::kNone, "0215", 7, 0},
      {"the worked example's bytes", {0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05}, '0', 0,
       Fault::kNone, "0215", 7, 0},
      {"reads no further than the check byte", trailing, '0', 0, Fault::kNone, "0215", 7, 1},
      {"nothing came", {kFails}, '0', 0, Fault::kNoByte, "", 0, 0},
      {"ACK instead of STX", {0x06, 0x02}, '0', 0, Fault::kNotStx, "", 0, 1},
      {"silence inside the text", {0x02, 0x30, kFails}, '0', 0, Fault::kNoByte, "0", 2, 0},
      {"no check byte", {0x02, 0x30, 0x30, 0x03, kFails}, '0', 0, Fault::kNoByte, "00", 4, 0},
      {"bad check byte", Frame("0215", 1), '0', 0, Fault::kCheckByte, "0215", 7, 0},
      {"length field says 3", Frame("0315"), '0', 0, Fault::kLength, "0315", 7, 0},
      {"no length field", Frame("0"), '0', 0, Fault::kLength, "0", 4, 0},
      {"length field taken as 8 bits", Frame(n254), '0', 0, Fault::kNone, n254, 259, 0},
      {"0x41 fails mask '0'", {0x02, 0x30, 0x41, 0x03}, '0', 0, Fault::kMask, "0", 3, 1},
      {"0x3F fails mask 0x40", {0x02, 0x40, 0x3F, 0x03}, 0x40, 0, Fault::kMask, "@", 3, 1},
      {"mask 0x40 takes bit 6 on", Frame("@A@"), 0x40, 0, Fault::kNone, "@A@", 6, 0},
      {"257 characters are one too many", Frame(n255), '0', 0, Fault::kTooLong,
       n255.substr(0, 256), 258, 2},
      {"a given maximum is never reached", Frame("0215"), '0', 4, Fault::kTooLong, "021", 5, 2},
      {"up to one below it", Frame("0215"), '0', 5, Fault::kNone, "0215", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<int> line(c.wire.begin(), c.wire.end());
    ReplyFrameReader reader(
        [&line] {
          // A reader that asks for too much gets a failed read, since front() on an empty deque is
          // undefined.
          if (line.empty()) return kFails;
          const int byte = line.front();
          line.pop_front();
          return byte;
        },
        c.mask, c.max_length);
    EXPECT_EQ(reader.Read(), c.want);
    EXPECT_EQ(reader.Text(), c.want_text);
    EXPECT_EQ(reader.Wire().size(), c.want_wire);
    EXPECT_EQ(line.size(), c.want_left);
  }
}

TEST(ReplyFrameReaderTest, FrameOfAddsStxEtxAndTheCheckByte) {
  const uint8_t s_command[] = {0x11, 0x53, 0x30, 0x30};
  EXPECT_EQ(FrameOf(s_command, sizeof s_command),
            (std::vector<uint8_t>{0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41}));
  const uint8_t digits[] = {0x31, 0x35, 0x30};
  EXPECT_EQ(FrameOf(digits, sizeof digits), (std::vector<uint8_t>{0x02, 0x31, 0x35, 0x30, 0x03, 0x37}));
  // Without data the check byte is ETX itself.
  EXPECT_EQ(FrameOf(nullptr, 0), (std::vector<uint8_t>{0x02, 0x03, 0x03}));
}

}  // namespace
