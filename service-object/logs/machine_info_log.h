#pragma once
// The machine-information log "BELMI.log" in the log directory: a single file, replaced whole
// each time the service object refreshes its view of the machine, holding the product
// designation, the library's file version, the time with the service-object version, and dumps
// of the machine's identity, switch banks, information, mode and version data. No Japanese.
// Pure functions apart from the file: any thread (the status-monitor thread writes it).

#include <cstdint>
#include <string>

#include "machine-link/settings/ssw_info.h"
#include "platform/clock/clock.h"

inline constexpr const char* kMachineInfoLogName = "BELMI.log";
inline constexpr const char* kProductDesignation = "QMV-615K";

// What the log records besides the machine's settings.
struct MachineInfoHeader {
  std::string file_version;          // the library's FileVersion; empty when unknown
  int32_t service_object_version = 0;  // the ServiceObjectVersion property
  platform::LocalTime time;
};

// The whole file text, lines ending in CR LF. The identity and information blocks appear only
// while the first byte of the version block is 0.
std::string FormatMachineInfoLog(const MachineInfoHeader& header, const CSSWInfo& settings);

// Replaces directory/BELMI.log atomically. False, and nothing written, when the directory is
// empty or the file cannot be written.
bool WriteMachineInfoLogFile(const std::string& directory, const MachineInfoHeader& header,
                             const CSSWInfo& settings);

// The library's own file version, fixed when it was built.
std::string LibraryFileVersion();
