/*
 * Runs EventService with its window and event thread against a recording control object, with the
 * test thread as the opening thread. Tests queue events, sometimes from other threads, then pump
 * this thread's messages, since nothing is delivered until they do; afterwards they compare the
 * recorded calls and often DataCount. Expected arrivals are awaited with a long limit, expected
 * silence with a short one. Some tests build their own host and service to start with different
 * settings, leaving the fixture's service unopened.
 */
#include "service-object/events/event_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/files/files.h"
#include "platform/messages/messages.h"
#include "service-object/events/tests/test_control_object.h"

namespace {

using platform::ComPtr;
using platform::MessageQueue;

// Generous bounds: they only end a test that has already failed.
constexpr uint32_t kPatienceMs = 20000;
// How long a test watches for something that must not happen; a slow machine can only make
// such a check pass more easily, never fail.
constexpr uint32_t kQuietMs = 150;

// An EventHost made of plain public members, so a test can change a property or setting, or take a
// lock, without going through the service. The clock is declared before the log because the log is
// constructed from it.
class TestHost : public EventHost {
 public:
  COPOSProperty& Properties() override { return properties; }
  const RegistrySettings& Settings() const override { return settings; }
  COperationLog& OperationLog() override { return log; }
  platform::CriticalSection& FreezeEventsLock() override { return freeze_lock; }
  platform::CriticalSection& ControlObjectFreezeLock() override { return co_freeze_lock; }
  platform::Event& EventThreadEnded() override { return ended; }

  COPOSProperty properties;
  RegistrySettings settings;
  platform::ManualClock clock;
  COperationLog log{clock};
  platform::CriticalSection freeze_lock;
  platform::CriticalSection co_freeze_lock;
  platform::Event ended;
};

// These build expected calls. The last field is left at its default; the test that cares about the
// delivering thread checks call.thread on its own.
EventCall Data() { return {kDataEventKind, 0, 0, "", {}}; }
EventCall Status(int32_t status) { return {kStatusUpdateEventKind, status, 0, "", {}}; }
EventCall DirectIO(int32_t number, int32_t data, std::string text) {
  return {kDirectIOEventKind, number, data, std::move(text), {}};
}

// Starts with the device and data events enabled, which the Post calls and the delivery of data
// events need. Nothing is opened until a test calls Open(), so tests of a failing open can do the
// steps themselves.
class EventServiceTest : public ::testing::Test {
 protected:
  EventServiceTest() : control_(ComPtr<TestControlObject>::Adopt(new TestControlObject)) {
    Number(PIDX_DeviceEnabled, 1);
    Number(PIDX_DataEventEnabled, 1);
  }
  ~EventServiceTest() override {
    service_.StopEventThread();
    service_.CloseEventWindow();
  }

  void Open() {
    ASSERT_TRUE(service_.CreateEventWindow());
    ASSERT_TRUE(service_.AttachControlObject(control_.Get()));
    ASSERT_TRUE(service_.StartEventThread());
  }
  void Number(int32_t pidx, int32_t value) { host_.properties.SetNumber(pidx, value); }
  int32_t Number(int32_t pidx) const { return host_.properties.GetPropertyNumber(pidx); }
  // Acts as a FreezeEvents setter: the value changes under its lock, so no pick or take is halfway
  // through, and the wake comes after the lock is released because the woken thread needs that
  // lock at once.
  void SetFreezeEvents(bool freeze) {
    {
      platform::CriticalSectionLock hold(host_.freeze_lock);
      Number(PIDX_FreezeEvents, freeze ? 1 : 0);
    }
    if (!freeze) service_.WakeEventThread();
  }
  // Called on the opening thread, where the window procedure also runs, so the value cannot change
  // between the window's check and the call of the handler.
  void SetDataEventEnabled(bool enabled) {
    Number(PIDX_DataEventEnabled, enabled ? 1 : 0);
    if (enabled) service_.WakeEventThread();
  }

  // Pumps this (the opening) thread until `count` events have arrived.
  bool PumpUntilCalls(size_t count) {
    return MessageQueue::Current().PumpUntil([&] { return control_->CallCount() >= count; },
                                             kPatienceMs);
  }
  void PumpQuietly() { MessageQueue::Current().PumpUntil({}, kQuietMs); }

  std::vector<EventCall> Calls() const { return control_->Calls(); }

  // The order matters: members are destroyed in reverse, so the service goes first, while the host
  // it refers to and the control object still exist.
  TestHost host_;
  ComPtr<TestControlObject> control_;
  EventService service_{host_};
};

TEST_F(EventServiceTest, DeliversInQueueOrderOnTheOpeningThreadOnly) {
  Open();
  std::thread producer([&] {
    service_.PostStatusUpdateEvent(CHAN_STATUS_EMPTY);
    service_.PostDirectIOEvent(CHAN_DIEVT_PULLOUT, 5, "abc");
    service_.PostDataEvent();
    service_.PostStatusUpdateEvent(CHAN_STATUS_ASYNC);
  });
  // All four events are queued before this thread pumps for the first time, so none can have been
  // delivered yet, and the single producer fixes their order.
  producer.join();

  ASSERT_TRUE(PumpUntilCalls(4));
  const std::vector<EventCall> want = {Status(CHAN_STATUS_EMPTY),
                                       DirectIO(CHAN_DIEVT_PULLOUT, 5, "abc"), Data(),
                                       Status(CHAN_STATUS_ASYNC)};
  EXPECT_EQ(Calls(), want);
  for (const EventCall& call : Calls()) EXPECT_EQ(call.thread, std::this_thread::get_id());
  EXPECT_EQ(Number(PIDX_DataCount), 0);
  EXPECT_EQ(Number(PIDX_DataEventEnabled), 1) << "without Compatibility 0x02";
}

TEST_F(EventServiceTest, QueuesNothingWhileDisabledButDeliversWhatWasQueued) {
  Open();
  SetFreezeEvents(true);
  service_.PostStatusUpdateEvent(CHAN_STATUS_JAM);
  // The first event is held by the freeze; the three posts after this return before queueing, so
  // neither the queue nor DataCount changes.
  Number(PIDX_DeviceEnabled, 0);
  service_.PostDataEvent();
  service_.PostDirectIOEvent(CHAN_DIEVT_CHARGING, 0, "");
  service_.PostStatusUpdateEvent(CHAN_STATUS_JAMOK);
  EXPECT_EQ(service_.Queue().Size(), 1u);
  EXPECT_EQ(Number(PIDX_DataCount), 0);

  // Neither the wake nor PickNext looks at DeviceEnabled, so the event queued earlier goes out
  // although the device is now disabled.
  SetFreezeEvents(false);
  ASSERT_TRUE(PumpUntilCalls(1));
  EXPECT_EQ(Calls(), std::vector<EventCall>{Status(CHAN_STATUS_JAM)});
}

TEST_F(EventServiceTest, FreezingHoldsDeliveryAndUnfreezingReleasesItInOrder) {
  struct Case {
    const char* name;
    bool by_control_object;
  };
  const Case cases[] = {{"FreezeEvents", false}, {"COFreezeEvents", true}};
  Open();
  // Calls recorded in earlier rounds: 0 in the first round and 3 in the second, which therefore
  // waits for 6 calls and compares only those from index 3 on.
  size_t delivered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto freeze = [&](bool on) {
      if (c.by_control_object) {
        EXPECT_EQ(service_.COFreezeEvents(on), 0);
      } else {
        SetFreezeEvents(on);
      }
    };
    freeze(true);
    service_.PostStatusUpdateEvent(CHAN_STATUS_FULL);
    service_.PostDataEvent();
    service_.PostDirectIOEvent(CHAN_DIEVT_DEPOSITREADY, 1, "");
    PumpQuietly();
    EXPECT_EQ(control_->CallCount(), delivered);
    EXPECT_EQ(Number(PIDX_DataCount), 1);

    freeze(false);
    ASSERT_TRUE(PumpUntilCalls(delivered + 3));
    const std::vector<EventCall> calls = Calls();
    const std::vector<EventCall> want = {Status(CHAN_STATUS_FULL), Data(),
                                         DirectIO(CHAN_DIEVT_DEPOSITREADY, 1, "")};
    EXPECT_EQ(std::vector<EventCall>(calls.begin() + delivered, calls.end()), want);
    delivered += 3;
  }
}

TEST_F(EventServiceTest, HeldDataEventHoldsBackOthersUnlessTheOptionLetsThemPass) {
  struct Case {
    const char* name;
    bool holds_only_data;
    std::vector<EventCall> while_held;
  };
  const Case cases[] = {
      {"without the option", false, {}},
      {"with the option", true, {Status(CHAN_STATUS_NEARFULL)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.settings.data_event_holds_only_data = c.holds_only_data;
    host.properties.SetNumber(PIDX_DeviceEnabled, 1);
    auto control = ComPtr<TestControlObject>::Adopt(new TestControlObject);
    EventService service(host);
    ASSERT_TRUE(service.CreateEventWindow());
    ASSERT_TRUE(service.AttachControlObject(control.Get()));
    ASSERT_TRUE(service.StartEventThread());

    service.PostDataEvent();
    service.PostStatusUpdateEvent(CHAN_STATUS_NEARFULL);
    // With no event expected, the first half would be true at once (0 >= 0) and end the watch; the
    // second half keeps the condition false, so the whole quiet time passes.
    MessageQueue::Current().PumpUntil(
        [&] { return control->CallCount() >= c.while_held.size() && !c.while_held.empty(); },
        c.while_held.empty() ? kQuietMs : kPatienceMs);
    EXPECT_EQ(control->Calls(), c.while_held);
    EXPECT_EQ(host.properties.GetPropertyNumber(PIDX_DataCount), 1);

    host.properties.SetNumber(PIDX_DataEventEnabled, 1);
    service.WakeEventThread();
    ASSERT_TRUE(MessageQueue::Current().PumpUntil([&] { return control->CallCount() == 2; },
                                                  kPatienceMs));
    const std::vector<EventCall> calls = control->Calls();
    // Without the option the data event goes first and the status event is last; with it the
    // status event has passed already and the data event is last.
    EXPECT_EQ(calls.back(), c.holds_only_data ? Data() : Status(CHAN_STATUS_NEARFULL));
    EXPECT_EQ(host.properties.GetPropertyNumber(PIDX_DataCount), 0);
    service.StopEventThread();
    service.CloseEventWindow();
  }
}

TEST_F(EventServiceTest, CompatibilityBitTurnsDataEventsOffAsOneIsDelivered) {
  host_.settings.compatibility = 0x02;
  Open();
  service_.PostDataEvent();
  service_.PostDataEvent();
  // Taking the first event lowers DataCount from 2 to 1 and sets DataEventEnabled to 0, so the
  // second stays queued until the property is set again.
  ASSERT_TRUE(PumpUntilCalls(1));
  PumpQuietly();
  EXPECT_EQ(Calls(), std::vector<EventCall>{Data()});
  EXPECT_EQ(Number(PIDX_DataEventEnabled), 0);
  EXPECT_EQ(Number(PIDX_DataCount), 1);

  SetDataEventEnabled(true);
  ASSERT_TRUE(PumpUntilCalls(2));
  EXPECT_EQ(Number(PIDX_DataEventEnabled), 0);
  EXPECT_EQ(Number(PIDX_DataCount), 0);
}

TEST_F(EventServiceTest, ClearInputRemovesDataEventsAndKeepsTheOthersInOrder) {
  Open();
  service_.COFreezeEvents(true);
  service_.PostDataEvent();
  service_.PostStatusUpdateEvent(CHAN_STATUS_JAM);
  service_.PostDataEvent();
  service_.PostDirectIOEvent(CHAN_DIEVT_CASSETTEWAIT, 3, "x");
  EXPECT_EQ(Number(PIDX_DataCount), 2);

  EXPECT_EQ(service_.ClearInputEvents(), 2u);
  EXPECT_EQ(Number(PIDX_DataCount), 0);
  service_.COFreezeEvents(false);
  ASSERT_TRUE(PumpUntilCalls(2));
  PumpQuietly();
  const std::vector<EventCall> want = {Status(CHAN_STATUS_JAM),
                                       DirectIO(CHAN_DIEVT_CASSETTEWAIT, 3, "x")};
  EXPECT_EQ(Calls(), want);
}

TEST_F(EventServiceTest, ClearInputWakesTheEventThreadOnlyWithTheCompatibilityBit) {
  struct Case {
    const char* name;
    uint32_t compatibility;
    size_t delivered_after_clear;
  };
  const Case cases[] = {{"without 0x10", 0, 0}, {"with 0x10", 0x10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.settings.compatibility = c.compatibility;
    host.properties.SetNumber(PIDX_DeviceEnabled, 1);
    // Frozen while the events are queued, so that no wake is left over for the thread: only
    // ClearInput may wake it afterwards.
    host.properties.SetNumber(PIDX_FreezeEvents, 1);
    auto control = ComPtr<TestControlObject>::Adopt(new TestControlObject);
    EventService service(host);
    ASSERT_TRUE(service.CreateEventWindow());
    ASSERT_TRUE(service.AttachControlObject(control.Get()));
    ASSERT_TRUE(service.StartEventThread());
    service.PostDataEvent();  // held: DataEventEnabled is 0
    service.PostStatusUpdateEvent(CHAN_STATUS_NEAREMPTY);
    // Written straight to the property, without the wake that SetFreezeEvents would give, so the
    // event thread stays asleep.
    host.properties.SetNumber(PIDX_FreezeEvents, 0);

    service.ClearInputEvents();
    MessageQueue::Current().PumpUntil([&] { return control->CallCount() == 1; },
                                      c.delivered_after_clear ? kPatienceMs : kQuietMs);
    EXPECT_EQ(control->CallCount(), c.delivered_after_clear);
    // Without the bit, this wake shows that the status event was deliverable and only the wake was
    // lacking; with it, the one call has already been made.
    service.WakeEventThread();
    EXPECT_TRUE(MessageQueue::Current().PumpUntil([&] { return control->CallCount() == 1; },
                                                  kPatienceMs));
  }
}

// ClearInput from another thread and DataEventEnabled switched by the application shift the
// queue while deliveries are under way. Every delivered event must be one that was queued and
// not removed, in queue order, and no data event may arrive while DataEventEnabled is 0.
TEST_F(EventServiceTest, ClearInputRacingDeliveryNeverDeliversAWrongEvent) {
  constexpr int kRounds = 3000;
  Open();
  std::atomic<bool> producing{true};
  std::atomic<int32_t> data_queued{0};
  // Written by the hook and read below, both on the opening thread, so plain variables do; the
  // counters shared with the producer and the clearer are atomic.
  int32_t data_delivered = 0;
  int32_t last_direct_io = 0;
  bool out_of_order = false;
  bool data_while_off = false;
  bool count_negative = false;
  control_->SetHook([&](const EventCall& call) {
    if (Number(PIDX_DataCount) < 0) count_negative = true;
    if (call.kind == kDataEventKind) {
      ++data_delivered;
      if (Number(PIDX_DataEventEnabled) != 1) data_while_off = true;
    } else if (call.kind == kDirectIOEventKind) {
      // The producer numbers its DirectIO events from 1, and clearing leaves them alone, so each
      // must be exactly one above the last; a lost, repeated or overtaken event breaks the chain.
      if (call.data != last_direct_io + 1) out_of_order = true;
      last_direct_io = call.data;
    }
  });

  std::thread producer([&] {
    for (int32_t i = 1; i <= kRounds; ++i) {
      service_.PostDataEvent();
      data_queued.fetch_add(1);
      service_.PostDirectIOEvent(CHAN_DIEVT_DEPOSITERROR, i, "");
      // Each third round adds a second data event, after the DirectIO event: 3000 + 1000 = 4000
      // data events in all.
      if (i % 3 == 0) {
        service_.PostDataEvent();
        data_queued.fetch_add(1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    producing.store(false);
  });
  std::atomic<int32_t> data_cleared{0};
  std::thread clearer([&] {
    while (producing.load()) {
      data_cleared.fetch_add(static_cast<int32_t>(service_.ClearInputEvents()));
      // Now and then, so that data events are delivered too.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  while (producing.load()) {
    MessageQueue::Current().PumpPending();
    // Time for the event thread to choose and post the next event before it is turned off.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    // A data event may have been picked and posted by now; the pump that follows must then refuse
    // it, because the window checks the property again.
    SetDataEventEnabled(false);
    MessageQueue::Current().PumpPending();
    SetDataEventEnabled(true);
  }
  producer.join();
  clearer.join();
  SetDataEventEnabled(true);
  // Round 3000 is divisible by 3, so a data event follows the last DirectIO event; the queue must
  // be empty as well before the totals are compared.
  ASSERT_TRUE(MessageQueue::Current().PumpUntil(
      [&] { return service_.Queue().Empty() && last_direct_io == kRounds; }, kPatienceMs));

  EXPECT_FALSE(out_of_order);
  EXPECT_FALSE(data_while_off);
  EXPECT_FALSE(count_negative);
  // A data event leaves the queue in one of two ways, taken by the window or removed by the clear,
  // so the two counts add up to the 4000 queued.
  EXPECT_EQ(data_delivered + data_cleared.load(), data_queued.load());
  EXPECT_EQ(Number(PIDX_DataCount), 0);
}

TEST_F(EventServiceTest, AWindowThatCannotBeMadeFailsTheOpen) {
  platform::FailWindowCreationForTesting(true);
  const bool created = service_.CreateEventWindow();
  // Switched back before the checks, so that the forced failure does not reach later tests.
  platform::FailWindowCreationForTesting(false);
  EXPECT_FALSE(created);
  EXPECT_FALSE(service_.Window().Exists());
}

TEST_F(EventServiceTest, AControlObjectLackingAnEventMethodFailsTheOpen) {
  for (const char* hidden : {"SOData", "SODirectIO", "SOStatusUpdate"}) {
    SCOPED_TRACE(hidden);
    ASSERT_TRUE(service_.CreateEventWindow());
    // Kept from before the attach, because closing the window resets the service's own handle to
    // kNone.
    const platform::WindowHandle window = service_.Window().Handle();
    auto partial = ComPtr<platform::IDispatch>::Adopt(new HidingDispatch(control_.Get(), hidden));
    EXPECT_FALSE(service_.AttachControlObject(partial.Get()));
    EXPECT_FALSE(platform::IsWindow(window)) << "the window is destroyed";
  }
  ASSERT_TRUE(service_.CreateEventWindow());
  EXPECT_TRUE(service_.AttachControlObject(control_.Get()));
}

TEST_F(EventServiceTest, CloseDeletesQueuedEventsWithoutDeliveringThem) {
  Open();
  service_.COFreezeEvents(true);
  service_.PostDataEvent();
  service_.PostStatusUpdateEvent(CHAN_STATUS_EMPTYOK);
  service_.StopEventThread();
  service_.CloseEventWindow();
  PumpQuietly();
  EXPECT_EQ(control_->CallCount(), 0u);
  EXPECT_TRUE(service_.Queue().Empty());
  EXPECT_FALSE(service_.IsEventThreadRunning());
}

// The event thread has posted its delivery message and waits; the application closes before
// pumping it. The close must end, and the posted event is not delivered any more.
TEST_F(EventServiceTest, CloseWithADeliveryPostedButNotDispatchedEnds) {
  Open();
  service_.PostStatusUpdateEvent(OPOS_SUE_POWER_OFF);
  // Looks for the message without dispatching it, for up to 2000 x 10 ms = 20 s.
  for (int i = 0; i < 2000 && !MessageQueue::Current().HasMessages(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(MessageQueue::Current().HasMessages());
  // Pumping inside this call may dispatch the posted message, but delivery is stopped by then, so
  // the control object is not called.
  service_.StopEventThread();
  service_.CloseEventWindow();
  EXPECT_EQ(control_->CallCount(), 0u);
  EXPECT_TRUE(host_.ended.IsSet());
}

TEST_F(EventServiceTest, CloseFromInsideAnEventHandlerEnds) {
  Open();
  control_->SetHook([&](const EventCall&) {
    // The window sets Delivered() only once this handler returns, so the event thread may still be
    // waiting; the set inside StopEventThread releases it and lets the nested pump finish.
    service_.StopEventThread();
    service_.CloseEventWindow();
  });
  service_.PostStatusUpdateEvent(OPOS_SUE_POWER_ONLINE);
  service_.PostStatusUpdateEvent(OPOS_SUE_POWER_OFFLINE);
  ASSERT_TRUE(PumpUntilCalls(1));
  PumpQuietly();
  EXPECT_EQ(Calls(), std::vector<EventCall>{Status(OPOS_SUE_POWER_ONLINE)});
  EXPECT_FALSE(service_.IsEventThreadRunning());
  EXPECT_FALSE(service_.Window().Exists());
}

TEST_F(EventServiceTest, QueuedEventsWriteTheirLinesDataEventsOnlyWithDataEventlog) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("ostrel-events-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  host_.log.SetOn(true);
  host_.log.SetDirectory(dir.string() + "/");
  Open();
  // Lines are written when events are queued, not when they are delivered, so the freeze does not
  // keep them from the log.
  service_.COFreezeEvents(true);

  host_.settings.data_event_log = false;
  service_.PostDataEvent();
  service_.PostDirectIOEvent(CHAN_DIEVT_PULLOUT, 5, "");
  // QueueEvent reads the setting for each event, so the change counts from the next data event:
  // the first leaves no line, the second does.
  host_.settings.data_event_log = true;
  service_.PostDataEvent();
  service_.PostStatusUpdateEvent(CHAN_STATUS_ASYNC);

  const std::string journal = platform::ReadWholeFile((dir / "J240131.log").string()).value_or("");
  std::filesystem::remove_all(dir);
  const std::string want =
      "20240131,12:00:00.000,     ,DirectIOEvent,CHAN_DIEVT_PULLOUT,5\r\n"
      "20240131,12:00:00.000,     ,DataEvent,0,0\r\n"
      "20240131,12:00:00.000,     ,StatusUpdateEvent,CHAN_STATUS_ASYNC,0\r\n";
  EXPECT_EQ(journal, want);
}

}  // namespace
