#pragma once
// A registry file for the configuration tool's tests, written as text the way the registry
// editor exports it ("REGEDIT4", CRLF): the device-name key with LogDevName "Till 1", the class
// key mapping "Till 1" to the device key (by default "BelmiQN-710"; "Other" to "BelmiQN-520"),
// and the device key with the values a test gives.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "configuration-tool/settings/setting_values.h"
#include "platform/registry/registry.h"

namespace ondara::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline constexpr char kDevicePath[] = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashChanger\\BelmiQN-710";

class RegistryFixture {
 public:
  explicit RegistryFixture(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~RegistryFixture() { std::filesystem::remove_all(dir_); }

  // Keys named in `leave_out` are not written.
  void Write(const Pairs& values, const std::vector<std::string>& leave_out = {}) {
    WriteDevice("BelmiQN-710", values, leave_out);
  }
  // The same with another device key; `more` is appended (keys in the file's text form).
  void WriteDevice(const std::string& device_key, const Pairs& values, const std::vector<std::string>& leave_out = {},
                   const std::string& more = "") {
    device_path_ = std::string(kClassKeyPath) + "\\" + device_key;
    std::ofstream(File(), std::ios::binary) << Text(device_key, values, leave_out) << more;
  }
  // The file's text for a device key and its values.
  static std::string Text(const std::string& device_key, const Pairs& values, const std::vector<std::string>& leave_out = {}) {
    const auto kept = [&](const std::string& path) { return std::find(leave_out.begin(), leave_out.end(), path) == leave_out.end(); };
    const std::string device_path = std::string(kClassKeyPath) + "\\" + device_key;
    std::string text = "REGEDIT4\r\n\r\n";
    if (kept(kDeviceNameKeyPath)) text += Section(kDeviceNameKeyPath, {{"LogDevName", "Till 1"}});
    if (kept(kClassKeyPath)) text += Section(kClassKeyPath, {{"Till 1", device_key}, {"Other", "BelmiQN-520"}});
    if (kept(device_path)) text += Section(device_path, values);
    if (kept(kClassKeyPath) && device_key != "BelmiQN-520") text += Section(std::string(kClassKeyPath) + "\\BelmiQN-520", {});
    return text;
  }

  std::string File() const { return (dir_ / "registry.reg").string(); }
  std::string Dir() const { return dir_.string(); }
  platform::Registry Reg() const { return platform::Registry(File()); }
  std::string Bytes() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string DeviceText(const char* name) const {
    return Reg().OpenKey(platform::RegistryRoot::kLocalMachine, device_path_)->QueryText(name);
  }

 private:
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out + "\"";
  }
  static std::string Section(const std::string& path, const Pairs& values) {
    std::string out = "[HKEY_LOCAL_MACHINE\\" + path + "]\r\n";
    for (const auto& [name, text] : values) out += Quote(name) + "=" + Quote(text) + "\r\n";
    return out + "\r\n";
  }

  std::filesystem::path dir_;
  std::string device_path_ = kDevicePath;
};

// Runs a test's body in a folder of its own, so that the log directories that the service
// object's reader makes for relative LogSaveDir and HardLogSaveDir texts land there. Declare it
// after the fixture that owns the folder, so that the old directory is back before the folder
// is removed.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDirectory() { std::filesystem::current_path(before_); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace ondara::testing
