#pragma once
// A cash machine on a test clock, with the host's side of an exchange written out plainly:
// the command frame is built here byte by byte and the reply frame taken apart here, so the
// tests do not lean on the simulator's own helpers for what they check.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/machine-simulator/cash_machine.h"

namespace sim::testing {

// STX DC1 letter, two length characters '0' + nibble, the data, ETX, XOR check.
inline Bytes CommandFrame(char letter, const std::string& data) {
  Bytes text = {0x11, static_cast<uint8_t>(letter), static_cast<uint8_t>(0x30 + (data.size() >> 4)),
                static_cast<uint8_t>(0x30 + (data.size() & 0x0F))};
  for (char c : data) text.push_back(static_cast<uint8_t>(c));
  uint8_t check = 0x03;
  for (uint8_t b : text) check ^= b;
  Bytes frame = {0x02};
  for (uint8_t b : text) frame.push_back(b);
  frame.push_back(0x03);
  frame.push_back(check);
  return frame;
}

inline Bytes Flatten(const Output& out) {
  Bytes all;
  for (const Chunk& c : out) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
  return all;
}

// The data characters of a DLE-introduced reply frame, after checking its framing, length
// characters (base 0x30, or 0x40 for the packed replies) and check byte.
inline ::testing::AssertionResult ReplyData(const Bytes& reply, std::string* data,
                                            uint8_t base = 0x30) {
  if (reply.size() < 6 || reply[0] != 0x10 || reply[1] != 0x02) {
    return ::testing::AssertionFailure() << "not DLE STX: " << reply.size() << " bytes";
  }
  const size_t n = reply.size() - 6;
  if (reply[2] != base + (n >> 4) || reply[3] != base + (n & 0x0F)) {
    return ::testing::AssertionFailure() << "length characters for " << n;
  }
  uint8_t check = 0x03;
  for (size_t i = 2; i < reply.size() - 2; ++i) check ^= reply[i];
  if (reply[reply.size() - 2] != 0x03 || reply.back() != check) {
    return ::testing::AssertionFailure() << "ETX or check byte";
  }
  data->assign(reply.begin() + 4, reply.end() - 2);
  return ::testing::AssertionSuccess();
}

class CashMachineTest : public ::testing::Test {
 protected:
  void Use(int model) {
    cash_.reset();
    cash_ = std::make_unique<CashMachine>(machine_, MachineSettings::ForModel(model));
  }
  CashMachine& cash() {
    if (!cash_) Use(0);
    return *cash_;
  }
  Bytes Send(char letter, const std::string& data = {}) {
    cash();
    return Flatten(machine_.Receive(CommandFrame(letter, data)));
  }
  // The data of a read's reply; fails the test when it is not a good data frame.
  std::string Read(char letter, const std::string& data = {}, uint8_t base = 0x30) {
    std::string out;
    EXPECT_TRUE(ReplyData(Send(letter, data), &out, base)) << letter << " " << data;
    return out;
  }
  uint8_t Poll() {
    cash();
    const Bytes b = Flatten(machine_.Receive({0x05}));
    return b.size() == 1 ? b[0] : 0xFF;
  }
  Bytes Polls(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(Poll());
    return out;
  }

  platform::ManualClock clock_;
  Machine machine_{clock_};
  std::unique_ptr<CashMachine> cash_;
};

}  // namespace sim::testing
