/*
 * Formats a snapshot of the machine's settings as hex text and replaces the single log file with
 * it. FormatMachineInfoLog builds the complete text from the header and the dump helpers before
 * WriteMachineInfoLogFile touches the disk, so the file is never filled piece by piece.
 */
#include "service-object/logs/machine_info_log.h"

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

// The format is applied to each byte in turn, so a separator has to be part of it: 0x0a and 0xff
// give "0aff" with the default and "0a,ff," with "%02x,".
std::string Hex(const uint8_t* bytes, size_t count, const char* format = "%02x") {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += platform::Format(format, bytes[i]);
  return text;
}

// Ten "%02x," per line, then an empty line.
std::string BankDump(const std::array<uint8_t, CSSWInfo::kSwitchCount>& bank) {
  std::string text;
  // Every row reads ten bytes, so kSwitchCount has to stay a multiple of ten or the last row would
  // run past the array.
  for (size_t row = 0; row < bank.size(); row += 10) {
    text += Hex(bank.data() + row, 10, "%02x,") + "\r\n";
  }
  return text + "\r\n";
}

// Groups of 8, 4 and 4 bytes (16-byte lines) or 4 and 4 bytes (8-byte lines), each group
// followed by a comma except at the end of the last two lines.
std::string VersionDump(const std::array<uint8_t, CSSWInfo::kVersionSize>& v) {
  const uint8_t* p = v.data();
  auto wide = [](const uint8_t* b) {
    return Hex(b, 8) + "," + Hex(b + 8, 4) + "," + Hex(b + 12, 4) + ",\r\n";
  };
  auto narrow = [](const uint8_t* b, bool comma) {
    return Hex(b, 4) + "," + Hex(b + 4, 4) + (comma ? ",\r\n" : "\r\n");
  };
  // The lines start at bytes 0, 16, 32, 40, 56 and 64, and the last takes 8 more, so the version
  // block must hold at least 72 bytes.
  return wide(p) + wide(p + 16) + narrow(p + 32, true) + wide(p + 40) + narrow(p + 56, false) +
         narrow(p + 64, false);
}

}  // namespace

std::string FormatMachineInfoLog(const MachineInfoHeader& header, const CSSWInfo& settings) {
  const platform::LocalTime& t = header.time;
  const bool version_empty = settings.Version()[0] == 0;
  std::string text = std::string(kProductDesignation) + "\r\n" + header.file_version + "\r\n";
  text += platform::Format("%04d%02d%02d.%02d%02d%02d %d\r\n", t.year, t.month, t.day, t.hour,
                           t.minute, t.second, header.service_object_version);
  if (version_empty) text += Hex(settings.Identity().data(), CSSWInfo::kIdentitySize) + "\r\n";
  // Bank 1 comes before bank 0 in the file, with the optional information block between them.
  text += BankDump(settings.Bank1());
  if (version_empty) {
    text += Hex(settings.Information().data(), CSSWInfo::kInformationSize) + "\r\n";
  }
  text += BankDump(settings.Bank0());
  text += platform::Format("%02x\r\n", settings.Mode());
  return text + VersionDump(settings.Version());
}

bool WriteMachineInfoLogFile(const std::string& directory, const MachineInfoHeader& header,
                             const CSSWInfo& settings) {
  if (directory.empty()) return false;
  return platform::ReplaceFileAtomically(platform::JoinPath(directory, kMachineInfoLogName),
                                         FormatMachineInfoLog(header, settings),
                                         platform::FileUse::kLog);
}

std::string LibraryFileVersion() { return OSTREL_FILE_VERSION; }
