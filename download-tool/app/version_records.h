#pragma once
// The version records of the version check: one per unit, built from the main unit's
// version-read reply (72 bytes once its nibble characters are packed), and their two outputs,
// the file "Version.txt" beside the program and the version dialog. Plain data; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace vosik {

struct VersionEntry {
  int target = -1;
  std::string unit_name;  // CP932
  std::string version;    // 4 characters
  std::string sum;        // 4 characters
  // A unit that has not reported its version yet.
  bool IsZero() const { return version == "0000"; }
  bool operator==(const VersionEntry&) const = default;
};

// Bytes of the packed reply that the records are read from.
inline constexpr size_t kPackedVersionBytes = 72;

// The unit name of a target code (CP932); "" for a code without a unit.
std::string VersionUnitName(int target);
// Four characters of a 4-byte field: four blanks or four dashes give "0000"; otherwise every
// zero byte becomes "0" and the other bytes stay.
std::string VersionFieldText(const uint8_t* field);
// The six records, in the order main unit, coin main, bill main, coin validation, bill
// validation, coin drawer.
std::vector<VersionEntry> VersionEntriesFromReply(const uint8_t (&packed)[kPackedVersionBytes]);
// True when no record's version is "0000" (the SUM is not looked at).
bool AllVersionsRead(const std::vector<VersionEntry>& entries);
// The text of "Version.txt": "name:version/SUM\r\n" per record, nothing else.
std::string VersionFileText(const std::vector<VersionEntry>& entries);
// "Version.txt" in the folder of the program's executable.
std::string GetVersionTxtPath();

}  // namespace vosik
