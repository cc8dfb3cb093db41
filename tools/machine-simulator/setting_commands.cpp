// The setting and maintenance commands: switch write, clock, mode and counter clear, deposit
// mode, memory clear, reset, buzzer, local lock and drawer.

#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/reply_layouts.h"

namespace sim {
namespace {

const Reply kNakReply = Reply::Byte(kNak);
const Reply kAckReply = Reply::Byte(kAck);

struct ClockField {
  size_t pos;
  int low;
  int high;
};
// Year, month, day, hour, minute and (in the long form) second, two digits each.
constexpr ClockField kClockFields[] = {{0, 0, 99}, {2, 1, 12}, {4, 1, 31},
                                       {6, 0, 23}, {8, 0, 59}, {10, 0, 59}};

bool ValidClock(std::string_view digits) {
  if (digits.size() != 10 && digits.size() != 12) return false;
  for (const ClockField& f : kClockFields) {
    if (f.pos >= digits.size()) break;
    const auto value = ParseDecimal(digits.substr(f.pos, 2));
    if (!value || *value < f.low || *value > f.high) return false;
  }
  return true;
}

std::optional<int> UpperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<int64_t> SwitchNumber(std::string_view chars, bool nibbles) {
  if (!nibbles) return ParseDecimal(chars);
  const auto value = ParseNibbleChars(chars);
  if (!value) return std::nullopt;
  return int64_t{*value};
}

}  // namespace

// Models 0 to 4 write with ':' and a decimal switch number, models 5 and 6 with '?' and the
// number as two nibbles; switch numbers outside 1 .. 200 are refused.
Reply CashMachine::OnSwitchWrite(const Request& r) {
  const char letter = settings_.LargeCommandSet() ? '?' : ':';
  if (r.letter != letter || r.data.size() != 6) return kNakReply;
  const std::string_view d(r.data);
  const auto bank = ParseDecimal(d.substr(0, 2));
  const auto number = SwitchNumber(d.substr(2, 2), settings_.LargeCommandSet());
  const auto value = ParseNibbleChars(d.substr(4, 2));
  if (!bank || !number || !value || *bank > 1) return kNakReply;
  if (!settings_.SetSwitch(static_cast<int>(*bank), static_cast<int>(*number),
                           static_cast<uint8_t>(*value))) {
    return kNakReply;
  }
  ApplySwitchChange();
  return kAckReply;
}

Reply CashMachine::OnSetClock(const Request& r) {
  if (!ValidClock(r.data)) return kNakReply;
  record_.clock = r.data;
  return kAckReply;
}

// Without data the cumulative counters are cleared; with two nibbles the mode byte is set.
Reply CashMachine::OnModeOrCounterClear(const Request& r) {
  if (r.data.empty()) {
    ++record_.counter_clears;
    return kAckReply;
  }
  const auto mode = r.data.size() == 2 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!mode) return kNakReply;
  state_.mode = static_cast<uint8_t>(*mode);
  return kAckReply;
}

// The reply repeats the word, so its second character is '1' for the words that change the
// deposit switches (0x0100 .. 0x0102).
Reply CashMachine::OnDepositMode(const Request& r) {
  const auto word = r.data.size() == 4 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!word) return kNakReply;
  const bool valid = *word <= 0xFF || *word == 0x0100 || *word == 0x0101 ||
                     (*word == 0x0102 && settings_.LargeCommandSet());
  if (!valid) return kNakReply;
  record_.deposit_mode = static_cast<int>(*word);
  return Reply::Data(r.data);
}

Reply CashMachine::OnMemoryClear(const Request& r) {
  const auto area = r.data.size() == 2 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!area || *area == 0 || (!settings_.HasBillUnit() && *area != 1)) return kNakReply;
  record_.memory_clears.push_back(static_cast<int>(*area));
  return kAckReply;
}

// A reset ends any deposit session (cash not yet taken in goes back) and clears a fault.
Reply CashMachine::OnReset(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  if (!Accepts({kSoh, kAck, kEtb, kCan, kEm})) return Reply::Byte(kBel);
  ++record_.resets;
  deposit_open_ = false;
  arriving_.clear();
  StartMovement(MovementKind::kReset);
  return settings_.AnswersReset() ? kAckReply : Reply::Silent();
}

Reply CashMachine::OnBuzzer(const Request& r) {
  const auto bytes = r.data.size() == 4 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!bytes) return kNakReply;
  record_.buzzes.emplace_back(static_cast<int>(*bytes >> 8), static_cast<int>(*bytes & 0xFF));
  return kAckReply;
}

Reply CashMachine::OnLocalLock(const Request& r) {
  if (r.data != "00" && r.data != "10") return kNakReply;
  record_.local_lock = r.data[0] == '1';
  return kAckReply;
}

Reply CashMachine::OnDrawer(const Request& r) {
  if (r.data.size() != 2) return kNakReply;
  const auto high = UpperHexDigit(r.data[0]);
  const auto low = UpperHexDigit(r.data[1]);
  if (!high || !low) return kNakReply;
  record_.drawers_opened.push_back(*high * 16 + *low);
  return kAckReply;
}

}  // namespace sim
