/*
 * Drives the serial port class against fake devices on a manual clock, so that time-outs and
 * pauses can be measured exactly and without real waits. An injected opener or pipe connector
 * hands the port a new fake, and the fixture keeps a plain pointer to it for queuing input and
 * looking at what was written. Input is therefore queued only after the port has opened or
 * connected. The call-log tests add a temporary folder and read the log files back from it.
 */
#include "machine-link/link/serial.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine-link/link/tests/fake_device.h"
#include "platform/files/files.h"

namespace {

namespace fs = std::filesystem;

class SerialTest : public ::testing::Test {
 protected:
  SerialTest() {
    serial_.SetDeviceOpener([this](const std::string& path, int*) {
      opened_paths_.push_back(path);
      auto device = std::make_unique<FakeDevice>(clock_);
      // The pointer is taken before the return hands ownership to the port.
      device_ = device.get();
      return device;
    });
  }

  // Returns void because the ASSERT macros need it; a failed one leaves this helper, not the
  // calling test.
  void OpenPort(const std::string& name = "COM1") {
    serial_.SetPortName(name);
    ASSERT_TRUE(serial_.Open());
    ASSERT_TRUE(serial_.SetTimeOut(500));
  }

  // Declared before serial_, which is constructed with it, so the clock also outlives the port.
  platform::ManualClock clock_;
  Serial serial_{clock_};
  // Not owned: null until an open succeeds and replaced at each later one. Do not use it once the
  // port has let the device go.
  FakeDevice* device_ = nullptr;
  std::vector<std::string> opened_paths_;
};

// COM n opens /dev/ttyS(n - 1), so COM12 gives ttyS11 and COM9 gives ttyS8. The single-digit name
// stays as it was given.
TEST_F(SerialTest, OpensComNamesAboveNineUnderTheDevicePrefix) {
  OpenPort("COM12");
  EXPECT_EQ(serial_.PortName(), "\\\\.\\COM12");
  serial_.Close();
  OpenPort("COM9");
  EXPECT_EQ(serial_.PortName(), "COM9");
  EXPECT_EQ(opened_paths_, (std::vector<std::string>{"/dev/ttyS11", "/dev/ttyS8"}));
  // No test code chose these line settings; they are what the port applies by itself.
  EXPECT_EQ(device_->requested_, (platform::LineSettings{9600, 7, platform::Parity::kEven, 1}));
}

TEST_F(SerialTest, FailedOpenSetsTheOpenWordAndAFailedConfigureClosesAgain) {
  serial_.SetDeviceOpener([](const std::string&, int* error) {
    *error = ENOENT;
    return std::unique_ptr<platform::SerialDevice>();
  });
  serial_.SetPortName("COM3");
  EXPECT_FALSE(serial_.Open());
  EXPECT_EQ(serial_.ErrorWord(), kSerialErrorOpen);

  serial_.SetDeviceOpener([this](const std::string&, int*) {
    auto device = std::make_unique<FakeDevice>(clock_);
    // The opener succeeds this time, so the failure comes only after a device exists. The port
    // must then not count as open.
    device->fail_configure_ = true;
    return device;
  });
  EXPECT_FALSE(serial_.Open());
  EXPECT_FALSE(serial_.IsOpen());
}

// A row that succeeds is checked for its text, a row that fails for its error word; the other
// field is not looked at.
struct FrameCase {
  const char* name;
  std::vector<int> wire;  // FakeDevice::kSilence for a read that times out
  uint8_t mask;
  bool ok;
  uint32_t word;
  std::string text;
};

TEST_F(SerialTest, ReadFrameChecksStartMaskCheckByteAndLength) {
  // Each row starts with the time-out bit set. Where kSerialErrorLength, kSerialErrorCheck or
  // kSerialErrorChar is expected alone, the fault has replaced the word; where two bits are
  // expected, framing was added to what stood there, and the good bytes read before it did not
  // clear it.
  const std::vector<FrameCase> cases = {
      {"good frame", {0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x05}, '0', true, 0, "0215"},
      {"length field says 3", {0x02, 0x30, 0x33, 0x31, 0x35, 0x03, 0x04}, '0', false,
       kSerialErrorLength, ""},
      {"bad check byte", {0x02, 0x30, 0x32, 0x31, 0x35, 0x03, 0x06}, '0', false,
       kSerialErrorCheck, ""},
      {"ACK instead of STX", {0x06}, '0', false, kSerialErrorTimeout | kSerialErrorFraming, ""},
      {"nothing before STX", {FakeDevice::kSilence}, '0', false, kSerialErrorTimeout, ""},
      {"0x41 fails mask '0'", {0x02, 0x30, 0x41, 0x03, 0x71}, '0', false,
       kSerialErrorTimeout | kSerialErrorFraming, ""},
      {"0x3F fails mask 0x40", {0x02, 0x40, 0x3F, 0x03, 0x7C}, 0x40, false,
       kSerialErrorTimeout | kSerialErrorFraming, ""},
      {"no check byte", {0x02, 0x30, 0x30, 0x03, FakeDevice::kSilence}, '0', false,
       kSerialErrorTimeout, ""},
      {"error character inside", {0x02, 0x30, 0xFE}, '0', false, kSerialErrorChar, ""},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPort();
    // Start from the time-out word so that an OR-ed framing word is visible.
    ASSERT_EQ(serial_.ReadByte(), -1);
    // Queued only now, because the ReadByte above would otherwise take the first byte and not time
    // out.
    for (int b : c.wire) device_->incoming_.push_back(b);
    uint8_t buffer[kMaxFrameText + 1] = {};
    EXPECT_EQ(serial_.ReadFrame(buffer, 0, c.mask), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), c.text);
    } else {
      EXPECT_EQ(serial_.ErrorWord(), c.word);
    }
    // The next row opens a new fake, so bytes that a failed frame left unread, such as 0x03 and
    // 0x71 after the refused 0x41, cannot reach it.
    serial_.Close();
  }
}

TEST_F(SerialTest, ReadFrameTakesAtMost256CharactersAndKeepsTheTerminator) {
  OpenPort();
  // 254 data characters: the length field 254 is "?>".
  std::vector<uint8_t> text = {0x3F, 0x3E};
  text.insert(text.end(), 254, 0x31);
  uint8_t check = 0;
  for (uint8_t b : text) check ^= b;
  std::vector<uint8_t> wire = {0x02};
  wire.insert(wire.end(), text.begin(), text.end());
  wire.push_back(0x03);
  wire.push_back(check ^ 0x03);
  device_->Arrive(wire);
  uint8_t buffer[kMaxFrameText + 1];
  // Filled with a nonzero value so that the zero found at index 256 must come from ReadFrame.
  std::fill(std::begin(buffer), std::end(buffer), 0xAA);
  ASSERT_TRUE(serial_.ReadFrame(buffer, 0, '0'));
  EXPECT_EQ(buffer[256], 0) << "a 256-character reply is still terminated";
  // STX, 256 characters, ETX and the check byte make 259.
  EXPECT_EQ(serial_.FrameCopyLength(), 259u);

  // There is no ETX here: the 257th character alone must end the read.
  std::vector<uint8_t> too_long = {0x02};
  too_long.insert(too_long.end(), 257, 0x30);
  device_->Arrive(too_long);
  EXPECT_FALSE(serial_.ReadFrame(buffer, 0, '0'));
  // Only the framing bit is compared, since framing is OR-ed into whatever the word held before.
  EXPECT_EQ(serial_.ErrorWord() & kSerialErrorFraming, kSerialErrorFraming);
}

TEST_F(SerialTest, WriteFrameSendsStxDataEtxAndCheckByteUpTo256Bytes) {
  OpenPort();
  const uint8_t s_command[] = {0x11, 0x53, 0x30, 0x30};
  ASSERT_TRUE(serial_.WriteFrame(s_command, sizeof(s_command)));
  EXPECT_EQ(device_->written_, (std::vector<uint8_t>{0x02, 0x11, 0x53, 0x30, 0x30, 0x03, 0x41}));

  device_->written_.clear();
  std::vector<uint8_t> data(256, 0x30);
  EXPECT_TRUE(serial_.WriteFrame(data.data(), 256));
  EXPECT_EQ(device_->written_.size(), 259u);
  device_->written_.clear();
  // One byte over the limit is refused before anything is sent, not cut short.
  data.push_back(0x30);
  EXPECT_FALSE(serial_.WriteFrame(data.data(), 257));
  EXPECT_TRUE(device_->written_.empty());
}

TEST_F(SerialTest, ReadByteReportsTimeOutErrorCharacterAndLineErrors) {
  OpenPort();
  // One entry for each of the next three reads: a good byte, the error character, and a silence
  // that lasts the whole time-out.
  device_->Arrive({0x06, 0xFE, FakeDevice::kSilence});
  EXPECT_EQ(serial_.ReadByte(), 0x06);
  EXPECT_EQ(serial_.ReadByte(), -1);
  EXPECT_EQ(serial_.ErrorWord(), kSerialErrorChar);
  const uint64_t before = clock_.MonotonicMs();
  EXPECT_EQ(serial_.ReadByte(), -1);
  EXPECT_EQ(serial_.ErrorWord(), kSerialErrorTimeout);
  EXPECT_EQ(clock_.MonotonicMs() - before, 500u) << "waits the whole read time-out";

  // The queue is empty again, but with a hang-up and a pending parity error the read must report
  // the line error and not a time-out.
  device_->hang_up_when_empty_ = true;
  device_->line_errors_ = platform::kLineErrorParity;
  EXPECT_EQ(serial_.ReadByte(), -1);
  EXPECT_EQ(serial_.ErrorWord(), kSerialErrorLine);
  EXPECT_GE(device_->purges_, 2) << "a line error purges the queues";
}

// Unlike SerialTest, opening makes no fake here: device_ stays null until a write connects, so a
// test must write before it uses the pointer.
class PipeSerialTest : public ::testing::Test {
 protected:
  PipeSerialTest() {
    serial_.SetPortName("PIPE");
    serial_.SetPipeConnector([this](int* error) -> std::unique_ptr<platform::ByteStream> {
      ++connects_;
      if (!server_present_) {
        *error = ENOENT;
        return nullptr;
      }
      auto device = std::make_unique<FakeDevice>(clock_);
      device_ = device.get();
      return device;
    });
  }
  platform::ManualClock clock_;
  Serial serial_{clock_};
  FakeDevice* device_ = nullptr;
  bool server_present_ = true;
  // Counts attempts, failed ones included, as it goes up before server_present_ is looked at.
  int connects_ = 0;
};

TEST_F(PipeSerialTest, OpenSelectsThePipeAndTheFirstWriteConnects) {
  ASSERT_TRUE(serial_.Open());
  EXPECT_FALSE(serial_.IsRealPort());
  // Open alone does not call the connector, so it succeeds even with no server there.
  EXPECT_EQ(connects_, 0);
  EXPECT_TRUE(serial_.WriteByte(0x05));
  EXPECT_TRUE(serial_.WriteByte(0x05));
  EXPECT_EQ(connects_, 1);
  EXPECT_EQ(device_->written_, (std::vector<uint8_t>{0x05, 0x05}));
}

TEST_F(PipeSerialTest, AnAbsentSimulatorFailsTheWriteAfterOneAttemptAndAPause) {
  server_present_ = false;
  ASSERT_TRUE(serial_.Open());
  const uint64_t before = clock_.MonotonicMs();
  EXPECT_FALSE(serial_.WriteByte(0x05));
  EXPECT_EQ(connects_, 1);
  // The pause runs on the manual clock, so exactly 10 ms must have passed.
  EXPECT_EQ(clock_.MonotonicMs() - before, 10u);
}

TEST_F(PipeSerialTest, AReadGivesUpAfterSixPollsWhateverTheTimeOut) {
  ASSERT_TRUE(serial_.Open());
  ASSERT_TRUE(serial_.SetTimeOut(1500));
  // Makes the connection; without it there would be no device to read from.
  ASSERT_TRUE(serial_.WriteByte(0x05));
  const uint64_t before = clock_.MonotonicMs();
  EXPECT_EQ(serial_.ReadByte(), -1);
  EXPECT_EQ(serial_.ErrorWord(), kSerialErrorTimeout);
  // Six polls of 10 ms each make 60 ms, far below the 1500 set above. The device itself is asked
  // with a time-out of 0, so the waiting is done between the polls.
  EXPECT_EQ(clock_.MonotonicMs() - before, 60u);
  EXPECT_EQ(device_->last_read_timeout_, 0u);
}

TEST_F(PipeSerialTest, AFailedWriteDropsThePipeSoTheNextWriteReconnects) {
  ASSERT_TRUE(serial_.Open());
  ASSERT_TRUE(serial_.WriteByte(0x05));
  // The flag belongs to the current fake. The failed write is not repeated on a new pipe; the
  // write after it connects to a new fake without the flag and succeeds.
  device_->fail_writes_ = true;
  EXPECT_FALSE(serial_.WriteByte(0x05));
  EXPECT_TRUE(serial_.WriteByte(0x05));
  EXPECT_EQ(connects_, 2);
}

class CallLogTest : public SerialTest {
 protected:
  CallLogTest() {
    // The process id and test name keep tests that run at the same time apart; remove_all clears
    // what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() /
           ("ostrel-calllog-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~CallLogTest() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    // A missing file gives a text that no expectation matches, so it cannot pass for an empty one.
    return platform::ReadWholeFile(path).value_or("<missing>");
  }
  fs::path dir_;
};

TEST_F(CallLogTest, WritesOneCrlfLinePerPlatformCallInTheFixedLayout) {
  clock_.SetLocalTime(platform::LocalTime{2024, 1, 31, 9, 5, 7, 42, 3});
  // Set before the port opens, so that the calls made while opening are logged too.
  serial_.SetCallLog(Path("serial.log"), 20, 1);
  OpenPort("COM2");
  device_->Arrive({0x06});
  ASSERT_EQ(serial_.ReadByte(), 0x06);
  const std::string log = Read(Path("serial.log"));
  EXPECT_NE(log.find("20240131,09:05:07.042,0x"), std::string::npos);
  // Call names are padded to twelve characters, the length of SetCommState, which keeps the
  // columns aligned.
  EXPECT_NE(log.find(",CreateFile  ,   0,0x00000000,COM2,GENERIC_READ | GENERIC_WRITE ,0,NULL,"
                     "OPEN_EXISTING,FILE_ATTRIBUTE_NORMAL,NULL\r\n"),
            std::string::npos);
  EXPECT_NE(log.find(",SetCommState,   0,0x00000000,DCBlength=28,BaudRate=9600,"),
            std::string::npos);
  EXPECT_NE(log.find(",SetupComm   ,   0,0x00000000,dwInQueue=1024,dwOutQueue=1024\r\n"),
            std::string::npos);
  EXPECT_NE(log.find(",SetTimeOut  ,   0,0x00000000,ReadTotalTimeoutConstant=500\r\n"),
            std::string::npos);
  EXPECT_NE(log.find(",ReadFile    ,   0,0x00000000,  1,06\r\n"), std::string::npos);
}

TEST_F(CallLogTest, RotatesThroughBakAndNumberedGenerations) {
  const std::string log = Path("serial.log");
  // This size is over the limit that the 1 below sets, so the log is rotated. Finding exactly 1100
  // bytes in serial.bak shows that it was moved before a new line was added.
  platform::AppendToFile(log, std::string(1100, 'x'));
  platform::AppendToFile(Path("serial.bak"), "bak");
  platform::AppendToFile(Path("serial.001"), "one");
  serial_.SetCallLog(log, 1, 3);
  OpenPort();
  EXPECT_EQ(Read(Path("serial.bak")).size(), 1100u);
  // Each older file moves up one place, bak to 001 and 001 to 002, so no generation is lost.
  EXPECT_EQ(Read(Path("serial.001")), "bak");
  EXPECT_EQ(Read(Path("serial.002")), "one");
  EXPECT_NE(Read(log).find("CreateFile"), std::string::npos);
}

TEST_F(CallLogTest, RotationNamesStayInTheLogsFolder) {
  struct Case {
    std::string log;
    std::string bak;
  };
  fs::create_directories(dir_ / "logs.d");
  const Case cases[] = {
      {Path("serial"), Path("serial.bak")},
      {Path("logs.d/serial"), Path("logs.d/serial.bak")},
      {Path("logs.d/serial.txt"), Path("logs.d/serial.bak")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    platform::AppendToFile(c.log, std::string(1100, 'x'));
    serial_.SetCallLog(c.log, 1, 1);
    OpenPort();
    serial_.Close();
    EXPECT_EQ(Read(c.bak).size(), 1100u);
  }
  // A dot in a folder name is not an extension: cutting "logs.d/serial" at its last dot would put
  // the backup here, outside the log's folder.
  EXPECT_FALSE(fs::exists(dir_ / "logs.bak"));
}

}  // namespace
