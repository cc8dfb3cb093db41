#pragma once
// What the commands and the service need to know about the machine, asked of one record instead
// of re-derived from the model number: a new model is one row of the table in
// machine_profile.cpp.
//
// The model and the inventory layout are each written at one place: the open chooses the model
// from the device name (SetMachineModel), the first contact takes the layout from the switches
// it read (SetInventoryLayout). Both stay in the process-wide ModelType and InventoryLayout
// (machine_globals.h), which every service object of the process shares;
// MachineProfile::Current() reads them into a profile. Any thread.

#include <cstddef>
#include <cstdint>

// How BeginDeposit checks, before it starts, that the machine can take more cash.
enum class DepositPreCheck {
  kNone,           // no check
  kExtendedStatus, // the status read with sub-code 0x80: coin and bill sensor states
  kInventory,      // the inventory's counts and unit state, then the coin sensors or thresholds
  kCoinStatus,     // the status read with sub-code 1: coin sensor states
};

// One model's row.
struct ModelFacts {
  bool bill_unit;           // a bill unit beside the coins
  bool series710;           // the 710 series: the larger command set, switches by pages
  bool buzzer_always;       // a buzzer in every machine (else as the identity block says)
  bool inventory_status_80; // the status read that goes with an inventory read has sub-code 0x80
  bool clock_seconds;       // the clock is set with seconds
  bool sensor_states;       // reports empty and full through the sensor states
  bool note2000_always;     // the bill unit takes 2000-yen notes whatever its switches say
  bool coin_collect_code10; // the collect command takes coin code 10
  bool relay_capable;       // may relay the machine data (with the relay identity)
  int32_t device_exits;     // exits of the open service; 0: as the registry says
  DepositPreCheck deposit_pre_check;
  int32_t unreported_unit_state;  // the deposit-unit state before the machine reported one
  const char* coin_log_name;      // the coin unit's name in the collected machine logs
};

class MachineProfile {
 public:
  // The model and inventory layout in force now.
  static MachineProfile Current();
  // A model 0..6 (any other number is taken as 0) and a layout.
  static MachineProfile Of(int32_t model, int32_t inventory_layout = 0);

  int32_t Model() const { return model_; }
  bool HasBillUnit() const { return facts_->bill_unit; }
  bool CoinOnly() const { return !facts_->bill_unit; }
  bool Series710() const { return facts_->series710; }
  // The coin-only machine of the 710 series: the commands of that series and the collect
  // command's cash text leave its (missing) bill side out.
  bool CoinOnly710() const { return facts_->series710 && !facts_->bill_unit; }
  bool AlwaysHasBuzzer() const { return facts_->buzzer_always; }
  // The identity block is read from the machine's memory (the 710 series has none to read).
  bool ReadsIdentityBlock() const { return !facts_->series710; }
  // Bank 1 is read and written by pages of switches (else through memory blocks).
  bool Bank1ByPages() const { return facts_->series710 && facts_->bill_unit; }
  bool Bank0ByPages() const { return facts_->series710; }
  // The mode byte comes from the status read with sub-code 0x80 (else it is always 2).
  bool ReadsModeByte() const { return facts_->bill_unit; }
  // The sub-code of the status read that goes with an inventory read.
  int32_t InventoryStatusSubCode() const { return facts_->inventory_status_80 ? 0x80 : 1; }
  bool ClockWithSeconds() const { return facts_->clock_seconds; }
  bool ReportsSensorStates() const { return facts_->sensor_states; }
  bool AlwaysHandles2000Note() const { return facts_->note2000_always; }
  bool CollectsCoinCode10() const { return facts_->coin_collect_code10; }
  bool RelayCapable() const { return facts_->relay_capable; }
  // 1 or 2; 0 when the registry gives the number.
  int32_t DeviceExits() const { return facts_->device_exits; }
  DepositPreCheck BeginDepositPreCheck() const { return facts_->deposit_pre_check; }
  int32_t UnreportedUnitState() const { return facts_->unreported_unit_state; }
  // The coin unit's name in the machine-log files and lines ("QN", or "QN90").
  const char* CoinLogName() const { return facts_->coin_log_name; }
  // Setting commands wait 1500 ms for their reply on the 710 series, else 500 ms.
  uint32_t SettingTimeOutMs() const { return facts_->series710 ? 1500 : 500; }

  // The inventory reply's layout (1 to 5), 0 until the machine's switches were read.
  int32_t InventoryLayout() const { return inventory_layout_; }
  // Data characters of the inventory reply in that layout; 0 when the layout is not known.
  size_t InventoryReplyLength() const;

 private:
  MachineProfile(int32_t model, int32_t inventory_layout);

  int32_t model_;
  int32_t inventory_layout_;
  const ModelFacts* facts_;
};

// Data characters of the inventory reply in `layout`; 0 for a layout other than 1 to 5.
size_t InventoryReplyLength(int32_t layout);

// The open's choice of model, and the first contact's inventory layout.
void SetMachineModel(int32_t model);
void SetInventoryLayout(int32_t layout);
