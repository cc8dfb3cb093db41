// How long the configuration tool takes to load a device's settings before its dialog shows,
// when the registry file is large: the device among N other keys of eight values each
// (default 58000 keys, about 34 MB). The load reads and parses the file once, so the time grows
// with the file's size, not with the number of values it asks for.
//
// Usage: ondara-load [KEYS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "configuration-tool/settings/device_keys.h"
#include "configuration-tool/settings/setting_values.h"
#include "platform/files/files.h"

namespace {

constexpr int kLoads = 5;
constexpr double kGoalMs = 3000;

// In the order the registry writes its keys (sorted by name), as in a file it saved.
bool AppendFillerKeys(const std::string& file, int keys) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (int k = 0; k < keys; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "Vendor%02d\\Key%07d", k * 50 / keys, k);
    out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Filler\\" << name << "]\r\n";
    for (int v = 0; v < 8; ++v) {
      out << "\"Value" << v << "\"=\"some text of a setting that takes a little room " << k * 8 + v << "\"\r\n";
    }
    out << "\r\n";
  }
  return static_cast<bool>(out);
}

double LoadOnceMs() {
  ondara::CSettingValues values;
  std::string compatibility;
  const auto start = std::chrono::steady_clock::now();
  const ondara::LoadStatus status = ondara::LoadSettings(platform::Registry::Default(), &values, &compatibility);
  const auto end = std::chrono::steady_clock::now();
  if (status != ondara::LoadStatus::kOk) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 58000;
  const std::string measure = "configuration tool's load, " + std::to_string(keys) + " other keys";
  const std::string goal = "a few seconds at most (< " + bench::Fixed(kGoalMs, 0) + " ms)";
  bench::ScratchDir dir("ondara-load");
  ondara::NewDevice device;
  device.logical_device_name = bench::kDeviceName;
  device.device_name = bench::kDeviceName;
  device.log_dir = dir.Path() + "/logs";
  if (!ondara::MakeDeviceKeys(platform::Registry::Default(), device) || !AppendFillerKeys(dir.RegistryFile(), keys)) {
    bench::PrintRow(measure, "not measured: cannot write the registry file", goal, "-");
    return 1;
  }
  const int64_t bytes = platform::FileSize(dir.RegistryFile());
  std::vector<double> samples;
  for (int i = 0; i < kLoads; ++i) {
    const double ms = LoadOnceMs();
    if (ms < 0) {
      bench::PrintRow(measure, "not measured: the device's keys were not found", goal, "-");
      return 1;
    }
    samples.push_back(ms);
  }
  const double median = bench::Percentile(samples, 50);
  std::fprintf(stderr, "ondara-load: %d keys, %lld bytes, %d loads, median %.1f ms, max %.1f ms\n", keys,
               static_cast<long long>(bytes), kLoads, median, bench::Percentile(samples, 100));
  bench::PrintRow(measure,
                  "median " + bench::Fixed(median, 1) + " ms (" + bench::Fixed(static_cast<double>(bytes) / 1e6, 1) +
                      " MB file)",
                  goal, bench::Met(median < kGoalMs));
  return 0;
}
