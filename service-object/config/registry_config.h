#pragma once
// The service object's registry configuration: the 34 text values of the device key
// HKEY_LOCAL_MACHINE\SOFTWARE\OLEforRetail\ServiceOPOS\CashChanger\<logical device name>,
// read once when the service opens, and the BaudRate write-back of the rate negotiation.
//
// Texts are CP932 bytes. What each value accepts and gives, and when it is read, is the value
// rules' table (value_rules.h), which the configuration tool reads too; this reader applies it
// and stores the settings. The log directories (LogSaveDir, HardLogSaveDir) are POSIX paths:
// the stored text is used as given, so a Windows path such as "D:\Pos\Log" names one relative
// directory whose name holds backslashes; no drive letter is mapped. The reader creates the
// directory and appends "/" when the text does not end with one. The serial call log's name,
// which the registry also gives, must stay inside the log directory (see SerialLogPath).
// Every name that the settings hand to the file system (the two directories, the call log's
// name, a port's device path) is the UTF-8 form of the stored CP932 text
// (platform::FileSystemName); the pairs of the call's parameter text keep the stored bytes.
//
// ReadRegistry runs on the thread that opens the service, before any other thread of the
// service exists. WriteBackBaudRate may run on any thread (the status-monitor thread uses it);
// the registry file's lock keeps it from losing values that other writers set meanwhile.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine-link/records/method_record.h"
#include "platform/registry/registry.h"
#include "service-object/config/registry_settings.h"

inline constexpr char kDeviceClassKeyPath[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger";
inline constexpr int32_t kOpenResultRegistry = 403;
inline constexpr int32_t kResultNoService = 104;

// What one reading of the device key gives besides the settings.
struct RegistryReadResult {
  bool ok = false;
  int32_t open_result = 0;  // 0, or kOpenResultRegistry when ok is false
  // ",Name=text" for every value read so far, in reading order, with the texts as stored.
  std::string pairs;
  // On failure the text that replaces the call's parameter text; empty when it is not
  // replaced (a DeviceName that names no known model leaves the pairs).
  std::string failure_text;
};

// The device key's path below HKEY_LOCAL_MACHINE: the class key, "\" and the name as given.
std::string DeviceKeyPath(std::string_view logical_device_name);

// Reads and checks the values in their fixed order, storing each accepted value in *settings;
// values that a model does not read, and those after a failure, keep what *settings held.
// Never creates or changes anything in the registry; it does create the log directories. The
// registry file is read once (the port's device is looked up in the same reading).
RegistryReadResult ReadRegistrySettings(const platform::RegistrySnapshot& registry,
                                        std::string_view logical_device_name,
                                        RegistrySettings* settings);
RegistryReadResult ReadRegistrySettings(const platform::Registry& registry,
                                        std::string_view logical_device_name,
                                        RegistrySettings* settings);

// ReadRegistrySettings on the default registry, applied to the open call's record: on success
// the pairs are appended to its parameter text; on failure it gets ResultCode 104,
// ResultCodeExtended 0 and OpenResult 403, and the failure text (when there is one) replaces
// its parameter text after the pairs were appended. True when every value was accepted.
bool ReadRegistry(std::string_view logical_device_name, CMethodRecord& record,
                  RegistrySettings* settings);

// Sets the device key's value BaudRate to the rate as decimal text (REG_SZ), keeping the name's
// stored letter case and every other value, in one reading and one save of the registry file.
// False, with nothing written, when the key does not exist (it is never created) or the
// registry file cannot be written.
bool WriteBackBaudRate(const platform::Registry& registry, std::string_view logical_device_name,
                       uint32_t baud_rate);
bool WriteBackBaudRate(std::string_view logical_device_name, uint32_t baud_rate);
