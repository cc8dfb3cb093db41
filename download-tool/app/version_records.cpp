/*
 * Cuts the packed version reply into records by a table of byte offsets, and turns records into
 * the text of the version file. Unread fields are normalised to "0000" on the way in, which is
 * what the check for a complete read relies on.
 */
#include "download-tool/app/version_records.h"

#include <array>
#include <cstring>

#include "platform/files/files.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace vosik {
namespace {

// Offsets count bytes in the packed reply, and each field is 4 long; the last, at 68, ends exactly
// at 72.
struct RecordPlace {
  int target;
  size_t version_at;
  size_t sum_at;
};

// The row order is the order of the records in the dialog and the file, not that of the offsets.
constexpr std::array<RecordPlace, 6> kRecordPlaces{{
    {6, 8, 12}, {2, 24, 28}, {0, 48, 52}, {3, 32, 36}, {1, 56, 60}, {5, 64, 68},
}};

}  // namespace

std::string VersionUnitName(int target) {
  switch (target) {
    case 0: return platform::Sjis(u8"紙幣本体部");
    case 1: return platform::Sjis(u8"紙幣識別部");
    case 2: return platform::Sjis(u8"硬貨本体部");
    case 3: return platform::Sjis(u8"硬貨識別部");
    case 5: return platform::Sjis(u8"棒金ドロア本体部");
    case 6: return platform::Sjis(u8"本体部");
    default: return "";
  }
}

std::string VersionFieldText(const uint8_t* field) {
  // Must come first: the loop below would keep blanks and dashes, and the unit would pass as read.
  if (std::memcmp(field, "    ", 4) == 0 || std::memcmp(field, "----", 4) == 0) return "0000";
  std::string text;
  for (int i = 0; i < 4; ++i) text += field[i] == 0 ? '0' : static_cast<char>(field[i]);
  return text;
}

std::vector<VersionEntry> VersionEntriesFromReply(const uint8_t (&packed)[kPackedVersionBytes]) {
  std::vector<VersionEntry> entries;
  for (const RecordPlace& place : kRecordPlaces) {
    entries.push_back(VersionEntry{place.target, VersionUnitName(place.target),
                                   VersionFieldText(packed + place.version_at), VersionFieldText(packed + place.sum_at)});
  }
  return entries;
}

// An empty list also counts as read.
bool AllVersionsRead(const std::vector<VersionEntry>& entries) {
  for (const VersionEntry& entry : entries) {
    if (entry.IsZero()) return false;
  }
  return true;
}

std::string VersionFileText(const std::vector<VersionEntry>& entries) {
  std::string text;
  for (const VersionEntry& e : entries) text += e.unit_name + ":" + e.version + "/" + e.sum + "\r\n";
  return text;
}

std::string GetVersionTxtPath() { return platform::JoinPath(platform::ExecutableDirectory(), "Version.txt"); }

}  // namespace vosik
