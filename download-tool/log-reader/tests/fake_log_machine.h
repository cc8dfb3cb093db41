#pragma once
// The machine's side of log reading for the reader's tests, written from the protocol's wire
// description: it answers the reading-mode commands and the data requests as soon as they are
// sent, at the speed of its mode (the configured rate with nibble characters outside the
// reading mode, 115200 bit/s with raw data inside it), and can be told to misbehave.

#include <cstdint>
#include <functional>
#include <map>
#include <atomic>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "download-tool/log-reader/log_reader.h"

namespace vosik::logread::testing {

class FakeLogMachine {
 public:
  // The machine's logs: kind -> data bytes (64 per block).
  std::map<uint8_t, std::vector<uint8_t>> logs;
  int slow_baud = 9600;
  bool in_reading_mode = false;
  // Overrides: the reply bytes to a command text (empty vector: silence), consulted first.
  std::function<std::optional<std::vector<uint8_t>>(const std::string& text)> answer;
  // Data the machine sends beyond what its header announced, per kind.
  std::map<uint8_t, size_t> extra_bytes;
  // Data its header announces but the machine never sends, per kind.
  std::map<uint8_t, size_t> missing_bytes;
  // The 16-bit size its header gives, per kind (20, the header bytes stored, when not set).
  std::map<uint8_t, uint16_t> size16;

  // What the machine received, command texts in order ("EOT" for EOT, "noise" for what came
  // at another speed than the machine's).
  std::vector<std::string> Received();

  // A port on this machine. The machine must outlive it.
  std::unique_ptr<LogPort> MakePort();

  // Bytes as a line delivers them, in pieces: split into EOTs and whole frames for OnSend.
  void FeedStream(const uint8_t* bytes, int count, int baud, int data_bits);

  // Internal: the port's calls.
  void OnSend(const uint8_t* bytes, int count, int baud, int data_bits);
  int OnReceive(uint8_t* buffer, int count);
  std::vector<uint8_t> Header(uint8_t kind) const;

 private:
  std::vector<uint8_t> Answer(const std::string& text, bool slow);
  std::vector<uint8_t> Frame(const std::vector<uint8_t>& data, bool slow) const;

  std::mutex mu_;
  std::vector<std::string> received_;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> stream_;
};

// The machine on a pseudo-terminal, for the tool as a program: the tool opens the slave
// (SlavePath); a thread serves the master, reading the line's rate from it.
class PtyLogMachine {
 public:
  explicit PtyLogMachine(FakeLogMachine& machine);
  ~PtyLogMachine();
  bool Start();
  std::string SlavePath() const { return slave_path_; }

 private:
  void Serve();
  FakeLogMachine& machine_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the master never sees a hang-up between the tool's opens
  std::string slave_path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vosik::logread::testing
