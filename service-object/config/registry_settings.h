#pragma once
// The service object's configuration as the registry reader leaves it: one typed field per
// registry value of the device key. The reader stores each value as it accepts it, so after a
// failed read the fields of the values before the failing one hold their new values (the failed
// open's own log line still goes to the log directory read so far) and the rest keep what they
// held. A default-constructed record holds what a service object holds before any open.
//
// A plain value: the thread that opens the service fills it; afterwards other threads only read
// it, except that the status-monitor thread may change the baud rate after its negotiation.

#include <cstdint>
#include <optional>
#include <string>

struct RegistrySettings {
  // Modes chosen by registry texts; each enumerator's value is the number that the rest of the
  // service and its logs use for that mode.
  enum class ReturnTiming : int32_t { kSync = 0, kAsync = 1, kAsyncStd = 2 };
  enum class DirectIOEventTiming : int32_t { kRealtime = 0, kDelayed = 1 };
  enum class EnabledMode : int32_t { kNone = 0, kAdjust = 1, kRepay = 2 };
  enum class DataEventTiming : int32_t { kOnce = 0, kRealtime = 1, kRealtimeAndNotify = 2 };
  enum class BeginDepositWorking : int32_t { kStart = 0, kPause = 1 };
  enum class RepayType : int32_t { kAmount = 0, kCashList = 1 };
  // How errors during a deposit are reported: DirectIO events, status-update events, or both.
  enum class DepositErrorEvent : int32_t { kDirectIO = 0, kStatusUpdate = 1, kBoth = 2 };
  // How a full bill store shows in FullStatus: "STORE" as full, "NONE" as near full.
  enum class BillFullStatusEvent : int32_t { kAsFull = 0, kAsNearFull = 1 };
  // What ReadCashCounts reports while the inventory is abnormal.
  enum class ReadCashCountsStyle : int32_t { kZeroCounts = 0, kInventory = 1 };

  // The on switch of the operation log with its result statistics, the communication trace,
  // the cash-movement history, the machine-log collector and the machine-information log.
  bool write_log = false;
  // The directory of every log, ending with "/"; empty until LogSaveDir has been read. This and
  // the other paths below are file-system names (UTF-8), not the registry's CP932 text.
  std::string log_save_dir;
  // The operation log's daily line limit (2147483647: none) and how many dates it keeps.
  int32_t log_save_count = 2147483647;
  int32_t log_save_date = 0;

  // The serial link: the port name as stored ("COMn", a device path, "PIPE" or "NULL"), the
  // no-device mode that "NULL" selects, and the line speed (2400, 4800 or 9600).
  std::string port_name;
  // The device the port name stands for, found in the same reading of the registry (its
  // serial-port map); "" for "PIPE", "NULL" and names that name no port.
  std::string port_path;
  bool no_device = false;
  uint32_t baud_rate = 9600;
  // The serial call log: empty path for none; size limit in kilobytes and generations kept.
  std::string serial_log_path;
  int32_t serial_log_size_kb = 20;
  int32_t serial_log_history = 1;

  // The DeviceName property as stored (one of the seven device names in any letter case) and
  // the DeviceDescription property.
  std::string device_name;
  std::string description;

  // The one-byte argument of the replenished-count read (0 or 1).
  uint8_t supply_count_mode = 1;
  // RealRead: the machine's logs may be read on reply-kind changes and at the first enable.
  bool real_read = false;
  // ReadCashCounts: report stored plus collected cash (true) or stored cash only.
  bool read_cash_counts_with_collected = false;
  ReadCashCountsStyle read_cash_counts_style = ReadCashCountsStyle::kZeroCounts;
  // The compatibility bits, read as hexadecimal.
  uint32_t compatibility = 0;

  ReturnTiming pause_deposit_return_timing = ReturnTiming::kSync;  // kSync or kAsync only
  ReturnTiming fix_deposit_return_timing = ReturnTiming::kSync;
  DirectIOEventTiming direct_io_event_timing = DirectIOEventTiming::kRealtime;
  // Full and near-full check of the machine before a deposit starts.
  bool begin_deposit_pre_check = false;
  // Read and logged; no operation consults it.
  bool rj_box_pre_check = true;
  EnabledMode enabled_mode = EnabledMode::kNone;
  DataEventTiming data_event_timing = DataEventTiming::kOnce;
  BeginDepositWorking begin_deposit_working = BeginDepositWorking::kPause;
  RepayType repay_type = RepayType::kAmount;
  // Switches the maintenance-log part of the machine-log collection.
  bool maintenance_log_read = false;
  DepositErrorEvent deposit_error_event = DepositErrorEvent::kDirectIO;
  // The machine-log directory of the 710 series, ending with "/"; empty on the other models.
  std::string hard_log_save_dir;
  // Automatic baud-rate negotiation at link start-up.
  bool auto_nego = true;
  // The registry's DataEventEnabled (not the property of that name): a held-back data event
  // holds back only data events (true) or every event behind it (false).
  bool data_event_holds_only_data = false;
  // DataEventlog: queued data events are written to the operation log.
  bool data_event_log = true;
  BillFullStatusEvent bill_full_status_event = BillFullStatusEvent::kAsFull;
  // Busy checks of the machine before the inventory (reconciliation) read and the status read.
  bool seisa_command_pre_check = true;
  bool statusread_command_pre_check = true;
  // Limit of the wait for the end of a dispense in seconds, 0 to 6000; 0 is no limit.
  int32_t dispense_time_out = 0;
  // DeviceExits from DeviceExitValue (1 or 2), set only for "BelmiQN-710"; on the other models
  // the property store chooses DeviceExits.
  std::optional<int32_t> device_exits;

  bool operator==(const RegistrySettings&) const = default;
};
