#pragma once
// A test fixture for the engine: every test starts from the program-start state, with its own
// temporary folder as the log folder and, when asked, a test clock as the tool's clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock/clock.h"

namespace vosik::testing {

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts the tool on the manual clock (time stands still but for waits).
  void UseManualClock();

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes a file in the test's folder and returns its path.
  std::string WriteFile(const std::string& name, const std::string& content) const;
  std::string ReadFile(const std::string& name) const;

  std::string dir_;
  platform::ManualClock clock_{platform::LocalTime{2020, 6, 14, 13, 45, 10, 7, 0}};
};

// "02 11 4B" -> bytes.
std::vector<uint8_t> HexBytes(const std::string& spaced_hex);

// Runs `read` while a writer offers `content` on the FIFO at `path`, so that a reader that
// waits for a writer gets one and ends; gives what `read` returned.
bool ReadWithFifoWriter(const std::string& path, const std::string& content, const std::function<bool()>& read);

}  // namespace vosik::testing
