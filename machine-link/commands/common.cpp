#include "machine-link/commands/common.h"

#include <cstring>

#include "machine-link/settings/machine_profile.h"

namespace {

struct KindResult {
  int32_t kind;
  int32_t result;
};

constexpr KindResult kKindResults[] = {
    {0x01, 225}, {0x06, 224}, {0x07, 221}, {0x12, 217}, {0x13, 206}, {0x14, 208},
    {0x15, 205}, {0x17, 224}, {0x18, 207}, {0x19, 226}, {0x1A, 215}, {-1, 107},
};

constexpr const char* kResultCodeNames[] = {
    "OPOS_E_CLOSED",  "OPOS_E_CLAIMED", "OPOS_E_NOTCLAIMED", "OPOS_E_NOSERVICE",
    "OPOS_E_DISABLED", "OPOS_E_ILLEGAL", "OPOS_E_NOHARDWARE", "OPOS_E_OFFLINE",
    "OPOS_E_NOEXIST", "OPOS_E_EXISTS",  "OPOS_E_FAILURE",    "OPOS_E_TIMEOUT",
    "OPOS_E_BUSY",    "OPOS_E_EXTENDED",
};

// ExtendedResultNameTable: codes 201 to 241 in order.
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

}  // namespace

std::string CCommon::GetReplyText() const {
  const size_t length = static_cast<uint8_t>((reply[0] << 4) + (reply[1] & 0x0F));
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length && 2 + i < kReplyBufferSize; ++i) {
    text += "0123456789abcdef"[reply[2 + i] & 0x0F];
  }
  return text;
}

void CCommon::SetErrorFromKind(int32_t kind) {
  for (const KindResult& entry : kKindResults) {
    if (entry.kind == kind) {
      result = entry.result;
      return;
    }
  }
  result = 111;
}

void CCommon::GetResult(int32_t* result_code, int32_t* result_code_extended) const {
  if (result >= 200) {
    *result_code = 114;
    *result_code_extended = result;
  } else {
    *result_code = result;
    *result_code_extended = 0;
  }
}

void CCommon::CopyFrom(const CCommon& other) {
  std::memcpy(request, other.request, sizeof(request));
  std::memcpy(reply, other.reply, sizeof(reply));
  data_length = other.data_length;
  time_out = other.time_out;
  reply_kind = other.reply_kind;
  result = other.result;
  settings = other.settings;
  expected_length = other.expected_length;
}

bool CCommon::UsesShortDispenseFrame() const {
  return request[1] == '1' && MachineProfile::Current().CoinOnly() &&
         (settings.Bank0Switch(50) & 0x30) == 0x10;
}

const char* ResultCodeName(int32_t code) {
  if (code == 0) return "OPOS_SUCCESS";
  if (code >= 101 && code <= 114) return kResultCodeNames[code - 101];
  return "";
}

const char* ExtendedResultName(int32_t code) {
  if (code == 0) return "0";
  if (code >= 201 && code <= 241) return kExtendedResultNames[code - 201];
  return "";
}
