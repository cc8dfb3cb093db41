#include "service-object/config/serial_log_setting.h"

#include "platform/text/text.h"

namespace {

constexpr int32_t kMaxField = 32767;

// Takes the field at the start of `rest` when it begins with `prefix`: its text goes to
// `field` and `rest` moves past the ";" that ends it (to nothing when none does).
bool TakeField(std::string_view* rest, std::string_view prefix, std::string_view* field) {
  if (!rest->starts_with(prefix)) return false;
  const std::string_view body = rest->substr(prefix.size());
  const size_t semicolon = body.find(';');
  *field = body.substr(0, semicolon);
  *rest = semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
  return true;
}

int32_t FieldNumber(std::string_view text, int32_t otherwise) {
  const int32_t number = platform::StrToL32(text);
  return number >= 1 && number <= kMaxField ? number : otherwise;
}

}  // namespace

SerialLogSetting ParseSerialLogSetting(std::string_view text) {
  const size_t semicolon = text.find(';');
  SerialLogSetting setting;
  setting.name = std::string(text.substr(0, semicolon));
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
  std::string_view size_text;
  std::string_view history_text;
  for (int field = 0; field < 2; ++field) {
    if (!TakeField(&rest, "size=", &size_text) && !TakeField(&rest, "history=", &history_text)) break;
  }
  setting.size_kb = FieldNumber(size_text, 20);
  setting.history = FieldNumber(history_text, 1);
  return setting;
}

std::string SerialLogPath(std::string_view log_dir, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return "";
  return std::string(log_dir) + std::string(name);
}
