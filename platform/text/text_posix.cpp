#include "platform/text/text.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace platform {
namespace {

// The one character written in place of anything that does not convert.
constexpr char kReplacement = '?';

enum class Encoding { kCp932, kUtf8, kUtf16 };

const char* Cp932Name() {
  // Older or trimmed C libraries may lack the "CP932" alias; the Shift-JIS names cover the same
  // characters apart from the vendor extensions.
  static const char* const name = [] {
    for (const char* candidate : {"CP932", "SHIFT_JIS", "SJIS"}) {
      iconv_t cd = iconv_open("UTF-8", candidate);
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
        return candidate;
      }
    }
    return "CP932";
  }();
  return name;
}

const char* IconvName(Encoding e) {
  switch (e) {
    case Encoding::kCp932:
      return Cp932Name();
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kUtf16:
      break;
  }
  // Host byte order, so that the bytes can be copied into a std::u16string as they are.
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// An iconv_t may not be shared between threads, so every thread opens its own, once per
// direction, and closes them when it ends.
class ThreadConverters {
 public:
  ~ThreadConverters() {
    for (auto& [key, cd] : open_) iconv_close(cd);
  }
  // (iconv_t)-1 when the C library cannot convert between the two.
  iconv_t Get(Encoding from, Encoding to) {
    const auto key = std::make_pair(from, to);
    auto it = open_.find(key);
    if (it != open_.end()) return it->second;
    iconv_t cd = iconv_open(IconvName(to), IconvName(from));
    if (cd != reinterpret_cast<iconv_t>(-1)) open_.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::pair<Encoding, Encoding>, iconv_t> open_;
};

iconv_t ConverterFor(Encoding from, Encoding to) {
  thread_local ThreadConverters converters;
  return converters.Get(from, to);
}

size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  const unsigned char lead = p[0];
  size_t n = 1;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
  // A character cut short counts once, together with the continuation bytes it has.
  size_t i = 1;
  while (i < n && i < left && (p[i] & 0xC0) == 0x80) ++i;
  return i;
}

// How many input bytes one '?' stands for when the input cannot be converted at p: a whole
// character when it is well formed but has no counterpart, else a single byte (or unit), so
// that the text after a broken byte still comes through.
size_t BadInputLength(Encoding from, const unsigned char* p, size_t left) {
  switch (from) {
    case Encoding::kCp932:
      return (left >= 2 && IsSjisLeadByte(p[0]) && IsSjisTrailByte(p[1])) ? 2 : 1;
    case Encoding::kUtf8:
      return Utf8SequenceLength(p, left);
    case Encoding::kUtf16:
      break;
  }
  if (left < 2) return left;
  char16_t first;
  std::memcpy(&first, p, 2);
  if (first >= 0xD800 && first <= 0xDBFF && left >= 4) {
    char16_t second;
    std::memcpy(&second, p + 2, 2);
    if (second >= 0xDC00 && second <= 0xDFFF) return 4;
  }
  return 2;
}

void AppendReplacement(Encoding to, std::string& out) {
  if (to != Encoding::kUtf16) {
    out.push_back(kReplacement);
    return;
  }
  const char16_t unit = kReplacement;
  char bytes[2];
  std::memcpy(bytes, &unit, 2);
  out.append(bytes, 2);
}

// Converts raw bytes; anything that does not convert becomes one '?' and the rest goes on.
// *exact (when given) tells whether everything converted.
std::string ConvertBytes(Encoding from, Encoding to, const char* data, size_t size, bool* exact = nullptr) {
  if (exact != nullptr) *exact = true;
  std::string out;
  iconv_t cd = ConverterFor(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (exact != nullptr) *exact = size == 0;
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.reserve(size * 2);
  char* in = const_cast<char*>(data);
  size_t in_left = size;
  char chunk[4096];
  while (in_left > 0) {
    char* produced = chunk;
    size_t room = sizeof chunk;
    const size_t rc = iconv(cd, &in, &in_left, &produced, &room);
    out.append(chunk, static_cast<size_t>(produced - chunk));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ (no such character) or EINVAL (cut off at the end): skip it and say so.
    const size_t skip = BadInputLength(from, reinterpret_cast<const unsigned char*>(in), in_left);
    in += skip;
    in_left -= skip;
    AppendReplacement(to, out);
    if (exact != nullptr) *exact = false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::u16string BytesToUtf16(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return INT_MAX;
}

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsHexPrefix(std::string_view text, size_t i) {
  return i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
         i + 2 < text.size() && DigitValue(text[i + 2]) < 16;
}

// Picks the base as strtol does and steps over a "0x" prefix that is followed by a hex digit.
int ResolveBase(std::string_view text, size_t& i, int base) {
  if ((base == 0 || base == 16) && IsHexPrefix(text, i)) {
    i += 2;
    return 16;
  }
  if (base != 0) return base;
  return (i < text.size() && text[i] == '0') ? 8 : 10;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Applies f to every single-byte character and copies two-byte characters untouched, since
// their second byte may look like an ASCII letter.
template <typename F>
std::string MapSingleBytes(std::string_view s, F f) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsSjisLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    out[i] = f(out[i]);
  }
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  return ConvertBytes(Encoding::kCp932, Encoding::kUtf8, cp932.data(), cp932.size());
}

std::string Utf8ToCp932(std::string_view utf8) {
  return ConvertBytes(Encoding::kUtf8, Encoding::kCp932, utf8.data(), utf8.size());
}

std::string FileSystemName(std::string_view cp932) {
  bool exact = false;
  std::string utf8 = ConvertBytes(Encoding::kCp932, Encoding::kUtf8, cp932.data(), cp932.size(), &exact);
  return exact ? utf8 : std::string(cp932);
}

std::optional<std::string> Cp932NameOf(std::string_view file_system_name) {
  bool exact = false;
  std::string cp932 = ConvertBytes(Encoding::kUtf8, Encoding::kCp932, file_system_name.data(),
                                   file_system_name.size(), &exact);
  // Some characters share one CP932 code with another and come back as the other: WAVE DASH as
  // FULLWIDTH TILDE, the yen sign as the backslash.
  if (!exact || FileSystemName(cp932) != file_system_name) return std::nullopt;
  return cp932;
}

std::u16string Cp932ToUtf16(std::string_view cp932) {
  return BytesToUtf16(ConvertBytes(Encoding::kCp932, Encoding::kUtf16, cp932.data(), cp932.size()));
}

std::string Utf16ToCp932(std::u16string_view utf16) {
  return ConvertBytes(Encoding::kUtf16, Encoding::kCp932,
                      reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
}

const std::string& Sjis(const char8_t* utf8_literal) {
  static const std::string empty;
  if (utf8_literal == nullptr) return empty;
  // Keyed by content, so the same text from two translation units shares one entry; map nodes
  // never move, so the references handed out stay valid.
  static std::shared_mutex mutex;
  static std::map<std::string, std::string, std::less<>> converted;
  const std::string_view key(reinterpret_cast<const char*>(utf8_literal));
  {
    std::shared_lock lock(mutex);
    auto it = converted.find(key);
    if (it != converted.end()) return it->second;
  }
  std::string bytes = Utf8ToCp932(key);
  std::unique_lock lock(mutex);
  return converted.try_emplace(std::string(key), std::move(bytes)).first->second;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

std::string FormatV(const char* fmt, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  std::string out(static_cast<size_t>(needed), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

bool IsSjisLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool IsSjisTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

std::string PadRightBytes(std::string_view s, size_t width) {
  size_t keep = 0;
  while (keep < s.size()) {
    const bool pair = IsSjisLeadByte(static_cast<unsigned char>(s[keep])) && keep + 1 < s.size();
    const size_t step = pair ? 2 : 1;
    if (keep + step > width) break;
    keep += step;
  }
  std::string out(s.substr(0, keep));
  out.resize(width, ' ');
  return out;
}

int32_t StrToL32(std::string_view text, size_t* end_index, int base) {
  if (end_index != nullptr) *end_index = 0;
  if (base < 0 || base == 1 || base > 36) return 0;
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  base = ResolveBase(text, i, base);
  // Kept in 64 bits and stopped growing just past the 32-bit range, so that any run of digits
  // saturates instead of wrapping.
  constexpr int64_t kCap = int64_t{INT32_MAX} + 2;
  int64_t magnitude = 0;
  const size_t first_digit = i;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
    magnitude = std::min(kCap, magnitude * base + DigitValue(text[i]));
  }
  if (i == first_digit) return 0;
  if (end_index != nullptr) *end_index = i;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t AtoL32(std::string_view text) { return StrToL32(text, nullptr, 10); }

std::string ToUpperAscii(std::string_view s) { return MapSingleBytes(s, UpperAscii); }

std::string ToLowerAscii(std::string_view s) { return MapSingleBytes(s, LowerAscii); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsSjisLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string HexUpper(const uint8_t* data, size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

}  // namespace platform
