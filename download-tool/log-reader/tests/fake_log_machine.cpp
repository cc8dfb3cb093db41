/*
 * Plays the machine's end of the line for the tests. OnSend takes one EOT or whole command frame,
 * compares the line's speed with the machine's mode, and queues the reply in pending_, from which
 * OnReceive hands it out. FakePort calls the two directly; PtyLogMachine moves the same bytes over
 * a pseudo-terminal, where FeedStream first cuts them into frames. OnSend, OnReceive and Received
 * share mu_, but the public settings such as logs are read from the calling side's thread, so a
 * test fills them before traffic starts.
 */
#include "download-tool/log-reader/tests/fake_log_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace vosik::logread::testing {
namespace {

class FakePort final : public LogPort {
 public:
  explicit FakePort(FakeLogMachine& machine) : machine_(machine) {}
  bool Reconnect(int baud_rate, int data_bits) override {
    baud_ = baud_rate;
    bits_ = data_bits;
    return true;
  }
  void Disconnect() override {}
  int Send(const uint8_t* bytes, int count) override {
    machine_.OnSend(bytes, count, baud_, bits_);
    return count;
  }
  int Receive(uint8_t* buffer, int count) override { return machine_.OnReceive(buffer, count); }

 private:
  FakeLogMachine& machine_;
  // Until the first Reconnect the port talks at the machine's default slow speed; a test that
  // changes slow_baud is heard only after a Reconnect to that rate.
  int baud_ = 9600;
  int bits_ = 7;
};

// The low four bits undo the 0x30 offset of a nibble character: '8' gives 8, ':' (0x3A) gives 10
// and '?' (0x3F) gives 15.
int Nibble(char c) { return c & 0x0F; }

}  // namespace

std::unique_ptr<LogPort> FakeLogMachine::MakePort() { return std::make_unique<FakePort>(*this); }

std::vector<uint8_t> FakeLogMachine::Header(uint8_t kind) const {
  // The kind must be in logs, as at() throws otherwise.
  const size_t size = logs.at(kind).size();
  const auto extra = extra_bytes.find(kind);
  // Rounds up to whole blocks and counts the extra bytes: 60 bytes with 100 extra make (160 + 63)
  // / 64 = 3 blocks, while the size further down still announces 60. Missing bytes do the reverse:
  // they raise the size but not the block count.
  const size_t blocks = (size + (extra != extra_bytes.end() ? extra->second : 0) + 63) / 64;
  std::vector<uint8_t> h(25, 0);
  h[0] = kind;
  // The block count goes high byte first, unlike the two sizes, which go low byte first.
  h[3] = static_cast<uint8_t>(blocks >> 8);
  h[4] = static_cast<uint8_t>(blocks);
  h[5] = 0;  // little-endian sizes
  const auto given16 = size16.find(kind);
  const uint16_t sixteen = given16 != size16.end() ? given16->second : 20;  // the header bytes stored
  h[7] = static_cast<uint8_t>(sixteen);
  h[8] = static_cast<uint8_t>(sixteen >> 8);
  const auto missing = missing_bytes.find(kind);
  const size_t announced = size + (missing != missing_bytes.end() ? missing->second : 0);
  for (int i = 0; i < 4; ++i) h[21 + i] = static_cast<uint8_t>(announced >> (8 * i));
  return h;
}

std::vector<uint8_t> FakeLogMachine::Frame(const std::vector<uint8_t>& data, bool slow) const {
  std::vector<uint8_t> characters;
  for (uint8_t b : data) {
    if (slow) {
      characters.push_back(static_cast<uint8_t>(0x30 + (b >> 4)));
      characters.push_back(static_cast<uint8_t>(0x30 + (b & 15)));
    } else {
      characters.push_back(b);
    }
  }
  const size_t n = characters.size();
  // The length counts characters, not data bytes, and goes out as two nibble characters: 67 raw
  // bytes are 0x43, sent as 0x34 0x33.
  std::vector<uint8_t> frame{0x10, 0x02, static_cast<uint8_t>(0x30 + ((n >> 4) & 15)), static_cast<uint8_t>(0x30 + (n & 15))};
  // The check covers the length characters, the data and the ETX, but not the leading DLE STX.
  uint8_t check = frame[2] ^ frame[3];
  for (uint8_t c : characters) {
    frame.push_back(c);
    check ^= c;
  }
  frame.push_back(0x03);
  frame.push_back(check ^ 0x03);
  return frame;
}

std::vector<uint8_t> FakeLogMachine::Answer(const std::string& text, bool slow) {
  // A scripted reply returns before the mode commands are handled, so scripting "\|0201" leaves
  // in_reading_mode as it was. The function runs with mu_ held and must not call Received, OnSend
  // or OnReceive.
  if (answer) {
    if (auto scripted = answer(text)) return *scripted;
  }
  // The mode changes together with the ACK, so the very next frame must already arrive at the
  // other speed.
  if (text == "|0201") return in_reading_mode = true, std::vector<uint8_t>{0x06};
  if (text == "|0200") return in_reading_mode = false, std::vector<uint8_t>{0x06};
  if (text.size() != 9 || text.substr(0, 3) != "=06") return {0x15};
  if (!in_reading_mode) return {0x07};
  const uint8_t kind = static_cast<uint8_t>(Nibble(text[3]) << 4 | Nibble(text[4]));
  // "=06810:1?" asks for kind 0x81 and block 0x0A1F.
  const int block = Nibble(text[5]) << 12 | Nibble(text[6]) << 8 | Nibble(text[7]) << 4 | Nibble(text[8]);
  if (logs.count(kind) == 0) return {0x07};
  if (block == 0) return Frame(Header(kind), slow);
  std::vector<uint8_t> all = logs.at(kind);
  all.resize(all.size() + (extra_bytes.count(kind) ? extra_bytes.at(kind) : 0), 0xEE);
  std::vector<uint8_t> data{kind, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  // Data blocks count from 1 because block 0 is the header. Block 3 of a 150-byte log starts at
  // 128 and brings the last 22 bytes; a block past the end brings only the three echoed bytes.
  const size_t from = static_cast<size_t>(block - 1) * 64;
  for (size_t i = from; i < all.size() && i < from + 64; ++i) data.push_back(all[i]);
  return Frame(data, slow);
}

void FakeLogMachine::OnSend(const uint8_t* bytes, int count, int baud, int data_bits) {
  std::lock_guard<std::mutex> lock(mu_);
  // A line at another speed than the machine's reaches it as noise: no answer.
  const bool line_fast = baud == 115200 && data_bits == 8;
  const bool line_slow = baud == slow_baud && data_bits == 7;
  if (!(in_reading_mode ? line_fast : line_slow)) {
    received_.push_back("noise");
    return;
  }
  if (count == 1 && bytes[0] == 0x04) {
    received_.push_back("EOT");
    return;
  }
  // Anything that is not STX DC1 with room for ETX and check byte is dropped without a reply or a
  // record.
  if (count < 5 || bytes[0] != 0x02 || bytes[1] != 0x11) return;
  const std::string text(bytes + 2, bytes + count - 2);
  received_.push_back(text);
  // The speed is taken from the mode before Answer runs, since Answer may change it.
  const std::vector<uint8_t> reply = Answer(text, !in_reading_mode);
  pending_.insert(pending_.end(), reply.begin(), reply.end());
}

std::vector<std::string> FakeLogMachine::Received() {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void FakeLogMachine::FeedStream(const uint8_t* bytes, int count, int baud, int data_bits) {
  // stream_ keeps an unfinished frame for the next call. It is used outside mu_, so one thread
  // alone may feed the machine.
  stream_.insert(stream_.end(), bytes, bytes + count);
  for (;;) {
    while (!stream_.empty() && stream_[0] != 0x02 && stream_[0] != 0x04) stream_.erase(stream_.begin());
    if (stream_.empty()) return;
    if (stream_[0] == 0x04) {
      OnSend(stream_.data(), 1, baud, data_bits);
      stream_.erase(stream_.begin());
      continue;
    }
    const auto etx = std::find(stream_.begin() + 1, stream_.end(), uint8_t{0x03});
    // The check byte follows the ETX, so a frame is whole only when one more byte has come after
    // it.
    if (etx == stream_.end() || etx + 1 == stream_.end()) return;  // the rest has not come yet
    const auto end = etx + 2;
    // Copied out first, because the erase invalidates the iterators into stream_.
    const std::vector<uint8_t> frame(stream_.begin(), end);
    stream_.erase(stream_.begin(), end);
    OnSend(frame.data(), static_cast<int>(frame.size()), baud, data_bits);
  }
}

int FakeLogMachine::OnReceive(uint8_t* buffer, int count) {
  std::lock_guard<std::mutex> lock(mu_);
  const int n = std::min(count, static_cast<int>(pending_.size()));
  std::copy(pending_.begin(), pending_.begin() + n, buffer);
  pending_.erase(pending_.begin(), pending_.begin() + n);
  return n;
}

PtyLogMachine::PtyLogMachine(FakeLogMachine& machine) : machine_(machine) {}

PtyLogMachine::~PtyLogMachine() {
  stop_ = true;
  // Serve uses both descriptors, so they are closed only after the thread has ended.
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool PtyLogMachine::Start() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On failure, descriptors already opened stay in their members for the destructor to close.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
  slave_path_ = ::ptsname(master_);
  slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return false;
  // Raw mode keeps the terminal from echoing replies and from treating bytes such as 0x03 and 0x04
  // as control keys.
  termios raw{};
  ::tcgetattr(slave_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave_, TCSANOW, &raw);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// The machine hears the line at the rate the tool set; a pty cannot show the data bits, so the
// rate alone tells the two modes apart (the slow rate always has 7, the fast one 8).
void PtyLogMachine::Serve() {
  while (!stop_) {
    pollfd p{master_, POLLIN, 0};
    // The 20 ms limit lets the loop notice stop_ on a quiet line.
    if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
      uint8_t buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        termios line{};
        ::tcgetattr(slave_, &line);
        // Every rate other than 115200 passes as the slow one, so a wrong slow rate does not show
        // up as noise here.
        const int baud = ::cfgetospeed(&line) == B115200 ? 115200 : machine_.slow_baud;
        machine_.FeedStream(buffer, static_cast<int>(n), baud, baud == 115200 ? 8 : 7);
      }
    }
    uint8_t out[256];
    const int n = machine_.OnReceive(out, sizeof out);
    if (n > 0 && ::write(master_, out, static_cast<size_t>(n)) < 0) return;
  }
}

}  // namespace vosik::logread::testing
