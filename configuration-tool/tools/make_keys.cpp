// ondara-make-keys: makes the registry keys that the configuration tool and the service object
// expect for one device (the suite has no installer). See scripts/make-registry-keys.sh.
//
//   ondara-make-keys LOGICAL_NAME [--model DEVICE_NAME] [--port PORT] [--log-dir DIR] [--key NAME]

#include <cstdio>
#include <cstring>
#include <string>

#include "configuration-tool/settings/device_keys.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-' || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s LOGICAL_NAME [--model DEVICE_NAME] [--port PORT] [--log-dir DIR] [--key NAME]\n", argv[0]);
    return 2;
  }
  ondara::NewDevice device;
  device.logical_device_name = platform::Utf8ToCp932(argv[1]);
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string value = platform::Utf8ToCp932(argv[i + 1]);
    if (std::strcmp(argv[i], "--model") == 0) device.device_name = value;
    else if (std::strcmp(argv[i], "--port") == 0) device.port = value;
    else if (std::strcmp(argv[i], "--log-dir") == 0) device.log_dir = value;
    else if (std::strcmp(argv[i], "--key") == 0) device.device_key_name = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const platform::Registry registry = platform::Registry::Default();
  if (!ondara::MakeDeviceKeys(registry, device)) {
    std::fprintf(stderr, "cannot write the registry file %s\n", registry.FilePath().c_str());
    return 1;
  }
  std::printf("device %s made in %s\n", argv[1], registry.FilePath().c_str());
  return 0;
}
