/*
 * Turns an S-record text file into a 16 MiB memory image and derives its check sum and version
 * text. LoadFirmwareImage runs the load: ReadMotFile fills g_ImageBuf record by record through
 * ParseRecord and PlaceRecord, then the file ID is compared and g_ImageSum computed.
 * GetImageVersion works on an image passed to it, but takes the places from g_DownloadParams, so
 * the parameters must be read before the load and still be in place afterwards. The write position
 * g_ImageLen and the offset g_S224Offset are shared by these steps and start at 0 with each load.
 * Failures leave their cause in g_ErrorCode.
 */
#include "download-tool/image/image_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "download-tool/core/error_word.h"
#include "download-tool/core/parameter_files.h"
#include "download-tool/core/tool_state.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace vosik {

std::vector<uint8_t> g_ImageBuf;
uint32_t g_ImageLen = 0;
uint32_t g_S224Offset = 0;
uint32_t g_ImageSum = 0;
char g_TargetVersion[5] = {};

namespace {

// A whole 16 MiB image written as S214 records with CR LF takes 46 MiB; no image file is
// larger than this, and nothing larger is read.
constexpr size_t kImageFileLimit = 64u << 20;
// Moves the high block down to the end of the low one: 0x200000 - 0x1C0000 = 0x40000, which is
// kGapLowEnd.
constexpr uint32_t kGapLowering = 0x1C0000;
constexpr uint32_t kGapHighStart = 0x200000;
constexpr uint32_t kGapLowEnd = 0x40000;

struct VersionPlace {
  uint32_t address;
  uint32_t length;
};

const char* PrefixOf(int target) {
  switch (target) {
    case 0: return "VEK_B";
    case 1: return "VEK_D";
    case 2: return "QN_C";
    case 3: return "QN_D";
    case 5: return "WD";
    case 6: return "QN_A";
    // An empty prefix fits every name, so for such a target CheckMotFile only asks for a dot in
    // the name.
    default: return "";
  }
}

// Used when the parameters do not give both a version address and a size.
VersionPlace BuiltInVersionPlace(int target) {
  switch (target) {
    case 0: return {0x3FFFA, 3};
    case 1: return {0x5FFFC, 2};
    case 2: return {0x40004, 3};
    case 3: return {0x00008, 1};
    case 4: return {0x5FFFA, 3};
    case 5: return {0x3FFFA, 3};
    default: return {0, 4};
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hexadecimal number of `digits` characters at `at`; nullopt when one is no digit.
std::optional<uint32_t> HexField(const std::string& line, size_t at, size_t digits) {
  uint32_t value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    const int d = HexDigit(line[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return value;
}

// An accepted record: its address and data bytes.
struct Record {
  bool packed = false;  // S224
  uint32_t address = 0;
  uint8_t data[32] = {};
  size_t size = 0;
};

// The length must match exactly: 4 type characters, 6 of address, two per data byte and 2 at the
// end give 44 for 16 bytes and 76 for 32. For any other line the result is nullopt, and
// ReadMotFile passes over it without an error.
std::optional<Record> ParseRecord(const std::string& line) {
  Record r;
  if (line.size() == 44 && line.compare(0, 4, "S214") == 0) {
    r.size = 16;
  } else if (line.size() == 76 && line.compare(0, 4, "S224") == 0) {
    r.size = 32;
    r.packed = true;
  } else {
    return std::nullopt;
  }
  const auto address = HexField(line, 4, 6);
  if (!address) return std::nullopt;
  r.address = *address;
  for (size_t i = 0; i < r.size; ++i) {
    const auto byte = HexField(line, 10 + 2 * i, 2);
    if (!byte) return std::nullopt;
    r.data[i] = static_cast<uint8_t>(*byte);
  }
  return r;
}

// Stores bytes at the write position; false when they would not fit the image.
bool Store(const uint8_t* bytes, size_t n) {
  // The first test keeps the subtraction from wrapping. At position 0xFFFFF8 only 8 bytes are
  // left, so a 16-byte record is refused.
  if (g_ImageLen > kImageBufferSize || n > kImageBufferSize - g_ImageLen) return false;
  std::memcpy(g_ImageBuf.data() + g_ImageLen, bytes, n);
  g_ImageLen += static_cast<uint32_t>(n);
  return true;
}

bool Fill(uint8_t byte, uint64_t n) {
  if (g_ImageLen > kImageBufferSize || n > kImageBufferSize - g_ImageLen) return false;
  std::memset(g_ImageBuf.data() + g_ImageLen, byte, n);
  g_ImageLen += static_cast<uint32_t>(n);
  return true;
}

struct GapState {
  bool on = false;
  // The address as written in the file, before any lowering, so that neighbouring records of the
  // high block still differ by 16.
  uint32_t previous = 0;
};

// There are three ways to place a record. S224 data is appended at the write position and its
// address only sets the offset; S214 data normally goes to its own address; in gap mode S214 data
// is appended after filling the hole before it.
bool PlaceRecord(const Record& r, GapState& gap) {
  if (r.packed) {
    g_S224Offset = r.address - g_ImageLen;
    return Store(r.data, r.size);
  }
  if (!gap.on) {
    g_ImageLen = r.address;
    return Store(r.data, r.size);
  }
  uint32_t a = r.address;
  if (a - gap.previous > 16) {
    if (a >= kGapHighStart && gap.previous <= kGapLowEnd) a -= kGapLowering;
    // Counts the missing 16-byte rows: from 0x100 to 0x140 is 4 rows, less the one already stored,
    // so 3 rows or 48 bytes of 0xFF. From 0x3FFF0 to 0x200000, lowered to 0x40000, it is 0. The
    // count is signed because it can be -1, when the lowered address equals the previous one. An
    // address that goes backwards wraps to a huge count, which Fill refuses.
    const int64_t n = static_cast<int64_t>((a - gap.previous) >> 4) - 1;
    if (n > 0 && !Fill(0xFF, static_cast<uint64_t>(n) * 16)) return false;
  }
  gap.previous = r.address;
  return Store(r.data, r.size);
}

// Returns false so that callers can record the cause and leave in one statement.
bool ImageFail(int target, uint32_t cause) {
  g_ErrorCode = MakeErrorCode(target, kStepFileOpen, cause);
  return false;
}

// The file's lines without their line ends (a CR before the LF is part of the line end).
std::vector<std::string> LinesOf(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    size_t stop = end;
    if (stop > start && content[stop - 1] == '\r') --stop;
    lines.push_back(content.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

// Compares before subtracting, so a huge address or length cannot wrap around and pass.
bool InImage(uint64_t address, uint64_t length) {
  return address <= kImageBufferSize && length <= kImageBufferSize - address;
}

}  // namespace

std::string GetFileName(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint16_t SumBytes16(const uint8_t* bytes, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

uint16_t SumWordsBE16(const uint8_t* bytes, size_t n) {
  uint32_t sum = 0;
  const size_t words = n / 4;
  // Writing w + 1 < words instead of w < words - 1 keeps an input under 4 bytes from wrapping to a
  // huge count. For n = 16 there are 4 words and 3 are added.
  for (size_t w = 0; w + 1 < words; ++w) {
    const uint8_t* p = bytes + 4 * w;
    sum += (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  // The upper half is added to the lower once and a carry out of 16 bits is dropped: 0x1234FFFF
  // gives 0x1233.
  return static_cast<uint16_t>(sum + (sum >> 16));
}

void PadVersion(char* text, size_t size) {
  const size_t length = std::strlen(text);
  if (size == 0 || length >= size - 1) return;
  const size_t pad = size - 1 - length;
  // Moves the terminating zero along with the text, so "12" in a 5-byte buffer becomes "0012" and
  // an empty text "0000".
  std::memmove(text + pad, text, length + 1);
  std::memset(text, '0', pad);
}

void HexBytes(char* out, size_t out_size, const uint8_t* bytes, size_t count) {
  if (out_size == 0) return;
  out[0] = '\0';
  const std::string hex = platform::HexUpper(bytes, count);
  // The cut counts characters, not pairs: AB CD in a 4-byte buffer gives "ABC".
  const size_t n = std::min(hex.size(), out_size - 1);
  std::memcpy(out, hex.data(), n);
  out[n] = '\0';
}

bool CheckMotFile(int target, const std::string& path) {
  const std::string upper = platform::ToUpperAscii(path);
  // An empty path counts as success and clears the error word, whereas LoadFirmwareImage answers
  // false for it.
  if (upper.empty()) {
    g_ErrorCode = 0;
    return true;
  }
  const std::string name = GetFileName(upper);
  const std::string prefix = PrefixOf(target);
  const size_t dot = name.find('.');
  if (dot == std::string::npos || dot < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
    return ImageFail(target, kCauseImageName);
  }
  // Opens the path as given, since the upper-case copy serves only the name comparison and could
  // name a different file where case matters.
  if (!platform::ReadRegularFile(path, kImageFileLimit)) return ImageFail(target, kCauseImageRead);
  g_ErrorCode = 0;
  return true;
}

bool ReadMotFile(int target, const std::string& path) {
  g_ImageLen = 0;
  g_S224Offset = 0;
  DownloadParameters& p = g_DownloadParams;
  GapState gap;
  gap.on = target == kTargetCoinValidation && p.program_size > 0x100000;
  g_ImageBuf.assign(kImageBufferSize, static_cast<uint8_t>(p.buf_fill));
  // This changes the shared parameters, so they must be read again before the next load, or the
  // address would be lowered twice. The file ID check and GetImageVersion both rely on the lowered
  // value.
  if (gap.on) p.check_address -= kGapLowering;
  // The image cannot hold more than its buffer: everything reads up to PROGRAM_SIZE.
  if (p.program_size > kImageBufferSize) return ImageFail(target, kCauseImageRead);
  const auto content = platform::ReadRegularFile(path, kImageFileLimit);
  if (!content) return ImageFail(target, kCauseImageRead);
  // With such a file ID, records after the point where the write position equals PROGRAM_SIZE are
  // not placed.
  const bool stop_at_size = p.check_data.compare(0, 2, "A3") == 0;
  for (const std::string& line : LinesOf(*content)) {
    const auto record = ParseRecord(line);
    if (record && !PlaceRecord(*record, gap)) return ImageFail(target, kCauseImageRead);
    if (stop_at_size && g_ImageLen == p.program_size) break;
  }
  if (gap.on && g_ImageLen < p.program_size) {
    // The result needs no test: PROGRAM_SIZE was checked against the buffer above. The rest of a
    // gap image becomes 0xFF, like its holes, instead of the buffer's own fill byte.
    Fill(0xFF, p.program_size - g_ImageLen);
  }
  return true;
}

bool LoadFirmwareImage(int target, const std::string& path) {
  if (path.empty()) return false;
  g_ErrorCode = 0;
  if (!ReadMotFile(target, path)) return ImageFail(target, kCauseImageRead);
  const DownloadParameters& p = g_DownloadParams;
  if (p.check_address != 0 && !p.check_data.empty()) {
    // Turns a file address into an image position when records were packed. An S224 record for
    // 0x8020 written at 0x20 gives the offset 0x8000, so a check address of 0x8010 is compared at
    // 0x10. An address below the offset wraps to a large value, which InImage refuses.
    const uint32_t at = p.check_address - g_S224Offset;
    if (!InImage(at, p.check_data.size()) ||
        std::memcmp(g_ImageBuf.data() + at, p.check_data.data(), p.check_data.size()) != 0) {
      return ImageFail(target, kCauseImageCheck);
    }
  }
  // An image without a defined sum gets 0, never the sum of an earlier image.
  g_ImageSum = 0;
  // The sum depends on the target: a single image byte at ADDRESS1, the folded word sum, or the
  // plain byte sum for programs under 0x100000. ReadMotFile has already limited program_size to
  // the buffer, so the sums cannot read past its end.
  if (target == kTargetCoinValidation) {
    if (!InImage(p.address1, 1)) return ImageFail(target, kCauseImageRead);
    g_ImageSum = g_ImageBuf[p.address1];
  } else if (p.terget_ver == "QN-710") {
    if (target == kTargetCoinMain || target == kTargetMainUnit) {
      g_ImageSum = SumWordsBE16(g_ImageBuf.data(), p.program_size);
    }
  } else if (p.program_size < 0x100000) {
    g_ImageSum = SumBytes16(g_ImageBuf.data(), p.program_size);
  }
  return true;
}

bool GetImageVersion(char* out, int target, const std::vector<uint8_t>& image) {
  const DownloadParameters& p = g_DownloadParams;
  const bool given = p.ver_address != 0 && p.ver_size != 0;
  const VersionPlace place = given ? VersionPlace{p.ver_address, p.ver_size} : BuiltInVersionPlace(target);
  // Cleared first, so out is an empty string on failure and the copy loop below needs no
  // terminator of its own.
  std::memset(out, 0, 5);
  const auto outside = [&](uint64_t address, uint64_t length) {
    return address > image.size() || length > image.size() - address;
  };
  if (given && target == kTargetCoinValidation) {
    // The file ID's text and the version bytes in hexadecimal; the text keeps 4 characters.
    if (outside(p.check_address, p.check_data.size()) || outside(place.address, place.length)) {
      return ImageFail(target, kCauseImageRead);
    }
    // For example, the file ID "A3" and one version byte 0x12 give "A312".
    std::string text(reinterpret_cast<const char*>(image.data() + p.check_address), p.check_data.size());
    text += platform::HexUpper(image.data() + place.address, place.length);
    std::strncpy(out, text.c_str(), 4);
    out[4] = '\0';
    return true;
  }
  const uint32_t length = std::min<uint32_t>(place.length, 4);
  if (outside(place.address, length)) return ImageFail(target, kCauseImageRead);
  // Stops at a zero byte, so a shorter version is then padded on the left: "12" becomes "0012".
  for (uint32_t i = 0; i < length && image[place.address + i] != 0; ++i) {
    out[i] = static_cast<char>(image[place.address + i]);
  }
  PadVersion(out, 5);
  return true;
}

void ResetImage() {
  // clear alone would keep the 16 MiB allocated. The buffer is empty afterwards, until ReadMotFile
  // gives it its full size again.
  g_ImageBuf.clear();
  g_ImageBuf.shrink_to_fit();
  g_ImageLen = 0;
  g_S224Offset = 0;
  g_ImageSum = 0;
  std::memset(g_TargetVersion, 0, sizeof g_TargetVersion);
}

}  // namespace vosik
