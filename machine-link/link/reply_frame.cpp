/*
 * Builds unit frames and takes reply frames apart. The reader's steps share wire_, text_length_
 * and check_: ReadText fills them, ReadCheckByte appends one more byte, and the two verify steps
 * only compare. The first fault ends the sequence, and Wire and Text then show what had arrived.
 */
#include "machine-link/link/reply_frame.h"

// The one-character text 0x31 becomes 02 31 03 32, because 0x31 ^ 0x03 = 0x32.
std::vector<uint8_t> FrameOf(const uint8_t* text, size_t length) {
  std::vector<uint8_t> frame;
  frame.reserve(length + 3);
  frame.push_back(kStx);
  uint8_t check = 0;
  for (size_t i = 0; i < length; ++i) {
    frame.push_back(text[i]);
    check ^= text[i];
  }
  frame.push_back(kEtx);
  frame.push_back(check ^ kEtx);
  return frame;
}

bool PassesMask(uint8_t byte, uint8_t mask) {
  // The general test below would also pass 0x70 to 0x7F, which have both bits of 0x30 set; this
  // case admits only 0x30 to 0x3F.
  if (mask == '0') return (byte & 0xF0) == 0x30;
  return (byte & mask) == mask;
}

// The default limit of 257 lets ReadText store 256 characters, while a max_length of 10 lets it
// store nine.
ReplyFrameReader::ReplyFrameReader(NextByte next, uint8_t mask, size_t max_length)
    : next_(std::move(next)), mask_(mask), limit_(max_length != 0 ? max_length : kMaxFrameText + 1) {
  wire_.reserve(kMaxFrameText + 3);
}

// The view skips the STX at wire_[0] and points into wire_, so it must not be kept across further
// reads. A refused character is in wire_ but not counted here.
std::string_view ReplyFrameReader::Text() const {
  if (wire_.empty()) return {};
  return std::string_view(reinterpret_cast<const char*>(wire_.data()) + 1, text_length_);
}

ReplyFrameReader::Fault ReplyFrameReader::Read() {
  const Fault stx = ReadStx();
  return stx != Fault::kNone ? stx : ReadBody();
}

ReplyFrameReader::Fault ReplyFrameReader::ReadStx() {
  const int first = next_();
  if (first == -1) return Fault::kNoByte;
  if (first != kStx) return Fault::kNotStx;
  wire_.push_back(kStx);
  return Fault::kNone;
}

ReplyFrameReader::Fault ReplyFrameReader::ReadBody() {
  for (Fault (ReplyFrameReader::*step)() : {&ReplyFrameReader::ReadText,
                                            &ReplyFrameReader::ReadCheckByte}) {
    if (const Fault fault = (this->*step)(); fault != Fault::kNone) return fault;
  }
  if (const Fault fault = VerifyCheckByte(); fault != Fault::kNone) return fault;
  return VerifyLength();
}

// Up to ETX. Every character is kept as it came (the one that breaks the frame too, for the
// call log), and the text may not reach its limit.
ReplyFrameReader::Fault ReplyFrameReader::ReadText() {
  for (;;) {
    const int byte = next_();
    if (byte == -1) return Fault::kNoByte;
    wire_.push_back(static_cast<uint8_t>(byte));
    // ETX is tested before the limit and the mask, so a text of the greatest permitted length can
    // still end normally.
    if (byte == kEtx) return Fault::kNone;
    if (text_length_ + 1 >= limit_) return Fault::kTooLong;
    if (!PassesMask(static_cast<uint8_t>(byte), mask_)) return Fault::kMask;
    ++text_length_;
    check_ ^= static_cast<uint8_t>(byte);
  }
}

ReplyFrameReader::Fault ReplyFrameReader::ReadCheckByte() {
  const int byte = next_();
  if (byte == -1) return Fault::kNoByte;
  wire_.push_back(static_cast<uint8_t>(byte));
  return Fault::kNone;
}

ReplyFrameReader::Fault ReplyFrameReader::VerifyCheckByte() const {
  return wire_.back() == (check_ ^ kEtx) ? Fault::kNone : Fault::kCheckByte;
}

// The first two characters give the number of data characters after them, taken as 8 bits.
ReplyFrameReader::Fault ReplyFrameReader::VerifyLength() const {
  if (text_length_ < 2) return Fault::kLength;
  const std::string_view text = Text();
  // The characters 0x31 0x32 give 0x310 + 0x02 = 0x312, cut to 0x12, so 18 data characters must
  // follow. The cut drops the high nibble of the first character.
  const auto field = static_cast<uint8_t>((static_cast<uint8_t>(text[0]) << 4) +
                                          (static_cast<uint8_t>(text[1]) & 0x0F));
  return field == static_cast<uint8_t>(text_length_ - 2) ? Fault::kNone : Fault::kLength;
}
