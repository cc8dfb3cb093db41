#pragma once
// The daily communication trace ("T" file): one line per frame or control byte sent to the
// machine and per reply received, named by the machine command they belong to. Status polls
// are written only when the machine's answer changes and EOTs only once in a row, so that the
// file stays readable while the monitor polls many times a second.
// No lock of its own: every caller writes under the line lock. The on switch may be flipped
// from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock/clock.h"  // LocalTime

struct CommandNameEntry {
  std::string name;      // CP932, padded with blanks to 22 bytes
  std::string category;  // CP932, padded with blanks to 8 bytes
  uint8_t code;
};

// The 35 machine commands and control bytes with their names, then an empty terminator.
const std::vector<CommandNameEntry>& CommandNameTable();

class CCOMMTRACELOG {
 public:
  static constexpr int kMaxPendingLines = 5;

  // The log directory. While none is set nothing is written (there is no sensible default).
  void SetDirectory(const std::string& directory) { directory_ = directory; }
  const std::string& Directory() const { return directory_; }
  void SetOn(bool on) { on_.store(on ? 1 : 0); }
  bool IsOn() const { return on_.load() != 0; }

  // One trace entry. `sent` is true for bytes sent; `value` is 0 for sent bytes, else the reply
  // kind, -1 for no reply, or the result code of a failed data reply.
  void WriteTrace(const platform::LocalTime& time, uint8_t code, bool sent, const uint8_t* bytes,
                  size_t count, int32_t value);
  // Appends one line to the T file of the time stamp's date, pending lines first.
  void WriteLine(const platform::LocalTime& time, const std::string& text);
  std::string GetCommandName(uint8_t code, bool sent, const uint8_t* bytes, size_t count);
  static std::string MakeHexText(const uint8_t* bytes, size_t count);

  int PendingCount() const { return pending_count_; }
  // The file a line stamped `time` goes to.
  std::string FileNameFor(const platform::LocalTime& time) const;

 private:
  void WriteSent(const platform::LocalTime& time, uint8_t code, const std::string& line);
  void WriteReply(const platform::LocalTime& time, uint8_t code, const std::string& line,
                  int32_t value);

  int32_t last_enq_reply_ = 0;
  platform::LocalTime held_enq_time_{};
  std::string held_enq_line_;
  bool eot_written_ = false;
  bool model6_dispense_mark_ = false;
  std::string pending_text_;
  int pending_count_ = 0;
  std::string directory_;
  std::atomic<int> on_{0};
};
