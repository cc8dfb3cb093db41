#pragma once
// The machine's log-reading protocol as the log reader speaks it: the command frames, the reply
// parser and the header block of a log kind. Plain data; one thread per parser.
//
// Commands are unit frames (STX, DC1, the command text, ETX, the XOR of DC1 to ETX) whose
// characters are all nibble characters (0x30 + a nibble). Replies are one control byte, or DLE
// and a reply frame (STX, two length characters, the data, ETX, the XOR of the length
// characters, the data and ETX). In slow mode every data character is a nibble character and
// two make one byte; in fast mode the data bytes come raw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vosik::logread {

// Result codes of the log reader (bits 0-7 of its status word).
inline constexpr int kSizesDone = 0;
inline constexpr int kSuccess = 1;
inline constexpr int kSuccessSkipped = 2;
inline constexpr int kFailed = 4;
inline constexpr int kParameter = 5;
inline constexpr int kNoReply = 6;
inline constexpr int kBusy = 7;
inline constexpr int kRefused = 8;
// Bit 8 of the status word: the machine is in its reading mode.
inline constexpr int kReadingModeBit = 0x100;

// Control bytes.
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kRefusal = 0x07;
inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kDc1 = 0x11;
inline constexpr uint8_t kNak = 0x15;

// The command texts.
inline constexpr std::string_view kReadingModeOn = "|0201";
inline constexpr std::string_view kReadingModeOff = "|0200";

// Whether a log kind is one the machine keeps (23 kinds).
bool IsValidKind(uint8_t kind);
// The command frame of a command text.
std::vector<uint8_t> BuildFrame(std::string_view text);
// The data request text of block `block` of `kind`: "=06", the kind and the block number
// (big-endian) as nibble characters.
std::string DataRequestText(uint8_t kind, uint16_t block);

// Receive status of a reply (the parser's and the wait's).
enum class ReceiveStatus {
  kPending = 1,      // nothing wrong so far; also: a complete, sound reply
  kBadCharacter = 2, // a data character that is not a nibble character, or no ETX after the data
  kBadCheck = 3,     // the check byte differs
  kBadLength = 4,    // the data count differs from the length
  kNak = 5,          // the reply was NAK
  kTimeout = 6,      // no complete reply in time
  kReadFailed = 7,   // the port failed
};

// Reads a reply one byte at a time. A recognised control byte outside a frame is a one-byte
// reply; other bytes outside a frame are ignored.
class ReplyParser {
 public:
  // `nibble_coded`: slow mode; `capacity`: most data bytes a frame may hold. A frame that
  // announces more is still read to its check byte, so that none of it is left on the line
  // for the next reply, but it stores nothing past the capacity and ends as a bad length.
  ReplyParser(bool nibble_coded, size_t capacity);
  // Feeds one byte; true when a reply is complete (or the status went bad: see Status).
  bool Feed(uint8_t byte);
  ReceiveStatus Status() const { return status_; }
  bool IsOneByte() const { return one_byte_; }
  uint8_t Byte() const { return byte_; }
  // The data of a frame reply: bytes (slow mode: the packed nibble pairs).
  const std::vector<uint8_t>& Data() const { return data_; }
  // The frame's data characters as counted (slow mode: twice the bytes).
  size_t Characters() const { return count_; }

 private:
  bool Finish(ReceiveStatus status);
  void TakeCharacter(uint8_t byte);

  bool nibble_coded_;
  size_t capacity_;
  int state_ = 0;
  size_t expected_ = 0;
  size_t count_ = 0;
  bool oversized_ = false;  // the frame announces more than the capacity
  uint8_t xor_ = 0;
  ReceiveStatus status_ = ReceiveStatus::kPending;
  bool one_byte_ = false;
  uint8_t byte_ = 0;
  std::vector<uint8_t> data_;
};

// The header block (block 0) of a log kind: 25 bytes.
inline constexpr size_t kHeaderBytes = 25;
inline constexpr size_t kHeaderStoredFrom = 5;  // bytes 5 to 24 go into the output
struct KindHeader {
  uint8_t kind = 0;
  uint16_t block = 0;
  uint16_t data_blocks = 0;  // N
  uint16_t size16 = 0;
  uint32_t size32 = 0;
  // The kind's announced size: the 16-bit size plus the 32-bit size.
  uint64_t Announced() const { return uint64_t{size16} + size32; }
};
KindHeader ParseHeader(const uint8_t (&header)[kHeaderBytes]);

}  // namespace vosik::logread
