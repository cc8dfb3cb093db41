/*
 * Turns dialog values into lists, states and texts without touching a window or any tool global.
 * Ports are ordered by the number in their name, target items and codes convert through a pair of
 * inverse functions, and the parsers return nullopt for input that must not reach a run.
 */
#include "download-tool/gui/gui_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vosik::gui {

namespace {

// Skips blanks and one sign, then reads digits up to the first other character; none give 0. The
// value bound ends the loop before long long could overflow.
int LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000000000; ++i) value = value * 10 + (text[i] - '0');
  return int(negative ? -value : value);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// "COM10" gives 10. "/dev/ttyS0" holds no "COM" and gives 0, because its third character is a
// letter.
int ComNumber(std::string_view name) {
  const size_t com = name.find("COM");
  if (com != std::string_view::npos) return LeadingNumber(name.substr(com + 3));
  return name.size() > 2 ? LeadingNumber(name.substr(2)) : 0;
}

bool CompareComNames(std::string_view a, std::string_view b) { return ComNumber(a) < ComNumber(b); }

std::vector<std::string> SortedPortNames(std::vector<std::string> names) {
  // By number COM2 goes before COM10, which a sort by text would reverse.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CompareComNames(a, b); });
  return names;
}

int TargetCodeOfItem(int item) {
  if (item < 0) return -1;
  // Code 4 is skipped: item 3 is code 3, item 4 is code 5 and item 5 is code 6.
  return item < 4 ? item : item + 1;
}

int ItemOfTargetCode(int code) {
  if (code < 0 || code == 4 || code > 6) return -1;
  return code < 4 ? code : code - 1;
}

int RadioOfFunction(int function) { return function >= 1 && function <= 4 ? function - 1 : kUpdate; }

GroupStates GroupsOf(int radio) {
  switch (radio) {
    case kUpdate: return {true, true, true, false, false};
    case kLogCollection: return {true, false, false, true, false};
    case kSswSetting: return {true, true, false, false, true};
    // The version check and any unknown index enable no group.
    default: return {};
  }
}

std::optional<int> ParseSswNumber(std::string_view text) {
  const std::string t = Trim(text);
  // At most three digits reach stoi, so it cannot throw; "007" gives 7, while "1A" is refused here
  // and "0" and "201" by the range below.
  if (t.empty() || t.size() > 3 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int number = std::stoi(t);
  if (number < 1 || number > 200) return std::nullopt;
  return number;
}

std::optional<int> ParseSswValue(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return 0;
  // Two hex digits cannot exceed 0xFF, so no range test follows. "1F" gives 31, and "0x" is
  // refused for its x. The cast is needed because isxdigit is undefined for negative char values.
  if (t.size() > 2 || !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::stoi(t, nullptr, 16);
}

std::string SswListLine(int number, int value) {
  char line[32];
  // The widths are minimums: 3 and 5 give "SSW03 = 05", and 200 keeps its three digits.
  std::snprintf(line, sizeof line, "SSW%02d = %02X", number, value);
  return line;
}

namespace {

std::string Fields(const std::string& target, const std::string& port, const std::string& baud) {
  return "Target=" + target + ",Port=" + port + ",BaudRate=" + baud;
}

}  // namespace

std::string UpdateEventText(const std::string& target, const std::string& port, const std::string& baud,
                            const std::string& ini, const std::string& mot, bool overwrite) {
  return Fields(target, port, baud) + ",Domain=ALL,INI=" + ini + ",MOT=" + mot +
         ",OverWrite=" + (overwrite ? "TRUE" : "FALSE");
}

// The title goes in a second time after its field, as the tool has always logged it.
std::string LogEventText(const std::string& target, const std::string& port, const std::string& baud,
                         const std::string& ini, const std::string& title) {
  return Fields(target, port, baud) + ",INI=" + ini + ",TITLE=" + title + "," + title;
}

std::string SswEventText(const std::string& target, const std::string& port, const std::string& baud,
                         const std::string& ini, bool direct, const std::string& number_text,
                         const std::string& value_text) {
  std::string text = Fields(target, port, baud) + ",INI=" + ini + ",";
  if (!direct) return text + "DIRECT=FALSE";
  return text + "DIRECT=TRUE,SSWNO=" + number_text + ",VALUE=" + value_text;
}

std::string VersionEventText(const std::string& target, const std::string& port, const std::string& baud) {
  return Fields(target, port, baud);
}

}  // namespace vosik::gui
