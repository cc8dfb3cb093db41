#pragma once
// The rules of the device key's 34 text values, kept in one table that both the service
// object's registry reader and the configuration tool read, so that neither holds a copy of its
// own: each value's name as the service object reads it and as the tool writes it, the texts it
// accepts and the setting each gives, its limits and its default, and whether it depends on the
// model or on WriteLog. The tool is stricter than the service object in two places, and the
// table states both rules there: LogSaveCount, which the service object reads below 1 as no
// limit while the tool takes only 0 to 2147483647, and LogSaveDate, which the service object
// takes from 1 to 14 while the log is on (and passes over otherwise) while the tool takes 0 to
// 14 always and refuses 0 only while the log is on, as the service object does.
//
// Texts are CP932. "Any case" compares without regard to letter case (a Shift-JIS double-byte
// character counts as one character); numbers are read as decimal with an optional sign and
// leading blanks up to the first other character (none gives 0), saturating at 32 bits.
// Plain data and pure functions: any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The seven machine models by their device names, model numbers 0 to 6 in table order.
inline constexpr std::array<std::string_view, 7> kDeviceNames = {
    "BelmiVEK-90-E/QN-90",  "BelmiQN-520",     "BelmiVEK-520/QN-520", "BelmiVEK-520/QN-90",
    "BelmiVEK-90-E/QN-520", "BelmiVEK/QN-710", "BelmiQN-710",
};

namespace value_rules {

// The values in the service object's reading order.
enum class ValueId {
  kWriteLog, kLogSaveDir, kLogSaveCount, kLogSaveDate, kPort, kDeviceName, kDescription, kBaudRate,
  kSupplyCountMode, kRealRead, kReadCashCounts, kReadCashCountsStyle, kCompatibility,
  kSerialLogFileName, kPauseDepositReturnTiming, kFixDepositReturnTiming, kDirectIOEventTiming,
  kBeginDepositPreCheck, kRJBoxPreCheck, kEnabledMode, kDataEventTiming, kBeginDepositWorking,
  kRepayType, kMaintenanceLogRead, kDepositErrorEvent, kHardLogSaveDir, kAutoNego,
  kDataEventEnabled, kDataEventlog, kBillFullStatusEvent, kSeisaCommandPreCheck,
  kStatusreadCommandPreCheck, kDispenseTimeOut, kDeviceExitValue,
};
inline constexpr size_t kValueCount = 34;

// What the service object makes of a text: accepted, giving a number (the setting, or for a text
// that is kept as it is, the flag of the word it equals), or the way its open fails.
enum class Verdict {
  kAccepted,
  kEmpty,          // a required value is empty: the name followed by "ｱﾀｲﾅｼ"
  kNotAccepted,    // the name followed by "ｱﾀｲｲｼﾞｮｳ"
  kOutOfRange,     // the name followed by "ﾊﾝｲｶﾞｲ"
  kUnknownDevice,  // no device name: the call's parameter text keeps the pairs read so far
};
struct Outcome {
  Verdict verdict = Verdict::kAccepted;
  int32_t gives = 0;
  bool operator==(const Outcome&) const = default;
};
constexpr Outcome Gives(int32_t setting) { return {Verdict::kAccepted, setting}; }
inline constexpr Outcome kRequired{Verdict::kEmpty, 0};
inline constexpr Outcome kRefusedText{Verdict::kNotAccepted, 0};
inline constexpr Outcome kRefusedNumber{Verdict::kOutOfRange, 0};
inline constexpr Outcome kRefusedDevice{Verdict::kUnknownDevice, 0};

enum class Match { kAnyCase, kExact };
// A text that a value compares with (for a number, the number it is compared with) and the
// setting it gives.
struct Word {
  std::string_view text;
  int32_t gives;
  Match match = Match::kAnyCase;
};

enum class Form {
  kText,       // any text is kept as it is; a word it equals gives its flag, any other `otherwise`
  kWords,      // one of the words, else `otherwise`
  kNumber,     // the leading number: one of the words' numbers, or within `limits`
  kHexNumber,  // hexadecimal with an optional "0x": the number, whatever it is
};

// When the service object reads a value.
enum class ReadWhen {
  kAlways,
  kWhileLogging,  // read and logged always, but its rule holds only while WriteLog gives 1
  kOn710Series,   // read only when DeviceName is exactly one of the two 710 names
  kOnQn710,       // read only when DeviceName is exactly "BelmiQN-710"
};

// A number's range and what a number outside it gives.
struct Limits {
  int32_t min;
  int32_t max;
  Outcome outside;
};

// A range the configuration tool checks its number box against before it saves.
struct ToolRange {
  int64_t min;
  int64_t max;
};

struct ValueRule {
  ValueId id;
  const char* name;       // as the service object reads it
  const char* tool_name;  // as the configuration tool writes it; nullptr: neither shown nor written
  ReadWhen when;
  Form form;
  std::span<const Word> words;
  Outcome when_empty;  // a missing or empty text
  Outcome otherwise;   // a text that is none of the words (kNumber with limits: unused)
  std::optional<Limits> limits = std::nullopt;
  // The device key whose name gives `key_gives` whatever the text (RepayType on the coin-only
  // 710, which repays by cash counts).
  std::string_view key_override = {};
  int32_t key_gives = 0;
  std::optional<ToolRange> tool_range = std::nullopt;  // the tool's own range, which holds also with no log
};

// What a reading depends on besides the text.
struct ReadingContext {
  std::string_view key_name = {};     // the device key's name: the logical device name of the open
  std::string_view device_name = {};  // the DeviceName text as stored
  bool logging = false;          // WriteLog gives 1
};

// The 34 rules in reading order.
std::span<const ValueRule, kValueCount> ValueRules();
const ValueRule& Rule(ValueId id);
// The rule whose name equals `name` in any letter case, as registry value names compare (the
// tool's names differ from the service object's only in case); nullptr for none.
const ValueRule* FindRule(std::string_view name);

// The service object reads (and logs) the value at all.
bool IsRead(const ValueRule& rule, const ReadingContext& context);
// The value's rule holds: it is read, and (LogSaveCount, LogSaveDate) the log is on.
bool Applies(const ValueRule& rule, const ReadingContext& context);
// What the service object makes of a text of a value whose rule holds.
Outcome ReadValue(const ValueRule& rule, std::string_view text, const ReadingContext& context);
// The service object's open would fail on this text: the rule holds and does not accept it.
bool ServiceRefuses(const ValueRule& rule, std::string_view text, const ReadingContext& context);
// The configuration tool refuses to save this number: outside its own range, or refused by the
// service object.
bool ToolRefusesNumber(const ValueRule& rule, int64_t number, const ReadingContext& context);

}  // namespace value_rules
