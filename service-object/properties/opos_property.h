#pragma once
// COPOSProperty: every OPOS property of the cash-changer service object, with the values of a
// new object and of an open service, and the two locks that guard what other threads change
// while the application reads.
//
// Threads: number properties are atomic words; any thread may read or write them. String
// properties sit under the string lock; DepositAmount and DepositCounts, which belong together,
// under the deposit lock. Where both are needed the string lock is always taken first, then the
// deposit lock (DepositCounts is a string built over DepositCashList); no member holds the
// deposit lock while it waits for the string lock. Both locks are private and never held across
// a call out of the store, so every member may be called from any thread.
//
// The rules of the OPOS setters (SetPropertyNumber, SetPropertyString) are in
// property_setters.h; the writers here apply a value without any check.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/records/method_record.h"

class CSSWInfo;

// Number property indices.
inline constexpr int32_t PIDX_Claimed = 1;
inline constexpr int32_t PIDX_DataEventEnabled = 2;
inline constexpr int32_t PIDX_DeviceEnabled = 3;
inline constexpr int32_t PIDX_FreezeEvents = 4;
inline constexpr int32_t PIDX_ResultCode = 6;
inline constexpr int32_t PIDX_ResultCodeExtended = 7;
inline constexpr int32_t PIDX_ServiceObjectVersion = 8;
inline constexpr int32_t PIDX_State = 9;
inline constexpr int32_t PIDX_BinaryConversion = 11;
inline constexpr int32_t PIDX_DataCount = 12;
inline constexpr int32_t PIDX_PowerNotify = 13;
inline constexpr int32_t PIDX_PowerState = 14;
inline constexpr int32_t PIDX_CapPowerReporting = 501;
inline constexpr int32_t PIDX_CapCompareFirmwareVersion = 502;
inline constexpr int32_t PIDX_CapStatisticsReporting = 503;
inline constexpr int32_t PIDX_CapUpdateStatistics = 504;
inline constexpr int32_t PIDX_CapUpdateFirmware = 505;
inline constexpr int32_t PIDXChan_AsyncMode = 13001;
inline constexpr int32_t PIDXChan_AsyncResultCode = 13002;
inline constexpr int32_t PIDXChan_AsyncResultCodeExtended = 13003;
inline constexpr int32_t PIDXChan_CurrentExit = 13004;
inline constexpr int32_t PIDXChan_DeviceExits = 13005;
inline constexpr int32_t PIDXChan_DeviceStatus = 13006;
inline constexpr int32_t PIDXChan_FullStatus = 13007;
inline constexpr int32_t PIDXChan_DepositAmount = 13008;
inline constexpr int32_t PIDXChan_DepositStatus = 13009;
inline constexpr int32_t PIDXChan_CurrentService = 13010;
inline constexpr int32_t PIDXChan_RealTimeDataEnabled = 13011;
inline constexpr int32_t PIDXChan_ServiceCount = 13012;
inline constexpr int32_t PIDXChan_ServiceIndex = 13013;
inline constexpr int32_t PIDXChan_CapDiscrepancy = 13501;
inline constexpr int32_t PIDXChan_CapEmptySensor = 13502;
inline constexpr int32_t PIDXChan_CapFullSensor = 13503;
inline constexpr int32_t PIDXChan_CapNearEmptySensor = 13504;
inline constexpr int32_t PIDXChan_CapNearFullSensor = 13505;
inline constexpr int32_t PIDXChan_CapDeposit = 13506;
inline constexpr int32_t PIDXChan_CapDepositDataEvent = 13507;
inline constexpr int32_t PIDXChan_CapPauseDeposit = 13508;
inline constexpr int32_t PIDXChan_CapRepayDeposit = 13509;
inline constexpr int32_t PIDXChan_CapJamSensor = 13510;
inline constexpr int32_t PIDXChan_CapRealTimeData = 13511;

// String property indices.
inline constexpr int32_t PIDX_CheckHealthText = 1000001;
inline constexpr int32_t PIDX_DeviceDescription = 1000002;
inline constexpr int32_t PIDX_DeviceName = 1000003;
inline constexpr int32_t PIDX_ServiceObjectDescription = 1000004;
inline constexpr int32_t PIDXChan_CurrencyCashList = 1013001;
inline constexpr int32_t PIDXChan_CurrencyCode = 1013002;
inline constexpr int32_t PIDXChan_CurrencyCodeList = 1013003;
inline constexpr int32_t PIDXChan_ExitCashList = 1013004;
inline constexpr int32_t PIDXChan_DepositCashList = 1013005;
inline constexpr int32_t PIDXChan_DepositCodeList = 1013006;
inline constexpr int32_t PIDXChan_DepositCounts = 1013007;

class COPOSProperty {
 public:
  // State values.
  static constexpr int32_t kStateClosed = 1;
  static constexpr int32_t kStateIdle = 2;
  static constexpr int32_t kStateBusy = 3;
  // What an unknown string index, and some strings of a closed service, read as.
  static constexpr const char* kErrorText = "[Error]";
  // The text that ServiceObjectDescription reads once the service is open.
  static constexpr const char* kServiceObjectDescription =
      "Ostrel CashChanger Service Object, Belmi";
  // The value ServiceObjectVersion reads once the service is open.
  static constexpr int32_t kServiceObjectVersion = 1013001;

  // Every property at the value of a new object (State 1, DeviceName "[Error]", ...).
  COPOSProperty();
  COPOSProperty(const COPOSProperty&) = delete;
  COPOSProperty& operator=(const COPOSProperty&) = delete;

  // The values an open service starts with, for the model in force; the three cash lists
  // are built from `settings`. Results, statuses, the deposit data, DeviceName and
  // DeviceDescription keep their values; so does DeviceExits on model 6, where the registry
  // reader sets it.
  void InitAtOpen(const CSSWInfo& settings);

  // The number at `pidx`; 0 for an index that is no number property. DepositAmount is read
  // under the deposit lock.
  int32_t GetPropertyNumber(int32_t pidx) const;
  // The text at `pidx` (CP932); "[Error]" for an index that is no string property. Read under
  // the string lock, DepositCounts also under the deposit lock.
  std::string GetPropertyString(int32_t pidx) const;

  // Writes a number without any check (the methods, the status monitor and the completion
  // threads). An index that is no number property is ignored; so is DepositAmount, which only
  // the deposit data sets.
  void SetNumber(int32_t pidx, int32_t value);
  // Adds `delta` to DataCount in one step and returns the new count.
  int32_t AddDataCount(int32_t delta);
  // Writes a text without any check. An index that is no string property is ignored; so are
  // DepositCounts (only the deposit data sets it) and the three cash lists (rebuilt from the
  // settings only).
  void SetString(int32_t pidx, std::string value);

  // OpenResult, read by GetOpenResult: 0 until OpenService ends.
  int32_t OpenResult() const { return open_result_.load(); }
  void SetOpenResult(int32_t value) { open_result_.store(value); }
  // The control object's freeze flag (COFreezeEvents).
  bool ControlObjectFrozen() const { return co_frozen_.load(); }
  void SetControlObjectFrozen(bool frozen) { co_frozen_.store(frozen); }

  // Deposit data from a deposit-data reply text (the two length characters first, then the
  // data): ten three-digit counts at reply characters 9 to 38, 10000 yen first. DepositCounts
  // becomes their cash-count text over DepositCashList, DepositAmount their value in yen, both
  // in one step. A reply shorter than 39 characters changes nothing and gives false.
  bool SetDepositCounts(std::string_view reply);
  // All ten deposit counts to 0 the same way (DepositAmount 0).
  void ClearDepositCounts();
  // DepositCounts and DepositAmount read together, so that they always belong to one reply.
  struct Deposit {
    std::string counts;
    int32_t amount = 0;
  };
  Deposit GetDeposit() const;

  // Rebuild one cash list from the settings record for the model in force.
  void MakeCurrencyCashList(const CSSWInfo& settings);
  void MakeDepositCashList(const CSSWInfo& settings);
  void MakeExitCashList(const CSSWInfo& settings);
  // All three under one hold of the string lock, so that a reader never sees a mix of old and
  // new lists (the status monitor's property refresh and no-device mode).
  void MakeCashLists(const CSSWInfo& settings);

  // AsyncMode, CurrentExit, ExitCashList and CurrencyCashList as one snapshot for a call record.
  CallProperties GetCallProperties() const;

  // CheckHealthText = the level word followed by the name of the result (" Hcheck:Empty" ...);
  // the level word alone for a result without a name.
  void SetCheckHealthText(int32_t result_code, int32_t result_code_extended,
                          std::string_view level_word);

 private:
  static constexpr size_t kNumberCount = 41;
  static constexpr size_t kStringCount = 11;

  // REQUIRES: string_lock_ is held; takes deposit_lock_.
  void StoreDepositLocked(const CCashCounts& counts);

  std::array<std::atomic<int32_t>, kNumberCount> numbers_;
  std::atomic<int32_t> open_result_{0};
  std::atomic<bool> co_frozen_{false};

  // Lock order: string_lock_, then deposit_lock_. Every string is guarded by string_lock_;
  // DepositCounts is written with both held, and DepositAmount (an atomic slot of numbers_) is
  // written with both held and read under deposit_lock_, so the two always match.
  mutable std::mutex string_lock_;
  mutable std::mutex deposit_lock_;
  std::array<std::string, kStringCount> strings_;
};

// The name that CheckHealthText appends to its level word for a result pair; "" when the pair
// has none.
const char* CheckHealthResultName(int32_t result_code, int32_t result_code_extended);
