#pragma once
// CTassil: the OPOS CashChanger service object. A control object creates it by ProgID and
// drives it by method name; every method of the dispatch map below runs on the control
// object's thread, one call at a time. The object's own threads (status monitor, event thread,
// completion threads) share its ServiceCore.

#include <cstdint>
#include <string>

#include "machine-link/records/method_record.h"
#include "platform/com/com.h"
#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "service-object/check-health/check_health.h"
#include "service-object/core/call_scaffold.h"
#include "service-object/core/cash_methods.h"
#include "service-object/core/deposit_methods.h"
#include "service-object/core/movement_runner.h"
#include "service-object/core/service_core.h"
#include "service-object/core/status_monitor.h"
#include "service-object/direct-io/direct_io_dispatcher.h"
#include "service-object/events/event_host.h"
#include "service-object/events/event_service.h"
#include "service-object/properties/property_setters.h"

// The class's ids and name, as the registry carries them.
inline constexpr platform::Guid kTassilClsid =
    platform::GuidLiteral("{3B9F4C21-7A6D-4E58-9C02-1D7E5A8B6F40}");
inline constexpr platform::Guid kTassilDispatchIid =
    platform::GuidLiteral("{3B9F4C20-7A6D-4E58-9C02-1D7E5A8B6F40}");
inline constexpr char kTassilProgId[] = "Ostrel.CashChanger";

class CTassil final : public platform::DispatchObject<CTassil>,
                      public PropertySetterHost,
                      public EventHost,
                      public EventQueue,
                      public DirectIOService {
 public:
  // `module` counts the object so that its library stays loaded while it lives.
  CTassil(platform::ServerModule& module, platform::Clock& clock = platform::SystemClock());
  ~CTassil() override;

  static const platform::DispatchTable<CTassil>& DispatchMap();

  // The 26 methods, in the order of the dispatch map.
  int32_t OpenService(std::string device_class, std::string device_name,
                      platform::IDispatch* control_object);
  int32_t CheckHealth(int32_t level);
  int32_t ClearInput();
  int32_t COFreezeEvents(bool freeze);
  int32_t DirectIO(int32_t command, int32_t* data, std::string* text);
  int32_t GetPropertyNumber(int32_t pidx);
  std::string GetPropertyString(int32_t pidx);
  void SetPropertyNumberMethod(int32_t pidx, int32_t value);
  void SetPropertyStringMethod(int32_t pidx, std::string text);
  int32_t ReadCashCounts(std::string* cash_counts, bool* discrepancy);
  int32_t BeginDeposit();
  int32_t PauseDeposit(int32_t control);
  int32_t FixDeposit();
  int32_t EndDeposit(int32_t success);
  int32_t ReleaseDevice();
  int32_t DispenseChange(int32_t amount);
  int32_t DispenseCash(std::string cash_counts);
  int32_t ClaimDevice(int32_t timeout);
  int32_t CloseService();
  int32_t GetOpenResult();
  int32_t CompareFirmwareVersion(std::string file_name, int32_t result);
  int32_t ResetStatistics(std::string names);
  int32_t RetrieveStatistics(std::string* statistics);
  int32_t UpdateFirmware(std::string file_name);
  int32_t UpdateStatistics(std::string statistics);
  int32_t AdjustCashCounts(std::string cash_counts);

  // The call scaffold, as the property setters, the DirectIO handlers and the completion
  // threads end their calls.
  void BeginMethod(CMethodRecord& record) override { scaffold_.BeginMethod(record); }
  int32_t EndMethodResult(CMethodRecord& record) override {
    return scaffold_.EndMethodResult(record);
  }
  void EndMethod(CMethodRecord& record) override { scaffold_.EndMethodResult(record); }
  bool CheckCallable(CMethodRecord& record) override { return scaffold_.CheckCallable(record); }
  bool BeginDeviceCall(CMethodRecord& record, int32_t* result) override {
    return scaffold_.BeginDeviceCall(record, result);
  }

  // What the property setters ask of the service object.
  bool IsOpened() const override { return core_.opened.load() != 0; }
  bool HoldsClaim() const override { return core_.claimed.load() != 0; }
  platform::Clock& RecordClock() override { return core_.clock; }
  void WakeEventThread() override;
  void SetDeviceEnabled(int32_t value) override;

  ServiceCore& Core() override { return core_; }
  MovementRunner& Movements() override { return movements_; }
  // The deposit methods, for a test's stand-in monitor that hands them the deposit data.
  DepositMethods& Deposits() { return deposits_; }

  // What the event service asks of the service object.
  COPOSProperty& Properties() override { return core_.props; }
  const RegistrySettings& Settings() const override { return core_.config; }
  COperationLog& OperationLog() override { return core_.op_log; }
  platform::CriticalSection& FreezeEventsLock() override { return freeze_events_lock_; }
  platform::CriticalSection& ControlObjectFreezeLock() override { return co_freeze_lock_; }
  platform::Event& EventThreadEnded() override { return core_.event_thread_ended; }

  // The service's threads raise their events through these (queued only while enabled).
  void QueueDataEvent(int32_t status) override;
  void QueueDirectIOEvent(int32_t number, int32_t data, const std::string& text) override;
  void QueueStatusUpdateEvent(int32_t status) override;

 protected:
  bool AnswersInterface(const platform::Guid& iid) const override {
    return iid == kTassilDispatchIid;
  }

 private:
  // Lifecycle steps.
  void ApplyConfiguration();
  int32_t FailOpen(CMethodRecord& record, int32_t open_result, const char8_t* text);
  void InitOpenProperties();
  // The event window on the opening thread and the control object's event methods, then the
  // event thread; and their end.
  int32_t StartEvents(platform::IDispatch* control_object);
  void StopEvents();
  void ResetServiceEvents();
  bool StartServiceThreads();
  void StopServiceThreads();
  std::string ClockText() const;
  bool WaitForFirstContact(int32_t timeout);
  void SetMachineClock();
  bool SetSSWBits(int32_t bank, int32_t number, uint8_t value, uint8_t mask);
  bool ApplyModelSwitches();
  Outcome EnableDevice(int32_t value);
  void ClearQueuedDataEvents();
  // Stops everything the open started, on the caller's thread, without waiting for a
  // control object that may be gone.
  void Shutdown();
  // Gives the monitor the deposit data it reads; true.
  bool HookDepositReplies();

  platform::ServerModule::ObjectLock module_lock_;
  ServiceCore core_;
  CallScaffold scaffold_{core_};
  MovementRunner movements_{core_, [this](CMethodRecord& record) { EndMethod(record); }};
  CashMethods cash_{core_, scaffold_, movements_};
  DepositMethods deposits_{core_, scaffold_, movements_, [this] { ClearQueuedDataEvents(); }};
  CheckHealthLevels check_health_{core_, scaffold_, movements_, AskCheckHealthCounts};
  StatusMonitor monitor_{core_};
  // After monitor_: the hook is in place before its thread can start.
  const bool deposit_replies_hooked_ = HookDepositReplies();
  // Lock order where they nest: FreezeEvents lock, control-object freeze lock, event queue.
  platform::CriticalSection freeze_events_lock_;
  platform::CriticalSection co_freeze_lock_;
  EventService events_{*this};
  DirectIODispatcher direct_io_;
  // EnabledMode's clean-up still owed to this open's first enable: the open takes it from the
  // configuration (which stays as read), the first enable that gets to it spends it, whatever
  // came of it. The caller's thread only: the open and the enable run there.
  RegistrySettings::EnabledMode enable_clean_up_ = RegistrySettings::EnabledMode::kNone;
};
