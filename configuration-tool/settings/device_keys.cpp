/*
 * Prepares the registry for a device in two stages: it creates the keys, then writes their values
 * in a single SetValues call. The device key is read in between, so that only values it lacks get
 * a starting text. Running it again therefore fills gaps and keeps stored settings, but it does
 * write the edited device's name and the name's mapping each time.
 */
#include "configuration-tool/settings/device_keys.h"

#include <utility>
#include <vector>

#include "configuration-tool/settings/setting_values.h"

namespace ondara {

using platform::RegistryRoot;
using platform::RegistryStatus;
using platform::RegistryValue;
using value_rules::Rule;
using value_rules::ValueId;
using value_rules::ValueRule;

namespace {

using V = ValueId;

// A written value under the tool's own name; one the tool neither shows nor writes under the
// service object's.
std::string StartingName(ValueId value) {
  const ValueRule& rule = Rule(value);
  return rule.tool_name != nullptr ? rule.tool_name : rule.name;
}

// The port, the log folders and the model come from the caller; the other texts are fixed. The
// rows down to the inner comment follow the order of SaveOrder(). A value that the tool starts to
// save needs a row here too, or a new device begins without it.
std::vector<std::pair<ValueId, std::string>> StartingValues(const NewDevice& d) {
  return {
      {V::kPort, d.port}, {V::kBaudRate, "9600"}, {V::kRepayType, "Amount"}, {V::kPauseDepositReturnTiming, "Sync"},
      {V::kFixDepositReturnTiming, "Sync"}, {V::kDataEventTiming, "Once"}, {V::kDirectIOEventTiming, "RealTime"},
      {V::kReadCashCountsStyle, "0"}, {V::kSupplyCountMode, "1"}, {V::kReadCashCounts, "FALSE"},
      {V::kBeginDepositPreCheck, "FALSE"}, {V::kWriteLog, "TRUE"}, {V::kRealRead, "FALSE"},
      {V::kMaintenanceLogRead, "FALSE"}, {V::kCompatibility, "0"}, {V::kLogSaveCount, "2147483647"},
      {V::kLogSaveDate, "7"}, {V::kLogSaveDir, d.log_dir}, {V::kEnabledMode, "None"},
      {V::kDepositErrorEvent, "DIEVT"}, {V::kDataEventEnabled, "All"}, {V::kAutoNego, "TRUE"},
      {V::kBillFullStatusEvent, "STORE"}, {V::kDataEventlog, "TRUE"}, {V::kHardLogSaveDir, d.log_dir},
      {V::kSeisaCommandPreCheck, "TRUE"}, {V::kStatusreadCommandPreCheck, "TRUE"},
      // Values the tool neither shows nor writes.
      {V::kDeviceName, d.device_name}, {V::kDescription, "Cash changer " + d.device_name},
      {V::kRJBoxPreCheck, "TRUE"}, {V::kBeginDepositWorking, "Pause"}, {V::kDispenseTimeOut, "0"},
      {V::kDeviceExitValue, "1"},
  };
}

}  // namespace

bool MakeDeviceKeys(const platform::Registry& registry, const NewDevice& device) {
  const std::string key_name = device.device_key_name.empty() ? device.logical_device_name : device.device_key_name;
  const std::string device_path = std::string(kClassKeyPath) + "\\" + key_name;
  // The keys are made before any value is written, because SetValues can answer that a key is not
  // found. The class key is the parent part of device_path.
  for (const std::string& path : {std::string(kDeviceNameKeyPath), device_path}) {
    if (!registry.CreateKey(RegistryRoot::kLocalMachine, path)) return false;
  }
  const std::optional<platform::RegistryKey> key = registry.OpenKey(RegistryRoot::kLocalMachine, device_path);
  std::vector<RegistryValue> missing;
  for (const auto& [value, text] : StartingValues(device)) {
    const std::string name = StartingName(value);
    RegistryValue stored;
    // Only "value not found" counts as missing: a stored rate of 4800 is not reset to 9600, and a
    // value that gives some other status is left alone.
    if (key->QueryValue(name, &stored) == RegistryStatus::kValueNotFound) missing.push_back(RegistryValue::String(name, text));
  }
  // The class key maps the logical name to the key name. With the logical name Till1 and the key
  // CashA it gets the value Till1 = CashA, the link that LoadSettings follows from LogDevName to
  // the device key.
  const std::vector<platform::RegistryKeyValues> keys = {
      {RegistryRoot::kLocalMachine, kDeviceNameKeyPath, {RegistryValue::String(kLogDevNameValue, device.logical_device_name)}},
      {RegistryRoot::kLocalMachine, kClassKeyPath, {RegistryValue::String(device.logical_device_name, key_name)}},
      {RegistryRoot::kLocalMachine, device_path, std::move(missing)},
  };
  return registry.SetValues(keys) == RegistryStatus::kOk;
}

}  // namespace ondara
