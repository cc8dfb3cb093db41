// ondara-make-keys: makes the registry keys that the configuration tool and the service object
// expect for one device (the suite has no installer). See scripts/make-registry-keys.sh.
//
//   ondara-make-keys LOGICAL_NAME [--model DEVICE_NAME] [--port PORT] [--log-dir DIR] [--key NAME]

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "configuration-tool/settings/device_keys.h"
#include "platform/text/text.h"

namespace {

// The length of the UTF-8 character that starts at s[i], or 0 when none does there.
size_t Utf8CharLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t length = 0;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) length = 3;
  else if (c >= 0xF0 && c <= 0xF4) length = 4;
  else return 0;
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The argument as a message can show it: control characters and bytes that are no UTF-8 text
// as \xHH, so that the exact bytes given can be told apart.
std::string Shown(std::string_view argument) {
  std::string out;
  for (size_t i = 0; i < argument.size();) {
    const auto c = static_cast<unsigned char>(argument[i]);
    const size_t length = Utf8CharLength(argument, i);
    if (length == 0 || c < 0x20 || c == 0x7F || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      ++i;
    } else {
      out.append(argument.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-' || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s LOGICAL_NAME [--model DEVICE_NAME] [--port PORT] [--log-dir DIR] [--key NAME]\n", argv[0]);
    return 2;
  }
  const auto refused = [](const char* what, const char* argument) {
    std::fprintf(stderr,
                 "ondara-make-keys: %s \"%s\" cannot be stored as given: it is no UTF-8 text that the "
                 "registry file's CP932 holds exactly\n",
                 what, Shown(argument).c_str());
    return 2;
  };
  // A device key named "" (or only backslashes, which split into no name) is the class key
  // itself: the device's values would go there, beside every device; and an empty LOGICAL_NAME
  // would be the class key's default value.
  const auto no_name = [](const char* what, const char* argument) {
    std::fprintf(stderr, "ondara-make-keys: %s \"%s\" names no device: a device needs a name of its own\n",
                 what, Shown(argument).c_str());
    return 2;
  };
  const auto names_no_key = [](std::string_view name) {
    return name.find_first_not_of('\\') == std::string_view::npos;
  };
  if (names_no_key(argv[1])) return no_name("LOGICAL_NAME", argv[1]);
  ondara::NewDevice device;
  // Each argument is stored in the registry file's CP932, exactly as given, or refused: bytes
  // that are no UTF-8 text, or a character that CP932 lacks or holds as another, would be stored
  // as some other text and name another folder or device.
  const std::optional<std::string> logical_name = platform::Cp932NameOf(argv[1]);
  if (!logical_name) return refused("LOGICAL_NAME", argv[1]);
  device.logical_device_name = *logical_name;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string* target = nullptr;
    if (std::strcmp(argv[i], "--model") == 0) target = &device.device_name;
    else if (std::strcmp(argv[i], "--port") == 0) target = &device.port;
    else if (std::strcmp(argv[i], "--log-dir") == 0) target = &device.log_dir;
    else if (std::strcmp(argv[i], "--key") == 0) target = &device.device_key_name;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
    if (target == &device.device_key_name && names_no_key(argv[i + 1])) return no_name(argv[i], argv[i + 1]);
    const std::optional<std::string> value = platform::Cp932NameOf(argv[i + 1]);
    if (!value) return refused(argv[i], argv[i + 1]);
    *target = *value;
  }
  const platform::Registry registry = platform::Registry::Default();
  if (!ondara::MakeDeviceKeys(registry, device)) {
    std::fprintf(stderr, "cannot write the registry file %s\n", registry.FilePath().c_str());
    return 1;
  }
  std::printf("device %s made in %s\n", argv[1], registry.FilePath().c_str());
  return 0;
}
