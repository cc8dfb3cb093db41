#pragma once
// The call names of the operation log, indexed by method id. A method id names one OPOS method,
// CheckHealth level, property setter or DirectIO command; it is NOT a DirectIO command number
// (those are in direct_io_commands.h and map onto method ids through their own table).
// Constant data: any thread.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kMethodCount = 71;

// Method ids in table order.
enum MethodId : int32_t {
  kMethodOpen = 0,
  kMethodClaimDevice,
  kMethodReleaseDevice,
  kMethodClose,
  kMethodCheckHealth,
  kMethodChInternal,
  kMethodChExternal,
  kMethodChInteractive,
  kMethodDirectIO,
  kMethodClearInput,
  kMethodDiReset,  // 10
  kMethodDiMemRead,
  kMethodDiMemClr,
  kMethodDiChgMode,
  kMethodDiSswSet,
  kMethodDiTimeSet,
  kMethodDiEnq,
  kMethodDiString,
  kMethodDiCollect,
  kMethodDiStatusRead,
  kMethodDiSupplyCount,  // 20
  kMethodDiSeisa,
  kMethodDiDepositDataRead,
  kMethodDiBeginDeposit,
  kMethodDiEndDeposit,
  kMethodDiPauseDeposit,
  kMethodDiRestartDeposit,
  kMethodDispenseCash,
  kMethodDispenseChange,
  kMethodReadCashCounts,
  kMethodBeginDeposit,  // 30
  kMethodFixDeposit,
  kMethodEndDeposit,
  kMethodPauseDeposit,
  kMethodDeviceEnabled,
  kMethodCOFreezeEvents,
  kMethodAsyncMode,
  kMethodFreezeEvents,
  kMethodBinaryConversion,
  kMethodCurrencyCode,
  kMethodCurrentExit,  // 40
  kMethodGetPropertyNumber,
  kMethodGetPropertyString,
  kMethodSetPropertyNumber,
  kMethodSetPropertyString,
  kMethodDataEventEnabled,
  kMethodPowerNotify,
  kMethodDiDepositMode,
  kMethodDiCountClear,
  kMethodDiGetLog,
  kMethodDiOpenDrawer,  // 50
  kMethodDiVersionRead,
  kMethodDiErrGuidance,
  kMethodDiChildLock,
  kMethodDiLogRead,
  kMethodDiSswRead,
  kMethodDiClose,
  kMethodDiSupply,
  kMethodDiBeginDepositOutside,
  kMethodDiDispenseChangeOutside,
  kMethodDiDispenseCashOutside,  // 60
  kMethodDiBeginCashReturn,
  kMethodRealTimeDataEnabled,
  kMethodCurrentService,
  kMethodCompareFirmwareVersion,
  kMethodResetStatistics,
  kMethodRetrieveStatistics,
  kMethodUpdateFirmware,
  kMethodUpdateStatistics,
  kMethodAdjustCashCounts,
  kMethodCloseDataRead,  // 70
};
static_assert(kMethodCloseDataRead == kMethodCount - 1);

extern const std::array<const char*, kMethodCount> MethodNameTable;

// The name of a method id; an empty text for an id outside 0 to 70.
const char* MethodName(int32_t method_id);
