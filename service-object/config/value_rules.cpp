/*
 * Holds one table row per configuration value and the code that turns a value's text into an
 * outcome: an accepted number or a refusal. ReadValue does the reading, picking a path by the
 * row's form; Applies and IsRead decide from the device name and logging state whether a row
 * counts at all. ServiceRefuses joins the two, and ToolRefusesNumber puts a range check of its own
 * in front. The table is constant and indexed by ValueId, so its order has to follow that
 * enumeration.
 */
#include "service-object/config/value_rules.h"

#include <string>

#include "platform/text/text.h"

namespace value_rules {
namespace {

using V = ValueId;

// The largest int32_t. LogSaveCount uses it both as its upper limit and as the result for empty or
// out-of-range text, so "0" there gives 2147483647.
constexpr int32_t kNoLimit = 2147483647;

constexpr Word kTrueFalse[] = {{"TRUE", 1}, {"FALSE", 0}};
constexpr Word kFalseWord[] = {{"FALSE", 0}};
constexpr Word kNullPort[] = {{"NULL", 1}};
// Each device name maps to its own index in kDeviceNames. The assertion below compares the sizes
// alone, so a name added there needs an entry here with the matching index.
constexpr Word kDeviceNameWords[] = {
    {kDeviceNames[0], 0}, {kDeviceNames[1], 1}, {kDeviceNames[2], 2}, {kDeviceNames[3], 3},
    {kDeviceNames[4], 4}, {kDeviceNames[5], 5}, {kDeviceNames[6], 6}};
static_assert(std::size(kDeviceNameWords) == kDeviceNames.size());
// Used by a kNumber rule, so ReadNumber compares these by numeric value and not by spelling.
constexpr Word kBaudRates[] = {{"2400", 2400}, {"4800", 4800}, {"9600", 9600}};
// With the SupplyCountMode rule, "0" gives 0 and other text, such as "00", gives 1, as does empty
// text.
constexpr Word kSupplyCountZero[] = {{"0", 0, Match::kExact}};
constexpr Word kCashCountsStyles[] = {{"0", 0}, {"1", 1}};
constexpr Word kPauseTimings[] = {{"Async", 1}, {"Sync", 0}};
constexpr Word kFixTimings[] = {{"Async", 1}, {"AsyncStd", 2}, {"Sync", 0}};
constexpr Word kDirectIOTimings[] = {{"Delayed", 1}, {"Realtime", 0}};
// Only "TRUE" is taken in any letter case; "FALSE" must be written exactly so.
constexpr Word kPreCheckWords[] = {{"TRUE", 1}, {"FALSE", 0, Match::kExact}};
constexpr Word kEnabledModes[] = {{"Adjust", 1}, {"Repay", 2}, {"None", 0}};
constexpr Word kDataEventTimings[] = {{"Once", 0}, {"Realtime", 1}, {"Realtime&Notify", 2}};
constexpr Word kDepositWorkings[] = {{"Start", 0}, {"Pause", 1}};
constexpr Word kRepayTypes[] = {{"Amount", 0}, {"CashList", 1}};
// No word gives 0 here; the DepositErrorEvent rule supplies it for empty and unlisted text.
constexpr Word kDepositErrorEvents[] = {{"SUE", 1}, {"BOTH", 2}};
constexpr Word kDataEventWord[] = {{"DataEvent", 1}};
constexpr Word kBillFullStatusEvents[] = {{"STORE", 0}, {"NONE", 1}};
constexpr Word kTwoExits[] = {{"2", 2}};

// A value that is off only when it says FALSE, in any case, and on when empty.
constexpr ValueRule OnUnlessFalse(ValueId id, const char* name, const char* tool_name) {
  return {id, name, tool_name, ReadWhen::kAlways, Form::kWords, kFalseWord, Gives(1), Gives(1)};
}

// After the words come the outcome for empty text and the outcome for unmatched text. Optional
// parts follow: limits, then a key name with the number it forces, then the tool's range. The
// initializers are positional, which is why rows that need a later part fill the earlier ones with
// {}, 0 or std::nullopt.
constexpr ValueRule kRules[] = {
    {V::kWriteLog, "WriteLog", "WriteLog", ReadWhen::kAlways, Form::kWords, kFalseWord, kRequired, Gives(1)},
    {V::kLogSaveDir, "LogSaveDir", "LogSaveDir", ReadWhen::kAlways, Form::kText, {}, kRequired, Gives(0)},
    {V::kLogSaveCount, "LogSaveCount", "LogSaveCount", ReadWhen::kWhileLogging, Form::kNumber, {},
     Gives(kNoLimit), Gives(kNoLimit), Limits{1, kNoLimit, Gives(kNoLimit)}, {}, 0, ToolRange{0, kNoLimit}},
    {V::kLogSaveDate, "LogSaveDate", "LogSaveDate", ReadWhen::kWhileLogging, Form::kNumber, {}, kRequired,
     kRefusedNumber, Limits{1, 14, kRefusedNumber}, {}, 0, ToolRange{0, 14}},
    {V::kPort, "Port", "PORT", ReadWhen::kAlways, Form::kText, kNullPort, kRequired, Gives(0)},
    {V::kDeviceName, "DeviceName", nullptr, ReadWhen::kAlways, Form::kWords, kDeviceNameWords, kRequired,
     kRefusedDevice},
    {V::kDescription, "Description", nullptr, ReadWhen::kAlways, Form::kText, {}, kRequired, Gives(0)},
    {V::kBaudRate, "BaudRate", "Baudrate", ReadWhen::kAlways, Form::kNumber, kBaudRates, kRequired, kRefusedText},
    {V::kSupplyCountMode, "SupplyCountMode", "SupplyCountMode", ReadWhen::kAlways, Form::kWords, kSupplyCountZero,
     Gives(1), Gives(1)},
    {V::kRealRead, "RealRead", "RealRead", ReadWhen::kAlways, Form::kWords, kTrueFalse, kRequired, kRefusedText},
    {V::kReadCashCounts, "ReadCashCounts", "ReadCashCounts", ReadWhen::kAlways, Form::kWords, kTrueFalse, kRequired,
     kRefusedText},
    {V::kReadCashCountsStyle, "ReadCashCountsStyle", "ReadCashCountsStyle", ReadWhen::kAlways, Form::kWords,
     kCashCountsStyles, kRequired, kRefusedText},
    {V::kCompatibility, "Compatibility", "Compatibility", ReadWhen::kAlways, Form::kHexNumber, {}, Gives(0),
     Gives(0)},
    {V::kSerialLogFileName, "SerialLogFileName", nullptr, ReadWhen::kAlways, Form::kText, {}, Gives(0), Gives(0)},
    {V::kPauseDepositReturnTiming, "PauseDepositReturnTiming", "PauseDepositReturnTiming", ReadWhen::kAlways,
     Form::kWords, kPauseTimings, Gives(0), kRefusedText},
    {V::kFixDepositReturnTiming, "FixDepositReturnTiming", "FixDepositReturnTiming", ReadWhen::kAlways,
     Form::kWords, kFixTimings, Gives(0), kRefusedText},
    {V::kDirectIOEventTiming, "DirectIOEventTiming", "DirectIOEventTiming", ReadWhen::kAlways, Form::kWords,
     kDirectIOTimings, Gives(0), kRefusedText},
    {V::kBeginDepositPreCheck, "BeginDepositPreCheck", "BeginDepositPreCheck", ReadWhen::kAlways, Form::kWords,
     kPreCheckWords, Gives(0), kRefusedText},
    OnUnlessFalse(V::kRJBoxPreCheck, "RJBoxPreCheck", nullptr),
    {V::kEnabledMode, "EnabledMode", "EnabledMode", ReadWhen::kAlways, Form::kWords, kEnabledModes, Gives(0),
     kRefusedText},
    {V::kDataEventTiming, "DataEventTiming", "DataEventTiming", ReadWhen::kAlways, Form::kWords, kDataEventTimings,
     Gives(0), kRefusedText},
    {V::kBeginDepositWorking, "BeginDepositWorking", nullptr, ReadWhen::kAlways, Form::kWords, kDepositWorkings,
     Gives(1), kRefusedText},
    {V::kRepayType, "RepayType", "RepayType", ReadWhen::kAlways, Form::kWords, kRepayTypes, Gives(0), kRefusedText,
     std::nullopt, kDeviceNames[6], 1},
    {V::kMaintenanceLogRead, "MaintenanceLogRead", "MaintenanceLogRead", ReadWhen::kAlways, Form::kWords, kTrueFalse,
     Gives(0), kRefusedText},
    {V::kDepositErrorEvent, "DepositErrorEvent", "DepositErrorEvent", ReadWhen::kAlways, Form::kWords,
     kDepositErrorEvents, Gives(0), Gives(0)},
    {V::kHardLogSaveDir, "HardLogSaveDir", "HardLogSaveDir", ReadWhen::kOn710Series, Form::kText, {}, kRequired,
     Gives(0)},
    OnUnlessFalse(V::kAutoNego, "AutoNego", "AutoNego"),
    {V::kDataEventEnabled, "DataEventEnabled", "DataEventEnabled", ReadWhen::kAlways, Form::kWords, kDataEventWord,
     Gives(0), Gives(0)},
    OnUnlessFalse(V::kDataEventlog, "DataEventlog", "DataEventLog"),
    {V::kBillFullStatusEvent, "Bill_FullStatusEvent", "Bill_FullStatusEvent", ReadWhen::kAlways, Form::kWords,
     kBillFullStatusEvents, Gives(0), Gives(0)},
    OnUnlessFalse(V::kSeisaCommandPreCheck, "SEISA_CommandPreCheck", "SEISA_CommandPreCheck"),
    OnUnlessFalse(V::kStatusreadCommandPreCheck, "STATUSREAD_CommandPreCheck", "STATUSREAD_CommandPreCheck"),
    {V::kDispenseTimeOut, "DispenseTimeOut", nullptr, ReadWhen::kAlways, Form::kNumber, {}, Gives(0), Gives(0),
     Limits{0, 6000, Gives(0)}},
    {V::kDeviceExitValue, "DeviceExitValue", nullptr, ReadWhen::kOnQn710, Form::kNumber, kTwoExits, Gives(1),
     Gives(1)},
};
// Catches a ValueId added without a row, and keeps the loop in InIdOrder within the table.
static_assert(std::size(kRules) == kValueCount);

// Evaluated at compile time, so a swapped, repeated or misplaced row stops the build instead of
// making Rule return another value's settings.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < kValueCount; ++i) {
    if (static_cast<size_t>(kRules[i].id) != i) return false;
  }
  return true;
}
static_assert(InIdOrder(), "the rules are indexed by their ids");

bool Matches(const Word& word, std::string_view text) {
  return word.match == Match::kExact ? text == word.text : platform::EqualsIgnoreCase(text, word.text);
}

// Listed words are tried before the limits. DeviceExitValue has no limits, so "2" gives 2 and "3"
// gives its otherwise outcome, 1. DispenseTimeOut has limits of 0 to 6000, both included, so 6000
// is kept and 6001 gives 0.
Outcome ReadNumber(const ValueRule& rule, std::string_view text) {
  const int32_t number = platform::StrToL32(text);
  for (const Word& word : rule.words) {
    if (number == platform::StrToL32(word.text)) return Gives(word.gives);
  }
  // Once a rule has limits, its otherwise outcome is not consulted for numbers; limits.outside
  // takes that place.
  if (!rule.limits) return rule.otherwise;
  const Limits& limits = *rule.limits;
  return number >= limits.min && number <= limits.max ? Gives(number) : limits.outside;
}

}  // namespace

std::span<const ValueRule, kValueCount> ValueRules() { return kRules; }

// The id is used as an index without a check, so it must be a real ValueId below kValueCount.
const ValueRule& Rule(ValueId id) { return kRules[static_cast<size_t>(id)]; }

// Searches by name, not tool_name, ignoring letter case. Returns null when nothing matches, so
// callers must test the result; a found pointer refers to the constant table and stays valid.
const ValueRule* FindRule(std::string_view name) {
  for (const ValueRule& rule : kRules) {
    if (platform::EqualsIgnoreCase(rule.name, name)) return &rule;
  }
  return nullptr;
}

// A kWhileLogging rule counts as read even when logging is off. Only Applies takes the logging
// state into account, so the two functions can differ for LogSaveCount and LogSaveDate.
bool IsRead(const ValueRule& rule, const ReadingContext& context) {
  switch (rule.when) {
    case ReadWhen::kOn710Series:
      return context.device_name == kDeviceNames[5] || context.device_name == kDeviceNames[6];
    case ReadWhen::kOnQn710:
      return context.device_name == kDeviceNames[6];
    case ReadWhen::kAlways:
    case ReadWhen::kWhileLogging:
      break;
  }
  return true;
}

bool Applies(const ValueRule& rule, const ReadingContext& context) {
  if (rule.when == ReadWhen::kWhileLogging) return context.logging;
  return IsRead(rule, context);
}

// Does not ask whether the rule applies; ServiceRefuses makes that check first, and other callers
// have to do it themselves if it matters.
Outcome ReadValue(const ValueRule& rule, std::string_view text, const ReadingContext& context) {
  // Comes before the empty check because the key name alone decides. For RepayType under the key
  // kDeviceNames[6] the result is 1 whatever the text says, even "Amount" or nothing.
  if (!rule.key_override.empty() && context.key_name == rule.key_override) return Gives(rule.key_gives);
  // Must precede the matching below: empty text for WriteLog gives kRequired here, but would
  // otherwise fall through to 1.
  if (text.empty()) return rule.when_empty;
  switch (rule.form) {
    case Form::kNumber:
      return ReadNumber(rule, text);
    case Form::kHexNumber:
      // Read in base 16, so "10" gives 16. This form consults neither the words nor the limits nor
      // the otherwise outcome.
      return Gives(platform::StrToL32(text, nullptr, 16));
    case Form::kText:
    case Form::kWords:
      break;
  }
  // Free text takes this path too. For Port, "null" matches and gives 1, while other text gives 0;
  // a rule without words goes straight to its otherwise outcome.
  for (const Word& word : rule.words) {
    if (Matches(word, text)) return Gives(word.gives);
  }
  return rule.otherwise;
}

// A rule that does not apply is never refused, whatever its text. LogSaveDate "15" is refused
// while logging is on and passes when it is off.
bool ServiceRefuses(const ValueRule& rule, std::string_view text, const ReadingContext& context) {
  return Applies(rule, context) && ReadValue(rule, text, context).verdict != Verdict::kAccepted;
}

bool ToolRefusesNumber(const ValueRule& rule, int64_t number, const ReadingContext& context) {
  // Checked whether or not the rule applies. For LogSaveDate, 15 is refused here even with logging
  // off, while 0 is within the tool's range and is refused by the next step only when logging is
  // on.
  if (rule.tool_range && (number < rule.tool_range->min || number > rule.tool_range->max)) return true;
  // Going through text gives the number the same reading as a stored value. With DispenseTimeOut,
  // 7000 is not refused, because its out-of-range outcome is an accepted 0.
  return ServiceRefuses(rule, std::to_string(number), context);
}

}  // namespace value_rules
