/*
 * Builds the command frames for the machine and turns its reply bytes back into checked data. A
 * request goes from DataRequestText through BuildFrame to the port; the answer is fed byte by byte
 * to a ReplyParser, and the data of a kind's block 0 then goes to ParseHeader. The parser keeps
 * its status from one Feed to the next and never clears it, so each reply needs a new parser.
 */
#include "download-tool/log-reader/log_protocol.h"

#include <algorithm>
#include <array>

namespace vosik::logread {
namespace {

// Keep the array size equal to the list: a missing entry would be filled with 0 and make kind 0
// valid. The log reader's total capacity also counts on 23 kinds.
constexpr std::array<uint8_t, 23> kValidKinds{0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x41,
                                              0x42, 0x43, 0x44, 0x50, 0x51, 0x81, 0x82, 0x83, 0x84, 0x90, 0x91};
constexpr std::array<uint8_t, 12> kOneByteReplies{0x01, 0x06, 0x07, 0x12, 0x13, 0x14,
                                                  0x15, 0x17, 0x18, 0x19, 0x1A, 0x1C};

// Nibbles above 9 do not become letters: 0x0A gives 0x3A, ':'. The mask lets callers pass a
// shifted value as it is.
char NibbleCharacter(int nibble) { return static_cast<char>(0x30 + (nibble & 0x0F)); }

bool IsOneByteReply(uint8_t byte) {
  return std::find(kOneByteReplies.begin(), kOneByteReplies.end(), byte) != kOneByteReplies.end();
}

}  // namespace

bool IsValidKind(uint8_t kind) { return std::find(kValidKinds.begin(), kValidKinds.end(), kind) != kValidKinds.end(); }

// STX stays out of the check byte. For "|0201" the XOR from DC1 to ETX is 0x6D, so the frame is 02
// 11 7C 30 32 30 31 03 6D.
std::vector<uint8_t> BuildFrame(std::string_view text) {
  std::vector<uint8_t> frame{kStx, kDc1};
  uint8_t check = kDc1;
  for (char c : text) {
    frame.push_back(static_cast<uint8_t>(c));
    check ^= static_cast<uint8_t>(c);
  }
  frame.push_back(kEtx);
  frame.push_back(static_cast<uint8_t>(check ^ kEtx));
  return frame;
}

// Kind 0x41, block 0x012A gives "=0641012:".
std::string DataRequestText(uint8_t kind, uint16_t block) {
  std::string text = "=06";
  text += NibbleCharacter(kind >> 4);
  text += NibbleCharacter(kind);
  for (int shift = 12; shift >= 0; shift -= 4) text += NibbleCharacter(block >> shift);
  return text;
}

ReplyParser::ReplyParser(bool nibble_coded, size_t capacity) : nibble_coded_(nibble_coded), capacity_(capacity) {}

bool ReplyParser::Finish(ReceiveStatus status) {
  // The first bad status stays; only a pending one is replaced.
  if (status_ == ReceiveStatus::kPending) status_ = status;
  state_ = 0;
  return true;
}

void ReplyParser::TakeCharacter(uint8_t byte) {
  // Dropped characters count too, otherwise the end of an oversized frame would not be found.
  const size_t position = count_++;
  if (!nibble_coded_) {
    if (data_.size() < capacity_) data_.push_back(byte);
    return;
  }
  if ((byte >> 4) != 3) status_ = ReceiveStatus::kBadCharacter;
  // The high nibble comes first: 0x34, 0x31 gives 0x40, then 0x41. A low nibble whose high one was
  // dropped is dropped as well.
  if (position % 2 == 0) {
    if (data_.size() < capacity_) data_.push_back(static_cast<uint8_t>((byte & 0x0F) << 4));
  } else if (position / 2 < data_.size()) {
    data_[position / 2] |= static_cast<uint8_t>(byte & 0x0F);
  }
}

bool ReplyParser::Feed(uint8_t byte) {
  switch (state_) {
    case 0:
      if (byte == kDle) {
        state_ = 1;
      } else if (IsOneByteReply(byte)) {
        one_byte_ = true;
        byte_ = byte;
        return Finish(byte == kNak ? ReceiveStatus::kNak : ReceiveStatus::kPending);
      }
      return false;
    case 1:
      state_ = byte == kStx ? 2 : 0;
      return false;
    case 2:
      // Two length digits, high first: 0x33, 0x32 means 50 characters, in slow mode the 25 bytes
      // of a header.
      expected_ = static_cast<size_t>(byte & 0x0F) * 16;
      xor_ = byte;
      state_ = 3;
      return false;
    case 3:
      expected_ += byte & 0x0F;
      xor_ ^= byte;
      count_ = 0;
      data_.clear();
      // More data than the buffer holds cannot be a reply of ours; the rest of it is still
      // read off the line (and dropped) so that it cannot pass for the next reply.
      oversized_ = (nibble_coded_ ? (expected_ + 1) / 2 : expected_) > capacity_;
      // An empty frame must skip state 4, which takes a character before it compares the count.
      state_ = expected_ == 0 ? 5 : 4;
      return false;
    case 4:
      xor_ ^= byte;
      TakeCharacter(byte);
      if (count_ == expected_) state_ = 5;
      // A bad character ends the reply with the rest of the frame still on the line; the log
      // reader discards that before it tries again.
      return status_ != ReceiveStatus::kPending;
    case 5:
      if (byte != kEtx) {
        status_ = ReceiveStatus::kBadCharacter;
        return true;
      }
      xor_ ^= kEtx;
      state_ = 6;
      return false;
    default:
      if (byte != xor_) status_ = ReceiveStatus::kBadCheck;
      // Set last, so a bad length wins over a bad check.
      if (count_ != expected_ || oversized_) status_ = ReceiveStatus::kBadLength;
      return Finish(ReceiveStatus::kPending);
  }
}

KindHeader ParseHeader(const uint8_t (&h)[kHeaderBytes]) {
  KindHeader header;
  header.kind = h[0];
  header.block = static_cast<uint16_t>(h[1] << 8 | h[2]);
  header.data_blocks = static_cast<uint16_t>(h[3] << 8 | h[4]);
  // This flag governs only the two sizes; the block numbers are big-endian either way. Bytes 7 and
  // 8 of 01 20 mean 0x0120 with the flag set, else 0x2001.
  const bool big_endian = h[5] != 0;
  header.size16 = big_endian ? static_cast<uint16_t>(h[7] << 8 | h[8]) : static_cast<uint16_t>(h[8] << 8 | h[7]);
  header.size32 = big_endian ? (uint32_t{h[21]} << 24 | uint32_t{h[22]} << 16 | uint32_t{h[23]} << 8 | h[24])
                             : (uint32_t{h[24]} << 24 | uint32_t{h[23]} << 16 | uint32_t{h[22]} << 8 | h[21]);
  return header;
}

}  // namespace vosik::logread
