#pragma once
// Small building blocks shared by the setting and read commands: the reply kinds a check can
// accept, the judgement of one kind, the request initialiser, the character encodings of the
// data characters, and bounded access to a stored data reply.
//
// Everything here works on one command object and is called by the thread that runs it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "machine-link/commands/common.h"

// The bytes with which the machine answers ENQ or a command, as reply kinds.
namespace kinds {
inline constexpr int32_t kNone = -1;
inline constexpr int32_t kSoh = 0x01;
inline constexpr int32_t kAck = 0x06;
inline constexpr int32_t kBel = 0x07;
inline constexpr int32_t kDle = 0x10;
inline constexpr int32_t kDc2 = 0x12;
inline constexpr int32_t kDc3 = 0x13;
inline constexpr int32_t kDc4 = 0x14;
inline constexpr int32_t kNak = 0x15;
inline constexpr int32_t kEtb = 0x17;
inline constexpr int32_t kCan = 0x18;
inline constexpr int32_t kEm = 0x19;
inline constexpr int32_t kSub = 0x1A;
}  // namespace kinds

// A set of accepted reply kinds (control bytes 0x00 to 0x1F).
class KindSet {
 public:
  constexpr KindSet(std::initializer_list<int32_t> list) {
    for (int32_t kind : list) bits_ |= Bit(kind);
  }
  constexpr bool Has(int32_t kind) const { return (bits_ & Bit(kind)) != 0; }

 private:
  static constexpr uint32_t Bit(int32_t kind) {
    return kind >= 0 && kind < 32 ? uint32_t{1} << kind : 0;
  }
  uint32_t bits_ = 0;
};

// What a check makes of a missing byte (kind -1).
enum class MissingByte {
  kFails,     // fails, keeping the result the link already set (107 or 205)
  kAccepted,  // passes; the link's result stays in the command
  kMapped,    // fails with the mapped result (107)
};

// Judges one reply kind for a command: an accepted kind passes; a missing byte as `missing`
// says; any other kind fails with its mapped result.
bool JudgeKind(CCommon& command, int32_t kind, KindSet accepted, MissingByte missing);

// The initialiser every command runs first: both buffers cleared, reply kind 0, the letter,
// the data length and the time-out; expected length any and mask '0' unless the caller changes
// them afterwards.
void InitRequest(CCommon& command, uint8_t letter, uint32_t data_length, uint32_t time_out);

// 500 ms, or 1500 ms on models 5 and 6 (the machine profile's setting time-out).
uint32_t ShortOrSeries710TimeOut();

// A nibble character: 0x30 + the low four bits of value ('0'..'?').
inline constexpr uint8_t NibbleChar(uint32_t value) {
  return static_cast<uint8_t>(0x30 + (value & 0x0F));
}
// Writes `count` nibble characters of value, most significant first, as data characters from
// data position `offset` (request position 4 + offset).
void PutNibbles(CCommon& command, size_t offset, uint32_t value, int count);
// Writes value as `count` decimal digit characters, zero-padded, from data position `offset`;
// digits beyond `count` are dropped, so callers check the range first.
void PutDigits(CCommon& command, size_t offset, uint32_t value, int count);

// The data characters of the stored reply: as many as the two length characters announce, but
// never past the reply buffer.
std::string_view ReplyData(const CCommon& command);
// The byte of data characters k and k + 1 ((first << 4) | (second & 0x0F), 8 bits); -1 when
// the reply does not reach character k + 1.
int32_t ReplyByte(std::string_view data, size_t k);
// The low nibble of data character k; -1 when the reply does not reach it.
int32_t ReplyNibble(std::string_view data, size_t k);

// Reads a whole text as a 32-bit number (optional blanks and sign, then digits of `base`, 0 for
// automatic: 0x hexadecimal, leading-zero octal, else decimal). False for an empty text or
// one with characters left over.
bool ReadWholeNumber(std::string_view text, int base, int32_t* value);
