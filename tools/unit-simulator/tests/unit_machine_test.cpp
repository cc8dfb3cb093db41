// The units take on the program that an update wrote: once the boot loader is left, the version
// read reports the version text the new program holds and its check code as the sum.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/unit-simulator/unit_machine.h"

namespace unitsim {
namespace {

const Line kNormalLine{9600, 7, 'E', 1};
const Line kBootLine{38400, 8, 'E', 1};

Bytes Send(UnitMachine& unit, const Bytes& bytes, const Line& line) {
  Bytes answer;
  for (const Chunk& chunk : unit.Receive(bytes.data(), bytes.size(), line)) {
    answer.insert(answer.end(), chunk.bytes.begin(), chunk.bytes.end());
  }
  return answer;
}

// A unit command: STX, DC1, the letter, two length characters, the data, ETX and the XOR of
// DC1 to ETX.
Bytes UnitCommand(char letter, const std::string& data) {
  Bytes frame = {0x02, 0x11, static_cast<uint8_t>(letter), static_cast<uint8_t>(0x30 + (data.size() >> 4)),
                 static_cast<uint8_t>(0x30 + (data.size() & 0x0F))};
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(0x03);
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  return frame;
}

// 'W': the block number, 128 bytes and their 16-bit sum with the number's bytes.
Bytes WriteBlock(uint16_t number, const Bytes& block) {
  Bytes command = {'W', static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
  command.insert(command.end(), block.begin(), block.end());
  uint32_t sum = 0;
  for (size_t i = 1; i < command.size(); ++i) sum += command[i];
  command.push_back(static_cast<uint8_t>(sum >> 8));
  command.push_back(static_cast<uint8_t>(sum));
  return command;
}

// The coin main unit's version and sum as the main unit's version read reports them.
std::pair<std::string, std::string> CoinMainVersionAndSum(UnitMachine& unit) {
  const Bytes reply = Send(unit, UnitCommand('K', "00"), kNormalLine);
  // DLE, STX, two length characters, 144 data characters, ETX, check byte.
  EXPECT_EQ(reply.size(), 150u);
  if (reply.size() != 150u) return {};
  std::string packed;
  for (size_t i = 4; i + 1 < 148; i += 2) {
    packed += static_cast<char>(((reply[i] & 0x0F) << 4) | (reply[i + 1] & 0x0F));
  }
  return {packed.substr(24, 4), packed.substr(28, 4)};
}

struct UpdateCase {
  const char* name;
  uint32_t program_size;
  uint32_t version_address;  // in the configuration (0 with size 0: the usual place)
  int version_size;
  uint32_t text_at;          // where the image holds its version text
  std::string text;
  bool erase;                // false: the boot loader is left without a new program
  std::string want_version;
};

TEST(UnitMachine, ReportsTheVersionAndSumOfTheProgramAnUpdateWrote) {
  const UpdateCase cases[] = {
      {"configured place", 0x100, 0xF0, 4, 0xF0, "0101", true, "0101"},
      {"usual place of the coin main unit", 0x40080, 0, 0, 0x40004, "123", true, "0123"},
      {"place outside the program", 0x100, 0x1000, 4, 0xF0, "0101", true, "    "},
      {"text ended by a zero byte", 0x100, 0xF0, 4, 0xF0, std::string("12\0", 3), true, "0012"},
      {"boot loader left without an update", 0x100, 0xF0, 4, 0xF0, "0101", false, "0100"},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnitMachine unit;
    UnitConfig& config = unit.Config();
    config.target = 2;
    config.program_size = c.program_size;
    config.version_address = c.version_address;
    config.version_size = c.version_size;
    config.versions[2] = "0100";
    ASSERT_EQ(CoinMainVersionAndSum(unit), std::make_pair(std::string("0100"), std::string("1A2B")));

    ASSERT_EQ(Send(unit, UnitCommand('J', ""), kNormalLine), Bytes{0x06});
    uint32_t sum = 0;
    if (c.erase) {
      ASSERT_EQ(Send(unit, {'E'}, kBootLine), Bytes{0x06});
      // The block that holds the text, the rest of it 'Z'; the other blocks stay erased (0xFF).
      const uint32_t first = c.text_at / 128 * 128;
      Bytes block(128, 'Z');
      for (size_t i = 0; i < c.text.size(); ++i) block[c.text_at - first + i] = static_cast<uint8_t>(c.text[i]);
      ASSERT_EQ(Send(unit, WriteBlock(static_cast<uint16_t>(first / 128 + 1), block), kBootLine), Bytes{0x06});
      for (uint32_t i = 0; i < c.program_size; ++i) sum += i >= first && i < first + 128 ? block[i - first] : 0xFF;
    }
    ASSERT_EQ(Send(unit, {'O'}, kBootLine), Bytes{0x06});

    char want_sum[8];
    std::snprintf(want_sum, sizeof want_sum, "%04X", sum & 0xFFFF);
    EXPECT_EQ(CoinMainVersionAndSum(unit),
              std::make_pair(c.want_version, c.erase ? std::string(want_sum) : std::string("1A2B")));
  }
}

}  // namespace
}  // namespace unitsim
