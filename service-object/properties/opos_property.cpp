/*
 * Property values live in two arrays whose slots follow the rows of two constant tables, one for
 * numbers and one for strings. The constructor and InitAtOpen fill the arrays from the table
 * columns, and the getters and setters turn a property index into a slot first, so an unknown
 * index ends in a default value or in no write. The deposit pair and the cash lists are refused by
 * the plain setters and have writers of their own, because the deposit text is built over the
 * deposit cash list and must match its amount. Code that needs both locks takes the string lock
 * before the deposit lock.
 */
#include "service-object/properties/opos_property.h"

#include <algorithm>

#include "machine-link/cash/cash_text.h"
#include "machine-link/settings/machine_profile.h"
#include "machine-link/settings/ssw_info.h"

namespace {

// One number property: its value in a new object and in an open service. keep_at_open leaves
// the value that the property had when the service opens.
struct NumberEntry {
  int32_t pidx;
  int32_t construction;
  int32_t open;
  // A row that omits the flag is reset at open; in a row that sets it, the open column is not
  // used.
  bool keep_at_open = false;
};

constexpr bool kKeep = true;

// Sorted by index, so that a slot is found by binary search.
constexpr NumberEntry kNumbers[] = {
    {PIDX_Claimed, 0, 0},
    {PIDX_DataEventEnabled, 0, 0},
    {PIDX_DeviceEnabled, 0, 0},
    {PIDX_FreezeEvents, 0, 0},
    {PIDX_ResultCode, 0, 0, kKeep},
    {PIDX_ResultCodeExtended, 0, 0, kKeep},
    {PIDX_ServiceObjectVersion, 0, COPOSProperty::kServiceObjectVersion},
    {PIDX_State, COPOSProperty::kStateClosed, COPOSProperty::kStateIdle},
    {PIDX_BinaryConversion, 0, 0},
    {PIDX_DataCount, 0, 0},
    {PIDX_PowerNotify, 0, 0},
    {PIDX_PowerState, 2000, 2000},
    {PIDX_CapPowerReporting, 2, 2},
    {PIDX_CapCompareFirmwareVersion, 0, 0},
    {PIDX_CapStatisticsReporting, 0, 0},
    {PIDX_CapUpdateStatistics, 0, 0},
    {PIDX_CapUpdateFirmware, 0, 0},
    {PIDXChan_AsyncMode, 0, 0},
    {PIDXChan_AsyncResultCode, 0, 0},
    {PIDXChan_AsyncResultCodeExtended, 0, 0},
    {PIDXChan_CurrentExit, 0, 1},
    {PIDXChan_DeviceExits, 0, 0, kKeep},  // set by model in InitAtOpen
    {PIDXChan_DeviceStatus, 0, 0, kKeep},
    {PIDXChan_FullStatus, 0, 0, kKeep},
    {PIDXChan_DepositAmount, 0, 0, kKeep},
    {PIDXChan_DepositStatus, 0, 0, kKeep},
    {PIDXChan_CurrentService, 0, 0},
    {PIDXChan_RealTimeDataEnabled, 1, 1},
    {PIDXChan_ServiceCount, 0, 0},
    {PIDXChan_ServiceIndex, 0, 0},
    {PIDXChan_CapDiscrepancy, 1, 1},
    {PIDXChan_CapEmptySensor, 1, 1},
    {PIDXChan_CapFullSensor, 1, 1},
    {PIDXChan_CapNearEmptySensor, 1, 1},
    {PIDXChan_CapNearFullSensor, 1, 1},
    {PIDXChan_CapDeposit, 0, 1},
    {PIDXChan_CapDepositDataEvent, 0, 1},
    {PIDXChan_CapPauseDeposit, 0, 1},
    {PIDXChan_CapRepayDeposit, 0, 1},
    {PIDXChan_CapJamSensor, 1, 1},
    {PIDXChan_CapRealTimeData, 1, 1},
};

// One string property. A null open text leaves the value the property had (the registry
// reader's texts, the deposit data) or is built elsewhere (the cash lists).
struct StringEntry {
  int32_t pidx;
  const char* construction;
  // Null and "" differ: CheckHealthText has "" and is emptied at open, while DeviceDescription has
  // null and keeps its text.
  const char* open;
};

// Slots are found by a scan from the top, so the rows may stand in any order, but an index must
// not appear twice: the second row would never be found.
constexpr StringEntry kStrings[] = {
    {PIDX_CheckHealthText, "", ""},
    {PIDX_DeviceDescription, "", nullptr},
    {PIDX_DeviceName, COPOSProperty::kErrorText, nullptr},
    {PIDX_ServiceObjectDescription, "", COPOSProperty::kServiceObjectDescription},
    {PIDXChan_CurrencyCashList, "", nullptr},
    {PIDXChan_CurrencyCode, "JPY", "JPY"},
    {PIDXChan_CurrencyCodeList, "JPY", "JPY"},
    {PIDXChan_ExitCashList, "", nullptr},
    {PIDXChan_DepositCashList, "", nullptr},
    {PIDXChan_DepositCodeList, COPOSProperty::kErrorText, "JPY"},
    {PIDXChan_DepositCounts, COPOSProperty::kErrorText, nullptr},
};

// The comparison is strict, so it rejects a duplicate index as well as a row out of order.
constexpr bool NumbersSorted() {
  for (size_t i = 1; i < std::size(kNumbers); ++i) {
    if (kNumbers[i - 1].pidx >= kNumbers[i].pidx) return false;
  }
  return true;
}
// A misplaced row stops the build here; otherwise the binary search could miss properties that are
// in the table.
static_assert(NumbersSorted());

// The largest size_t value, which can never be a slot of these short tables.
constexpr size_t kNoSlot = static_cast<size_t>(-1);

// The search stops at the first row that is not below pidx, so an index in a gap needs the
// equality test: 5 lands on ResultCode (6) and is turned away.
size_t NumberSlot(int32_t pidx) {
  const auto it = std::lower_bound(std::begin(kNumbers), std::end(kNumbers), pidx,
                                   [](const NumberEntry& s, int32_t p) { return s.pidx < p; });
  if (it == std::end(kNumbers) || it->pidx != pidx) return kNoSlot;
  return static_cast<size_t>(it - std::begin(kNumbers));
}

size_t StringSlot(int32_t pidx) {
  for (size_t i = 0; i < std::size(kStrings); ++i) {
    if (kStrings[i].pidx == pidx) return i;
  }
  return kNoSlot;
}

// These rows must stay in the tables, because the code below uses the slots as array indices
// without testing for kNoSlot.
const size_t kDepositAmountSlot = NumberSlot(PIDXChan_DepositAmount);
const size_t kDataCountSlot = NumberSlot(PIDX_DataCount);
const size_t kDeviceExitsSlot = NumberSlot(PIDXChan_DeviceExits);
const size_t kDepositCountsSlot = StringSlot(PIDXChan_DepositCounts);
const size_t kDepositCashListSlot = StringSlot(PIDXChan_DepositCashList);

bool IsCashList(int32_t pidx) {
  return pidx == PIDXChan_CurrencyCashList || pidx == PIDXChan_ExitCashList ||
         pidx == PIDXChan_DepositCashList;
}

// Reply characters 9 to 38 of a deposit-data reply: ten three-digit counts.
constexpr size_t kFirstCountChar = 9;
constexpr size_t kCountDigits = 3;
// 9 + 3 * 10 = 39, the shortest reply that holds all ten counts.
constexpr size_t kDepositReplyLength = kFirstCountChar + kCountDigits * 10;

}  // namespace

COPOSProperty::COPOSProperty() {
  // The array sizes are fixed in the header, so adding or removing a table row means changing
  // kNumberCount or kStringCount with it.
  static_assert(std::size(kNumbers) == kNumberCount);
  static_assert(std::size(kStrings) == kStringCount);
  for (size_t i = 0; i < kNumberCount; ++i) numbers_[i].store(kNumbers[i].construction);
  for (size_t i = 0; i < kStringCount; ++i) strings_[i] = kStrings[i].construction;
}

void COPOSProperty::InitAtOpen(const CSSWInfo& settings) {
  // The numbers are stored one at a time without a lock. DepositAmount is marked to be kept, so
  // this loop does not touch the half of the deposit pair that needs one.
  for (size_t i = 0; i < kNumberCount; ++i) {
    if (!kNumbers[i].keep_at_open) numbers_[i].store(kNumbers[i].open);
  }
  // A model without a number of its own takes it from the registry (DeviceExitValue), read
  // before this.
  const int32_t exits = MachineProfile::Current().DeviceExits();
  if (exits != 0) numbers_[kDeviceExitsSlot].store(exits);
  open_result_.store(0);
  std::lock_guard lock(string_lock_);
  for (size_t i = 0; i < kStringCount; ++i) {
    if (kStrings[i].open != nullptr) strings_[i] = kStrings[i].open;
  }
  // The leading :: selects the free function that returns the text; inside the class the member of
  // the same name hides it, and that member would lock string_lock_ again.
  strings_[StringSlot(PIDXChan_CurrencyCashList)] = ::MakeCurrencyCashList(settings);
  strings_[kDepositCashListSlot] = ::MakeDepositCashList(settings);
  strings_[StringSlot(PIDXChan_ExitCashList)] = ::MakeExitCashList(settings);
}

int32_t COPOSProperty::GetPropertyNumber(int32_t pidx) const {
  const size_t slot = NumberSlot(pidx);
  if (slot == kNoSlot) return 0;
  // The lock makes a reader wait while StoreDepositLocked is between storing the text and storing
  // the amount.
  if (slot == kDepositAmountSlot) {
    std::lock_guard lock(deposit_lock_);
    return numbers_[slot].load();
  }
  return numbers_[slot].load();
}

// The returned copy is made before the guards release their locks, so no writer can change the
// text during the copy.
std::string COPOSProperty::GetPropertyString(int32_t pidx) const {
  const size_t slot = StringSlot(pidx);
  if (slot == kNoSlot) return kErrorText;
  std::lock_guard lock(string_lock_);
  if (slot == kDepositCountsSlot) {
    std::lock_guard deposit(deposit_lock_);
    return strings_[slot];
  }
  return strings_[slot];
}

void COPOSProperty::SetNumber(int32_t pidx, int32_t value) {
  const size_t slot = NumberSlot(pidx);
  if (slot == kNoSlot || slot == kDepositAmountSlot) return;
  numbers_[slot].store(value);
}

int32_t COPOSProperty::AddDataCount(int32_t delta) {
  // fetch_add gives the old value, so delta is added again to return the count this call produced:
  // at 3 with delta -1 it returns 2, even if another thread changes the count right after. Nothing
  // stops the count from going below 0.
  return numbers_[kDataCountSlot].fetch_add(delta) + delta;
}

void COPOSProperty::SetString(int32_t pidx, std::string value) {
  const size_t slot = StringSlot(pidx);
  // The lookup reads constants alone, so a refused index returns without taking the lock.
  if (slot == kNoSlot || slot == kDepositCountsSlot || IsCashList(pidx)) return;
  std::lock_guard lock(string_lock_);
  strings_[slot] = std::move(value);
}

bool COPOSProperty::SetDepositCounts(std::string_view reply) {
  // Checked before anything is parsed, so a short reply leaves the old deposit pair whole.
  // Characters beyond the 39th are ignored.
  if (reply.size() < kDepositReplyLength) return false;
  CCashCounts counts;
  for (int i = 0; i < CCashCounts::kDenominations; ++i) {
    // Count 0 is read from characters 9 to 11 and count 9 from 36 to 38.
    counts.SetAt(i, DigitsToInt(reply.substr(kFirstCountChar + kCountDigits * i), kCountDigits));
  }
  std::lock_guard lock(string_lock_);
  StoreDepositLocked(counts);
  return true;
}

void COPOSProperty::ClearDepositCounts() {
  std::lock_guard lock(string_lock_);
  StoreDepositLocked(CCashCounts{});
}

// Both locks are held over the two reads, so a deposit stored by another thread is seen either
// completely or not at all.
COPOSProperty::Deposit COPOSProperty::GetDeposit() const {
  std::lock_guard lock(string_lock_);
  std::lock_guard deposit(deposit_lock_);
  return Deposit{strings_[kDepositCountsSlot], numbers_[kDepositAmountSlot].load()};
}

// The callers already hold string_lock_, which is not recursive, so calling GetPropertyString or
// SetString from here would deadlock.
void COPOSProperty::StoreDepositLocked(const CCashCounts& counts) {
  // The text is built over the list in force, which the string lock (held) keeps still.
  std::string text = MakeCashCountsText(counts, strings_[kDepositCashListSlot], false, '0');
  // Ten three-digit counts of at most 10000 yen each stay below 100 million, which fits in 32
  // bits.
  const auto amount = static_cast<int32_t>(counts.GetTotalAmount());
  // Taken after the text is built, so readers of the amount wait for two stores and not for the
  // formatting.
  std::lock_guard deposit(deposit_lock_);
  strings_[kDepositCountsSlot] = std::move(text);
  numbers_[kDepositAmountSlot].store(amount);
}

void COPOSProperty::MakeCurrencyCashList(const CSSWInfo& settings) {
  std::string list = ::MakeCurrencyCashList(settings);
  std::lock_guard lock(string_lock_);
  strings_[StringSlot(PIDXChan_CurrencyCashList)] = std::move(list);
}

// DepositCounts is not rebuilt here; it follows the new list from the next SetDepositCounts or
// ClearDepositCounts.
void COPOSProperty::MakeDepositCashList(const CSSWInfo& settings) {
  std::string list = ::MakeDepositCashList(settings);
  std::lock_guard lock(string_lock_);
  strings_[kDepositCashListSlot] = std::move(list);
}

void COPOSProperty::MakeExitCashList(const CSSWInfo& settings) {
  std::string list = ::MakeExitCashList(settings);
  std::lock_guard lock(string_lock_);
  strings_[StringSlot(PIDXChan_ExitCashList)] = std::move(list);
}

// The texts are built before the lock is taken, so readers are held up just for the three moves.
void COPOSProperty::MakeCashLists(const CSSWInfo& settings) {
  std::string currency = ::MakeCurrencyCashList(settings);
  std::string deposit = ::MakeDepositCashList(settings);
  std::string exit = ::MakeExitCashList(settings);
  std::lock_guard lock(string_lock_);
  strings_[StringSlot(PIDXChan_CurrencyCashList)] = std::move(currency);
  strings_[kDepositCashListSlot] = std::move(deposit);
  strings_[StringSlot(PIDXChan_ExitCashList)] = std::move(exit);
}

CallProperties COPOSProperty::GetCallProperties() const {
  CallProperties properties;
  properties.async_mode = GetPropertyNumber(PIDXChan_AsyncMode);
  properties.current_exit = GetPropertyNumber(PIDXChan_CurrentExit);
  // Taken after the two numbers are read, since GetPropertyNumber does not need it; it makes the
  // two lists come from the same moment.
  std::lock_guard lock(string_lock_);
  properties.exit_cash_list = strings_[StringSlot(PIDXChan_ExitCashList)];
  properties.currency_cash_list = strings_[StringSlot(PIDXChan_CurrencyCashList)];
  return properties;
}

void COPOSProperty::SetCheckHealthText(int32_t result_code, int32_t result_code_extended,
                                       std::string_view level_word) {
  std::string text(level_word);
  // The names carry their own leading space, so none is added. The pair 114 and 210 appends "
  // Hcheck:Empty", while 114 and 219 has no row and leaves the level word as it is.
  text += CheckHealthResultName(result_code, result_code_extended);
  SetString(PIDX_CheckHealthText, std::move(text));
}
