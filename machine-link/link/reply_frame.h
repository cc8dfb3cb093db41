#pragma once
// The unit frame on the wire: STX, a text, ETX and a check byte, the XOR of the text's bytes and
// ETX. FrameOf builds one; ReplyFrameReader reads a reply frame one byte at a time in named
// steps, each bounded before the next read. Pure: the bytes come from a function of the
// caller's; one thread per reader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr size_t kMaxFrameText = 256;  // characters between STX and ETX

// STX, the text, ETX and the check byte.
std::vector<uint8_t> FrameOf(const uint8_t* text, size_t length);

// True when a reply character passes the mask: '0' wants the high nibble 3, any other mask
// wants all of its bits set.
bool PassesMask(uint8_t byte, uint8_t mask);

class ReplyFrameReader {
 public:
  // Why a frame was refused.
  enum class Fault {
    kNone,
    kNoByte,     // a read failed (time-out, error character, line error); the source knows why
    kNotStx,     // the first byte came but was not STX
    kMask,       // a text character failed the mask
    kTooLong,    // the text reached its maximum length before ETX
    kCheckByte,  // the check byte does not match the text
    kLength,     // the length field does not match the number of text characters
  };
  // The next byte, 0 to 255, or -1 when the read failed.
  using NextByte = std::function<int()>;

  // The text may not reach max_length characters; 0 allows kMaxFrameText of them.
  ReplyFrameReader(NextByte next, uint8_t mask, size_t max_length);

  // The steps in order. ReadStx first; ReadBody reads the text, the check byte and verifies
  // both the check byte and the length field. Read runs them all.
  Fault ReadStx();
  Fault ReadBody();
  Fault Read();

  // What arrived of the frame from STX on (a first byte that was not STX is not kept); after a
  // check-byte or length fault, the whole frame.
  const std::vector<uint8_t>& Wire() const { return wire_; }
  // The text stored so far: the two length characters and the data.
  std::string_view Text() const;

 private:
  Fault ReadText();
  Fault ReadCheckByte();
  Fault VerifyCheckByte() const;
  Fault VerifyLength() const;

  NextByte next_;
  uint8_t mask_;
  size_t limit_;
  std::vector<uint8_t> wire_;
  size_t text_length_ = 0;
  uint8_t check_ = 0;
};
