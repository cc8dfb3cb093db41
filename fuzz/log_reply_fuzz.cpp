// Whatever the machine may answer while its logs are read: the reply parser alone in both
// modes, then a whole collection (size pass and data pass) on the test clock, the line
// delivering the input's replies. Nothing may be stored past a buffer, and no read may keep
// more than the announced total.
//
// Input: the first byte chooses the log kinds; then replies, each a length byte and that many
// bytes, the next one given to the reader each time it sends something; after them the line
// stays silent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "download-tool/log-reader/log_protocol.h"
#include "download-tool/log-reader/log_reader.h"
#include "platform/clock/clock.h"

namespace {

using vosik::logread::LogPort;

// The machine's side as the input scripts it. The reader's worker and the closing thread may
// both call the port: every field is under the lock.
class ScriptedPort final : public LogPort {
 public:
  ScriptedPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Reconnect(int, int) override { return true; }
  void Disconnect() override {}
  int Send(const uint8_t*, int count) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (at_ < size_) {
      const size_t n = data_[at_++];
      for (size_t i = 0; i < n && at_ < size_; ++i) line_.push_back(data_[at_++]);
    }
    return count;
  }
  int Receive(uint8_t* buffer, int count) override {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    while (n < count && !line_.empty()) {
      buffer[n++] = line_.front();
      line_.pop_front();
    }
    return n;
  }

 private:
  std::mutex mu_;
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  std::deque<uint8_t> line_;
};

void FeedParser(bool nibble_coded, const uint8_t* data, size_t size) {
  vosik::logread::ReplyParser parser(nibble_coded, 132);
  for (size_t i = 0; i < size; ++i) {
    if (parser.Feed(data[i])) break;
  }
  if (parser.Data().size() > 132) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FeedParser(true, data + 1, size - 1);
  FeedParser(false, data + 1, size - 1);
  static const uint8_t kKinds[] = {0x01, 0x81, 0x90, 0x05};
  std::vector<uint8_t> kinds;
  for (int bit = 0; bit < 4; ++bit) {
    if (data[0] & (1 << bit)) kinds.push_back(kKinds[bit]);
  }
  if (kinds.empty()) kinds.push_back(0x01);
  platform::ManualClock clock;
  auto context = vosik::logread::LogReadOpen(std::make_unique<ScriptedPort>(data + 1, size - 1), 9600, kinds, clock);
  if (!context) std::abort();
  vosik::logread::LogReadStart(*context, (data[0] & 0x10) == 0);
  uint32_t progress = 0, total = 0;
  // The worker alone moves the test clock, so that a run goes the same way every time.
  while (!vosik::logread::LogReadGetProgress(*context, &progress, &total)) std::this_thread::yield();
  int status = 0;
  std::vector<uint8_t> read;
  vosik::logread::LogReadClose(context, &status, &read);
  if (read.size() > total) std::abort();
  if ((status & 0xFF) == vosik::logread::kSuccess && read.size() != total) std::abort();
  return 0;
}
