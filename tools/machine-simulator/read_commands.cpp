// The status, inventory and read commands, with the relay request that shares its letter
// with the closing command.

#include <algorithm>
#include <array>

#include "tools/machine-simulator/cash_machine.h"
#include "tools/machine-simulator/reply_layouts.h"

namespace sim {
namespace {

const Reply kNakReply = Reply::Byte(kNak);

// Log numbers that the machine keeps as block logs: main controller, coin unit, bill unit.
constexpr std::array<int, 8> kMainLogs = {1, 2, 3, 4, 10, 11, 12, 13};
constexpr std::array<int, 6> kCoinLogs = {41, 42, 43, 44, 50, 51};
constexpr std::array<int, 6> kBillLogs = {81, 82, 83, 84, 90, 91};
// Bytes of log data in one block (128 characters).
constexpr size_t kLogBlockBytes = 64;

template <size_t N>
bool In(const std::array<int, N>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) out += NibbleChars(b, 2);
  return out;
}

template <size_t N>
std::string HexBytes(const std::array<uint8_t, N>& bytes) {
  return HexBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool ValidSubCode(const MachineSettings& s, uint32_t sub) {
  if (sub == 1 || sub == 4 || sub == 5) return true;
  if (!s.HasBillUnit()) return false;
  return sub == 0x80 || sub == 0x82 || sub == 0x83 || (sub == 0x85 && s.RelayIdentity());
}

}  // namespace

Reply CashMachine::OnStatusRead(const Request& r) {
  const auto sub = r.data.size() == 2 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!sub || !ValidSubCode(settings_, *sub)) return kNakReply;
  return Reply::Data(StatusReply(static_cast<int>(*sub), state_, PeekLocked()));
}

Reply CashMachine::OnInventory(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  return Reply::Data(InventoryReply(settings_.InventoryLayout(), state_));
}

Reply CashMachine::OnDepositData(const Request& r) {
  if (!r.data.empty()) return kNakReply;
  const bool counting = deposit_open_ && PeekLocked() == kSoh && !arriving_.empty();
  bool bills = false;
  bool coins = false;
  if (counting) {
    const Counts& next = arriving_.front();
    bills = std::any_of(next.begin(), next.begin() + kFirstCoin, [](int c) { return c > 0; });
    coins = std::any_of(next.begin() + kFirstCoin, next.end(), [](int c) { return c > 0; });
  }
  return Reply::Data(DepositDataReply(state_, deposit_open_, bills, coins));
}

Reply CashMachine::OnMemoryRead(const Request& r) {
  const auto address = r.data.size() == 4 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!address) return kNakReply;
  return Reply::Data(HexBytes(memory_.Read(static_cast<uint16_t>(*address), 32)));
}

Reply CashMachine::OnVersion(const Request& r) {
  if (r.data != "00") return kNakReply;
  return Reply::Data(HexBytes(settings_.version));
}

// "00": the four information bytes and the operation log's pointer; "01" and a position: the
// operation log from there on, after a wrap nibble that is 1 when the data reaches the end of a
// log whose pointer has wrapped to its start.
Reply CashMachine::OnLogInfo(const Request& r) {
  if (r.data == "00") {
    return Reply::Data("00" + HexBytes(operation_info_) + NibbleChars(operation_pointer_, 8));
  }
  const auto from = r.data.size() == 10 && r.data.starts_with("01")
                        ? ParseNibbleChars(std::string_view(r.data).substr(2))
                        : std::nullopt;
  if (!from) return kNakReply;
  const size_t limit = operation_capacity_ > 0 ? operation_capacity_ : operation_log_.size();
  const size_t begin = std::min<size_t>(*from, limit);
  const size_t end = begin <= operation_pointer_ ? operation_pointer_ : limit;
  const size_t n = std::min(operation_chunk_, end - begin);
  const bool wraps = operation_capacity_ > 0 && begin > operation_pointer_ && begin + n == limit;
  std::vector<uint8_t> bytes(operation_log_.begin() + static_cast<long>(begin),
                             operation_log_.begin() + static_cast<long>(begin + n));
  return Reply::Data(std::string("0") + (wraps ? "1" : "0") + HexBytes(bytes));
}

// The log number, the block number, on block 0 the number of the log's last block, then up to
// 128 characters.
Reply CashMachine::OnLogBlock(const Request& r) {
  if (r.data.size() != 6) return kNakReply;
  const auto number = ParseDecimal(std::string_view(r.data).substr(0, 2));
  const auto block = ParseNibbleChars(std::string_view(r.data).substr(2));
  if (!number || !block) return kNakReply;
  const int n = static_cast<int>(*number);
  const bool bill_log = In(kBillLogs, n);
  if (!In(kMainLogs, n) && !In(kCoinLogs, n) && !bill_log) return kNakReply;
  if (bill_log && !settings_.HasBillUnit()) return kNakReply;
  const std::vector<uint8_t>& log = logs_[n];
  const size_t blocks = std::max<size_t>(1, (log.size() + kLogBlockBytes - 1) / kLogBlockBytes);
  if (*block >= blocks) return kNakReply;
  const size_t begin = std::min(log.size(), *block * kLogBlockBytes);
  const size_t end = std::min(log.size(), begin + kLogBlockBytes);
  std::string data = r.data;
  if (*block == 0) data += NibbleChars(static_cast<uint32_t>(blocks - 1), 4);
  data += HexBytes(std::vector<uint8_t>(log.begin() + static_cast<long>(begin),
                                        log.begin() + static_cast<long>(end)));
  return Reply::Data(data);
}

Reply CashMachine::OnCloseOrRelay(const Request& r) {
  if (r.data.size() == 12) return OnClose(r);
  if (r.data.size() == 2) return OnRelay(r);
  return kNakReply;
}

// 88 characters: the mode and amount as asked, the stores' counts in field order and their
// value in yen, then zeros.
Reply CashMachine::OnClose(const Request& r) {
  const auto mode = ParseNibbleChars(std::string_view(r.data).substr(0, 2));
  const auto amount = ParseDecimal(std::string_view(r.data).substr(2, 8));
  if (!mode || *mode > 1 || !amount || r.data.substr(10) != "00") return kNakReply;
  record_.closings.push_back(r.data);
  std::string data = r.data.substr(0, 10);
  for (int index : kFieldOrder) data += DecimalDigits(state_.inventory[static_cast<size_t>(index)], 3);
  data += DecimalDigits(ValueOf(state_.inventory), 10);
  data.resize(88, '0');
  return Reply::Data(data);
}

Reply CashMachine::OnRelay(const Request& r) {
  const auto request_byte = ParseNibbleChars(r.data);
  if (!request_byte || !settings_.RelayIdentity()) return kNakReply;
  std::string data = relay_.Encode(state_, PeekLocked(), *request_byte != 0);
  data.resize(data.size() - std::min<size_t>(data.size(), static_cast<size_t>(relay_truncation_)));
  relay_truncation_ = 0;
  return Reply::Data(data, 0x40);
}

Reply CashMachine::OnCloseData(const Request& r) {
  const auto hour = r.data.size() == 2 ? ParseNibbleChars(r.data) : std::nullopt;
  if (!hour || *hour > 23) return kNakReply;
  record_.closing_hours.push_back(static_cast<int>(*hour));
  std::string data = r.data;
  data.resize(90, '0');
  return Reply::Data(data);
}

// Kind '0' reads a page of 100 switches (page 0: 1 to 100, page 1: 101 to 200), kind '1' one
// switch; the reply repeats the four request characters first.
Reply CashMachine::OnSwitchRead(const Request& r) {
  if (r.data.size() != 4 || (r.data[0] != '0' && r.data[0] != '1')) return kNakReply;
  const int bank = r.data[1] - '0';
  const auto number = ParseNibbleChars(std::string_view(r.data).substr(2));
  if ((bank != 0 && bank != 1) || !settings_.HasBank(bank) || !number) return kNakReply;
  std::string data = r.data;
  if (r.data[0] == '0') {
    if (*number > 1) return kNakReply;
    const int first = 1 + 100 * static_cast<int>(*number);
    for (int n = first; n < first + 100; ++n) data += NibbleChars(settings_.Switch(bank, n), 2);
  } else {
    if (*number < 1 || *number > kSwitchCount) return kNakReply;
    data += NibbleChars(settings_.Switch(bank, static_cast<int>(*number)), 2);
  }
  return Reply::Data(data);
}

}  // namespace sim
