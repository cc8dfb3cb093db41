#include "configuration-tool/settings/device_keys.h"

#include <utility>
#include <vector>

#include "configuration-tool/settings/setting_values.h"

namespace ondara {

using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryValue;

namespace {

std::vector<std::pair<std::string, std::string>> StartingValues(const NewDevice& d) {
  return {
      {"PORT", d.port}, {"Baudrate", "9600"}, {"RepayType", "Amount"}, {"PauseDepositReturnTiming", "Sync"},
      {"FixDepositReturnTiming", "Sync"}, {"DataEventTiming", "Once"}, {"DirectIOEventTiming", "RealTime"},
      {"ReadCashCountsStyle", "0"}, {"SupplyCountMode", "1"}, {"ReadCashCounts", "FALSE"},
      {"BeginDepositPreCheck", "FALSE"}, {"WriteLog", "TRUE"}, {"RealRead", "FALSE"}, {"MaintenanceLogRead", "FALSE"},
      {"Compatibility", "0"}, {"LogSaveCount", "2147483647"}, {"LogSaveDate", "7"}, {"LogSaveDir", d.log_dir},
      {"EnabledMode", "None"}, {"DepositErrorEvent", "DIEVT"}, {"DataEventEnabled", "All"}, {"AutoNego", "TRUE"},
      {"Bill_FullStatusEvent", "STORE"}, {"DataEventLog", "TRUE"}, {"HardLogSaveDir", d.log_dir},
      {"SEISA_CommandPreCheck", "TRUE"}, {"STATUSREAD_CommandPreCheck", "TRUE"},
      // Values the tool neither shows nor writes.
      {"DeviceName", d.device_name}, {"Description", "Cash changer " + d.device_name}, {"RJBoxPreCheck", "TRUE"},
      {"BeginDepositWorking", "Pause"}, {"DispenseTimeOut", "0"}, {"DeviceExitValue", "1"},
  };
}

}  // namespace

bool MakeDeviceKeys(const platform::Registry& registry, const NewDevice& device) {
  const std::string key_name = device.device_key_name.empty() ? device.logical_device_name : device.device_key_name;
  const std::string device_path = std::string(kClassKeyPath) + "\\" + key_name;
  for (const std::string& path : {std::string(kDeviceNameKeyPath), device_path}) {
    if (!registry.CreateKey(RegistryRoot::kLocalMachine, path)) return false;
  }
  const std::optional<platform::RegistryKey> key = registry.OpenKey(RegistryRoot::kLocalMachine, device_path);
  std::vector<RegistryValue> missing;
  for (const auto& [name, text] : StartingValues(device)) {
    RegistryValue stored;
    if (key->QueryValue(name, &stored) == RegistryStatus::kValueNotFound) missing.push_back(RegistryValue::String(name, text));
  }
  const std::vector<platform::RegistryKeyValues> keys = {
      {RegistryRoot::kLocalMachine, kDeviceNameKeyPath, {RegistryValue::String(kLogDevNameValue, device.logical_device_name)}},
      {RegistryRoot::kLocalMachine, kClassKeyPath, {RegistryValue::String(device.logical_device_name, key_name)}},
      {RegistryRoot::kLocalMachine, device_path, std::move(missing)},
  };
  return registry.SetValues(keys) == RegistryStatus::kOk;
}

}  // namespace ondara
