#pragma once
// The registry keys that the configuration tool expects, for a new device: the suite has no
// installer, so this is the documented step that makes them (scripts/make-registry-keys.sh).
// Values the device key holds already are kept; missing ones get a starting value that the
// service object accepts, so that the device opens before the tool has changed anything.

#include <string>

#include "platform/registry/registry.h"

namespace ondara {

struct NewDevice {
  std::string logical_device_name;  // becomes LogDevName, the device the tool edits
  std::string device_key_name;      // the key under the class key ("" : the logical name)
  std::string device_name = "BelmiVEK-90-E/QN-90";  // the machine model (DeviceName)
  std::string port = "NULL";        // "NULL": no machine; "PIPE", "COMn" or a device path
  std::string log_dir;              // LogSaveDir and HardLogSaveDir
};

// Creates the device-name key, the class key and the device key with their values. False when
// the registry file cannot be written.
bool MakeDeviceKeys(const platform::Registry& registry, const NewDevice& device);

}  // namespace ondara
