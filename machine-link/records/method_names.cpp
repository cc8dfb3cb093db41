/*
 * Holds the texts behind the method ids and looks them up by position. MethodName checks the id
 * against kMethodCount and then indexes the constant table, so a lookup allocates nothing and the
 * returned pointer stays valid for the whole run.
 */
#include "machine-link/records/method_names.h"

// The position of a name is its method id. A name inserted in the middle shifts each later one, so
// the MethodId list has to change at the same place. A list shorter than kMethodCount would still
// compile and leave null pointers at its end.
const std::array<const char*, kMethodCount> MethodNameTable = {
    "Open",                            // 0
    "ClaimDevice",
    "ReleaseDevice",
    "Close",
    "CheckHealth",
    "CH_Internal",
    "CH_External",
    "CH_Interactive",
    "DirectIO",
    "ClearInput",
    "CHAN_DI_RESET",                   // 10
    "CHAN_DI_MEMREAD",
    "CHAN_DI_MEMCLR",
    "CHAN_DI_CHGMODE",
    "CHAN_DI_SSWSET",
    "CHAN_DI_TIMESET",
    "CHAN_DI_ENQ",
    "CHAN_DI_STRING",
    "CHAN_DI_COLLECT",
    "CHAN_DI_STATUSREAD",
    "CHAN_DI_SUPPLYCOUNT",             // 20
    "CHAN_DI_SEISA",
    "CHAN_DI_DEPOSITDATAREAD",
    "CHAN_DI_BEGINDEPOSIT",
    "CHAN_DI_ENDDEPOSIT",
    "CHAN_DI_PAUSEDEPOSIT",
    "CHAN_DI_RESTARTDEPOSIT",
    "DispenseCash",
    "DispenseChange",
    "ReadCashCounts",
    "BeginDeposit",                    // 30
    "FixDeposit",
    "EndDeposit",
    "PauseDeposit",
    "DeviceEnabled",
    "COFreezeEvents",
    "AsyncMode",
    "FreezeEvents",
    "BinaryConversion",
    "CurrencyCode",
    "CurrentExit",                     // 40
    "GetPropertyNumber",
    "GetPropertyString",
    "SetPropertyNumber",
    "SetPropertyString",
    "DataEventEnabled",
    "PowerNotify",
    "CHAN_DI_DEPOSITMODE",
    "CHAN_DI_COUNTCLEAR",
    "CHAN_DI_GETLOG",
    "CHAN_DI_OPENDRAWER",              // 50
    "CHAN_DI_VERSIONREAD",
    "CHAN_DI_ERRGUIDANCE",
    "CHAN_DI_CHILDLOCK",
    "CHAN_DI_LOGREAD",
    "CHAN_DI_SSWREAD",
    "CHAN_DI_CLOSE",
    "CHAN_DI_SUPPLY",
    "CHAN_DI_BEGINDEPOSITOUTSIDE",
    "CHAN_DI_DISPENSECHANGEOUTSIDE",
    "CHAN_DI_DISPENSECASHOUTSIDE",     // 60
    "CHAN_DI_BEGINCASHRETURN",
    "RealTimeDataEnabled",
    "CurrentService",
    "CompareFirmwareVersion",
    "ResetStatistics",
    "RetrieveStatistics",
    "UpdateFirmware",
    "UpdateStatistics",
    "AdjustCashCounts",
    "CloseDataRead",                   // 70
};

const char* MethodName(int32_t method_id) {
  // The range check has to come before the cast, since a negative id turned into size_t becomes a
  // huge index. Id 70 still finds "CloseDataRead"; 71 and -1 get the empty text, not null.
  if (method_id < 0 || method_id >= kMethodCount) return "";
  return MethodNameTable[static_cast<size_t>(method_id)];
}
