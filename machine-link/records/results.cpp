/*
 * Turns result codes into the names the logs use. Each of the two code ranges has a table without
 * gaps, and a lookup subtracts the first code of the range to get the index. The bounds come from
 * the enums, and the static_asserts tie them to the table sizes.
 */
#include "machine-link/records/results.h"

#include <iterator>

namespace {

// Codes 101 to 114 in order, so 106 is at index 5, "OPOS_E_ILLEGAL".
constexpr const char* kResultCodeNames[] = {
    "OPOS_E_CLOSED",  "OPOS_E_CLAIMED", "OPOS_E_NOTCLAIMED", "OPOS_E_NOSERVICE",
    "OPOS_E_DISABLED", "OPOS_E_ILLEGAL", "OPOS_E_NOHARDWARE", "OPOS_E_OFFLINE",
    "OPOS_E_NOEXIST", "OPOS_E_EXISTS",  "OPOS_E_FAILURE",    "OPOS_E_TIMEOUT",
    "OPOS_E_BUSY",    "OPOS_E_EXTENDED",
};

// Codes 201 to 241 in order.
constexpr const char* kExtendedResultNames[] = {
    "OPOS_ECHAN_OVERDISPENSE",      "OPOS_ECHAN_TOTALOVER",
    "OPOS_ECHAN_CHANGEERROR",       "OPOS_ECHAN_OVER",
    "OPOS_ECHAN_IFERROR",           "OPOS_ECHAN_SETERROR",
    "OPOS_ECHAN_ERROR",             "OPOS_ECHAN_CHARGING",
    "OPOS_ECHAN_NEAREMPTY",         "OPOS_ECHAN_EMPTY",
    "OPOS_ECHAN_NEARFULL",          "OPOS_ECHAN_FULL",
    "OPOS_ECHAN_OVERFLOW",          "OPOS_ECHAN_REJECT",
    "OPOS_ECHAN_BUSY",              "OPOS_ECHAN_ASYNCBUSY",
    "OPOS_ECHAN_CASSETTEWAIT",      "OPOS_ECHAN_COLLECTWAIT",
    "OPOS_ECHAN_COUNTERROR",        "OPOS_ECHAN_AMOUNTERROR",
    "OPOS_ECHAN_IMPOSSIBLE",        "OPOS_ECHAN_CANNOTPAY",
    "OPOS_ECHAN_NOTSTORE",          "OPOS_ECHAN_NEAUTRAL",
    "OPOS_ECHAN_DEPOSIT",           "OPOS_ECHAN_PAUSEDEPOSIT",
    "OPOS_ECHAN_UNMATCH",           "OPOS_ECHAN_DEPOSIT_ELSE_BILL",
    "OPOS_ECHAN_DEPOSIT_ELSE_COIN", "OPOS_ECHAN_DEPOSIT_MOVE_BILL",
    "OPOS_ECHAN_DEPOSIT_MOVE_COIN", "OPOS_ECHAN_DEPOSIT_ERR_BILL",
    "OPOS_ECHAN_DEPOSIT_ERR_COIN",  "OPOS_ECHAN_DEPOSIT_RJ_BILL",
    "OPOS_ECHAN_DEPOSIT_RJ_COIN",   "OPOS_ECHAN_DEPOSIT_CAS_BILL",
    "OPOS_ECHAN_DEPOSIT_OVF_COIN",  "OPOS_ECHAN_DEPOSIT_SET_BILL",
    "OPOS_ECHAN_DEPOSIT_SET_COIN",  "OPOS_ECHAN_DEPOSIT_RESET_BILL",
    "OPOS_ECHAN_DEPOSIT_RESET_COIN",
};

constexpr int32_t kFirstResult = static_cast<int32_t>(OposResult::kClosed);
constexpr int32_t kLastResult = static_cast<int32_t>(OposResult::kExtended);
constexpr int32_t kFirstExtended = static_cast<int32_t>(OposExtended::kOverDispense);
constexpr int32_t kLastExtended = static_cast<int32_t>(OposExtended::kDepositResetCoin);
// These compare sizes only: a forgotten or extra name stops the build, but two swapped names do
// not.
static_assert(std::size(kResultCodeNames) == kLastResult - kFirstResult + 1);
static_assert(std::size(kExtendedResultNames) == kLastExtended - kFirstExtended + 1);

}  // namespace

const char* ResultCodeName(int32_t code) {
  // Zero lies outside the table's range and needs its own answer.
  if (code == 0) return "OPOS_SUCCESS";
  if (code >= kFirstResult && code <= kLastResult) return kResultCodeNames[code - kFirstResult];
  return "";
}

const char* ExtendedResultName(int32_t code) {
  // "0" marks a call without an extended code, which keeps it apart from the empty text of an
  // unknown code.
  if (code == 0) return "0";
  if (code >= kFirstExtended && code <= kLastExtended) {
    // For example 212 - 201 = 11, which is "OPOS_ECHAN_FULL".
    return kExtendedResultNames[code - kFirstExtended];
  }
  return "";
}
