#pragma once
// Private-profile ("INI") files: lines of "[section]" and "key=value", read and written one key
// at a time by file path, as the original platform's private-profile calls do.
//
// Section and key names compare without regard to ASCII letter case (CP932 double-byte
// characters compare exactly); the first matching section and, within it, the first matching
// key count. Blanks around names and values are ignored, and a value enclosed in one pair of
// matching quotes ("..." or '...') is read without them. A missing key reads as nullopt, which
// is not the same as an empty value.
//
// A write reads the whole file, changes one key (or deletes a key or a section), and puts the
// file back through an atomic replace, so a crash leaves the old or the new file, never a part.
// Every other line (comments, blank lines, foreign sections, keys the caller does not know) is
// kept as it was, byte for byte apart from line ends, which are written CR LF. A new key goes
// after the last key line of its section; a new section at the end of the file. Names and values
// that a line could not hold (a line end, or '=' in a key, or ']' in a section name) are refused.
//
// Any thread may call anything. Writes from the threads of one process are serialised; the
// file is not locked against other processes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/files.h"

namespace platform {

// The value of the key, as text; nullopt when the file, the section or the key is missing.
std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key);
// The value read as a 32-bit number by the standard string-to-integer conversion (leading
// blanks and a sign accepted, saturating, 0 when there are no digits) in `base` (0: automatic,
// as strtol); `missing` when the key is missing.
int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                       int32_t missing, int base = 10);
// Every key of a section with its value, in file order (first occurrence of each name).
std::vector<std::pair<std::string, std::string>> ReadProfileSection(const std::string& path,
                                                                     std::string_view section);

// Sets one key, creating the file and the section as needed. False when a name or the value
// cannot be written, or the file cannot be read or replaced.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value, FileUse use = FileUse::kOrdinary);
// Sets several keys of one section in one replace: all of them or none are written.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<std::pair<std::string, std::string>>& values,
                         FileUse use = FileUse::kOrdinary);
// Deletes the key's line (every line of the key in the section). True when the key is gone
// afterwards (also when it never was).
bool DeleteProfileKey(const std::string& path, std::string_view section, std::string_view key,
                      FileUse use = FileUse::kOrdinary);
// Deletes the section's header and every line up to the next section.
bool DeleteProfileSection(const std::string& path, std::string_view section,
                          FileUse use = FileUse::kOrdinary);

}  // namespace platform
