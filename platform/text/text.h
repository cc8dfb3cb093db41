#pragma once
// Text as the original platform handled it: 8-bit CP932 (Shift-JIS) strings, printf-style
// formatting, and number parsing with 32-bit `long` rules.

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// CP932 <-> UTF-8. Bytes that do not convert become '?'. Thread-safe.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
// The name by which the file system knows a file or folder name held as CP932 text (in the
// registry, a settings file or a dialog): its UTF-8 form, so that a folder named in Japanese is
// the folder that was typed or picked. ASCII names are unchanged. A text that is no CP932 has
// no UTF-8 form: its bytes are kept as they are, never turned into another name ('?' in place
// of what does not convert). Names that come as UTF-8 (command lines, the environment) are
// file-system names already and never pass through here.
std::string FileSystemName(std::string_view cp932);
// The other way: the CP932 text to store for a file-system name (UTF-8), such that
// FileSystemName gives the name back. None when CP932 cannot hold it exactly (é, an emoji,
// bytes that are no UTF-8): stored some other way, it would name another file or none.
std::optional<std::string> Cp932NameOf(std::string_view file_system_name);
// CP932 <-> UTF-16 (for BSTR).
std::u16string Cp932ToUtf16(std::string_view cp932);
std::string Utf16ToCp932(std::u16string_view utf16);

// A UTF-8 source literal as CP932 bytes, converted once and kept for the process's life.
// Use for the Japanese texts of logs and tables: Sjis(u8"動作系").
const std::string& Sjis(const char8_t* utf8_literal);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args);

// True when byte b starts a two-byte CP932 character.
bool IsSjisLeadByte(unsigned char b);
// True when byte b can be the second byte of one (0x5C, the backslash, among them).
bool IsSjisTrailByte(unsigned char b);

// Pads s with blanks on the right to `width` bytes; a longer text is cut to at most `width`
// bytes without splitting a two-byte character (a blank fills the cut half).
std::string PadRightBytes(std::string_view s, size_t width);

// strtol of a 32-bit `long`: skips leading white space, optional sign, digits in `base`
// (0 = auto as strtol); saturates at INT32_MIN / INT32_MAX. *end_index (if given) receives the
// index of the first character not used (0 when no digits were read).
int32_t StrToL32(std::string_view text, size_t* end_index = nullptr, int base = 10);
// atol of a 32-bit `long` (saturating, as StrToL32 in base 10).
int32_t AtoL32(std::string_view text);

// ASCII case conversions and comparison (CP932 second bytes are left alone).
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Upper-case hexadecimal pairs without separators ("0A1B").
std::string HexUpper(const uint8_t* data, size_t n);

}  // namespace platform
