#pragma once
// The main dialog's rules without its window: the order of the port list, the target and baud
// lists, which groups each function enables, the checks of a direct switch input, and the
// texts of its "Interactive[Execute]" log events. Pure functions: any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vosik::gui {

// The number a port name carries: read after "COM" when the text holds it, else from its third
// character; no digits there read as 0.
int ComNumber(std::string_view name);
// Orders two port names by that number.
bool CompareComNames(std::string_view a, std::string_view b);
// The port list: the names in that order, names with the same number kept as they came.
std::vector<std::string> SortedPortNames(std::vector<std::string> names);

// The target list's items in order, and the target code of each (item i is code i below 4 and
// i + 1 from 4 on; code 4 has no item).
inline constexpr std::array<const char*, 6> kTargetTexts = {"BILL MAIN", "BILL BV  ", "COIN MAIN",
                                                            "COIN HGM",  "COIN DRAWER", "MAIN CPU"};
int TargetCodeOfItem(int item);  // -1 for -1 (no selection)
int ItemOfTargetCode(int code);  // -1 for a code without an item

inline constexpr std::array<const char*, 4> kBaudTexts = {"2400", "4800", "9600", "115200"};

// The four functions, as the radio index counts them.
enum Function { kUpdate = 0, kLogCollection = 1, kSswSetting = 2, kVersionCheck = 3 };
// The radio index that a start-up function number (1 to 4) selects; any other number: update.
int RadioOfFunction(int function);

struct GroupStates {
  bool ini = false;     // parameter file group
  bool target = false;  // target list
  bool image = false;   // firmware image group
  bool log = false;     // log group
  bool ssw = false;     // SSW group
  bool operator==(const GroupStates&) const = default;
};
GroupStates GroupsOf(int radio);

// A direct input's switch number: a whole decimal number from 1 to 200 once blanks around it
// are trimmed. nullopt otherwise.
std::optional<int> ParseSswNumber(std::string_view text);
// A direct input's value: a whole hexadecimal number from 0 to 0xFF once trimmed; an empty
// text is 0. nullopt otherwise.
std::optional<int> ParseSswValue(std::string_view text);

// The line "SSW%02d = %02X" of the SSW list.
std::string SswListLine(int number, int value);

// The texts of the "Interactive[Execute]" events, field by field.
std::string UpdateEventText(const std::string& target, const std::string& port, const std::string& baud,
                            const std::string& ini, const std::string& mot, bool overwrite);
std::string LogEventText(const std::string& target, const std::string& port, const std::string& baud,
                         const std::string& ini, const std::string& title);
std::string SswEventText(const std::string& target, const std::string& port, const std::string& baud,
                         const std::string& ini, bool direct, const std::string& number_text,
                         const std::string& value_text);
std::string VersionEventText(const std::string& target, const std::string& port, const std::string& baud);

// Blanks, tabs and line ends removed from both ends.
std::string Trim(std::string_view text);

}  // namespace vosik::gui
