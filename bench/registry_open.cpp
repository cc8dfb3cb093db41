// How long the open's registry reading takes when the registry file is large: the device key
// among N other keys of eight values each (default 5000 keys, about 2 MB). The open reads and
// parses the file once, so the time grows with the file's size, not with the number of values
// the open asks for.
//
// Usage: registry-open [KEYS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/files/files.h"
#include "service-object/config/registry_config.h"

namespace {

constexpr int kReads = 10;
constexpr double kGoalMs = 250;

bool AppendFillerKeys(const std::string& file, int keys) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (int k = 0; k < keys; ++k) {
    out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Filler\\Vendor" << k % 50 << "\\Key" << k << "]\r\n";
    for (int v = 0; v < 8; ++v) {
      out << "\"Value" << v << "\"=\"some text of a setting that takes a little room " << k * 8 + v
          << "\"\r\n";
    }
    out << "\r\n";
  }
  return static_cast<bool>(out);
}

double ReadOnceMs() {
  RegistrySettings settings;
  const auto start = std::chrono::steady_clock::now();
  const RegistryReadResult result =
      ReadRegistrySettings(platform::Registry::Default(), bench::kDeviceName, &settings);
  const auto end = std::chrono::steady_clock::now();
  if (!result.ok) return -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 5000;
  const std::string measure = "open's registry reading, " + std::to_string(keys) + " other keys";
  const std::string goal = "well under 1 s (< " + bench::Fixed(kGoalMs, 0) + " ms)";
  bench::ScratchDir dir("registry-open");
  if (!dir.WriteDeviceKey("PIPE") || !AppendFillerKeys(dir.RegistryFile(), keys)) {
    bench::PrintRow(measure, "not measured: cannot write the registry file", goal, "-");
    return 1;
  }
  const int64_t bytes = platform::FileSize(dir.RegistryFile());
  std::vector<double> samples;
  for (int i = 0; i < kReads; ++i) {
    const double ms = ReadOnceMs();
    if (ms < 0) {
      bench::PrintRow(measure, "not measured: the device key was not accepted", goal, "-");
      return 1;
    }
    samples.push_back(ms);
  }
  const double median = bench::Percentile(samples, 50);
  std::fprintf(stderr, "registry-open: %d keys, %lld bytes, %d reads, median %.1f ms, max %.1f ms\n",
               keys, static_cast<long long>(bytes), kReads, median, bench::Percentile(samples, 100));
  bench::PrintRow(measure, "median " + bench::Fixed(median, 1) + " ms (" +
                               bench::Fixed(static_cast<double>(bytes) / 1e6, 1) + " MB file)",
                  goal, bench::Met(median < kGoalMs));
  return 0;
}
