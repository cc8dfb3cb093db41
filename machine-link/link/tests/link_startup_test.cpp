/*
 * Tests how LinkStartUp finds the baud rate at which the machine answers. The opener installed by
 * Start runs at every open and scripts a fresh FakeDevice according to the rate Serial has at that
 * moment, so changing the rate changes what the link hears. Run is then judged by its outcome, the
 * list of rates reopened, and the bytes written to the last device.
 */
#include "machine-link/link/link_startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine-link/link/tests/fake_device.h"

namespace {

// A machine that answers ENQ with ACK only at one rate, after some silent attempts there.
struct Case {
  const char* name;
  uint32_t configured;
  uint32_t answer_rate;  // 0: never answers
  int silent_attempts;   // at the answering rate, before it answers
  bool auto_nego;
  uint32_t want_rate;                 // 0: none found
  std::vector<uint32_t> want_reopens;  // the rates the port was opened at again, in order
  size_t want_attempts_at_last_rate;
};

class LinkStartUpTest : public ::testing::Test {
 protected:
  void Start(const Case& c) {
    answer_rate_ = c.answer_rate;
    silent_attempts_ = c.silent_attempts;
    serial_.SetDeviceOpener([this](const std::string&, int*) {
      auto device = std::make_unique<FakeDevice>(clock_);
      if (serial_.BaudRate() == answer_rate_) {
        // Each silence uses up one attempt, so two of them make the third attempt the one that
        // succeeds.
        for (int i = 0; i < silent_attempts_; ++i) device->Arrive({FakeDevice::kSilence});
        device->Arrive({0x06});
      }
      device->fail_writes_ = fail_writes_;
      reopens_.push_back(serial_.BaudRate());
      device_ = device.get();
      return device;
    });
    serial_.SetPortName("COM1");
    serial_.SetBaudRate(c.configured);
    ASSERT_TRUE(serial_.Open());
    // The first open belongs to the setup; clearing leaves just the reopens made by Run.
    reopens_.clear();
  }

  platform::ManualClock clock_;
  Serial serial_{clock_};
  CCOMMTRACELOG trace_;
  LineLink link_{serial_, trace_, clock_};
  LinkStartUp startup_{link_, clock_};
  // A plain pointer to the device handed to Serial, replaced at every open, so it shows the newest
  // device and must not be used once that device is gone.
  FakeDevice* device_ = nullptr;
  uint32_t answer_rate_ = 0;
  int silent_attempts_ = 0;
  bool fail_writes_ = false;
  std::vector<uint32_t> reopens_;
};

TEST_F(LinkStartUpTest, TriesTheConfiguredRateFirstThenTheOthersAndReturnsTheOneThatAnswers) {
  // The search takes the configured rate, then 9600, 4800 and 2400 without the one already tried.
  // From 4800 with 2400 answering, the reopens are 9600 and 2400. If none answers, the port is
  // opened once more at the configured rate, and no attempt is made there.
  const Case cases[] = {
      {"the configured rate answers", 9600, 9600, 0, true, 9600, {}, 1},
      {"only 4800 answers", 9600, 4800, 0, true, 4800, {4800}, 1},
      {"2400 configured, 9600 answers", 2400, 9600, 0, true, 9600, {9600}, 1},
      {"4800 configured, 2400 answers", 4800, 2400, 0, true, 2400, {9600, 2400}, 1},
      {"nobody answers: back at the configured rate", 9600, 0, 0, true, 0, {4800, 2400, 9600}, 0},
      {"without AutoNego the configured rate again and again", 4800, 4800, 2, false, 4800, {}, 3},
      {"without AutoNego another rate is never tried", 4800, 9600, 0, false, 0, {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c);
    int asked = 0;
    // The callback asks for a stop on its fifth call. Without AutoNego and without an answer this
    // allows exactly four attempts, the number the last case expects.
    const LinkStartUp::Outcome found = startup_.Run(c.auto_nego, [&] { return ++asked > 4; });
    EXPECT_EQ(found.rate.value_or(0), c.want_rate);
    EXPECT_EQ(found.write_failure, 0);
    EXPECT_EQ(reopens_, c.want_reopens);
    EXPECT_EQ(serial_.BaudRate(), c.want_rate != 0 ? c.want_rate : c.configured);
    EXPECT_TRUE(serial_.IsOpen());
    // Each attempt is EOT, EOT, ENQ in one write, read with a 300 ms time-out.
    const std::vector<uint8_t> attempt = {0x04, 0x04, 0x05};
    std::vector<uint8_t> want_written;
    for (size_t i = 0; i < c.want_attempts_at_last_rate; ++i) {
      want_written.insert(want_written.end(), attempt.begin(), attempt.end());
    }
    EXPECT_EQ(device_->written_, want_written);
    serial_.Close();
  }
}

TEST_F(LinkStartUpTest, AFailedWriteEndsTheSearchAtTheConfiguredRate) {
  // Has to be set before Start, because the opener copies it into the device while opening.
  fail_writes_ = true;
  Start({"", 4800, 9600, 0, true, 0, {}, 0});
  const LinkStartUp::Outcome found = startup_.Run(true, [] { return false; });
  EXPECT_FALSE(found.rate);
  EXPECT_EQ(found.write_failure, 205);
  // The failed write ends the search at the first rate, so no other rate is opened even though
  // 9600 would answer.
  EXPECT_TRUE(reopens_.empty());
  EXPECT_EQ(serial_.BaudRate(), 4800u);
}

}  // namespace
