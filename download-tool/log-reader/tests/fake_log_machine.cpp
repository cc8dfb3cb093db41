#include "tests/fake_log_machine.h"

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
  int baud_ = 9600;
  int bits_ = 7;
};

int Nibble(char c) { return c & 0x0F; }

}  // namespace

std::unique_ptr<LogPort> FakeLogMachine::MakePort() { return std::make_unique<FakePort>(*this); }

std::vector<uint8_t> FakeLogMachine::Header(uint8_t kind) const {
  const size_t size = logs.at(kind).size();
  const auto extra = extra_bytes.find(kind);
  const size_t blocks = (size + (extra != extra_bytes.end() ? extra->second : 0) + 63) / 64;
  std::vector<uint8_t> h(25, 0);
  h[0] = kind;
  h[3] = static_cast<uint8_t>(blocks >> 8);
  h[4] = static_cast<uint8_t>(blocks);
  h[5] = 0;  // little-endian sizes
  h[7] = 20;  // the 16-bit size: the header bytes stored ahead of the data
  for (int i = 0; i < 4; ++i) h[21 + i] = static_cast<uint8_t>(size >> (8 * i));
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
  std::vector<uint8_t> frame{0x10, 0x02, static_cast<uint8_t>(0x30 + ((n >> 4) & 15)), static_cast<uint8_t>(0x30 + (n & 15))};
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
  if (answer) {
    if (auto scripted = answer(text)) return *scripted;
  }
  if (text == "|0201") return in_reading_mode = true, std::vector<uint8_t>{0x06};
  if (text == "|0200") return in_reading_mode = false, std::vector<uint8_t>{0x06};
  if (text.size() != 9 || text.substr(0, 3) != "=06") return {0x15};
  if (!in_reading_mode) return {0x07};
  const uint8_t kind = static_cast<uint8_t>(Nibble(text[3]) << 4 | Nibble(text[4]));
  const int block = Nibble(text[5]) << 12 | Nibble(text[6]) << 8 | Nibble(text[7]) << 4 | Nibble(text[8]);
  if (logs.count(kind) == 0) return {0x07};
  if (block == 0) return Frame(Header(kind), slow);
  std::vector<uint8_t> all = logs.at(kind);
  all.resize(all.size() + (extra_bytes.count(kind) ? extra_bytes.at(kind) : 0), 0xEE);
  std::vector<uint8_t> data{kind, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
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
    received.push_back("noise");
    return;
  }
  if (count == 1 && bytes[0] == 0x04) {
    received.push_back("EOT");
    return;
  }
  if (count < 5 || bytes[0] != 0x02 || bytes[1] != 0x11) return;
  const std::string text(bytes + 2, bytes + count - 2);
  received.push_back(text);
  const std::vector<uint8_t> reply = Answer(text, !in_reading_mode);
  pending_.insert(pending_.end(), reply.begin(), reply.end());
}

int FakeLogMachine::OnReceive(uint8_t* buffer, int count) {
  std::lock_guard<std::mutex> lock(mu_);
  const int n = std::min(count, static_cast<int>(pending_.size()));
  std::copy(pending_.begin(), pending_.begin() + n, buffer);
  pending_.erase(pending_.begin(), pending_.begin() + n);
  return n;
}

}  // namespace vosik::logread::testing
