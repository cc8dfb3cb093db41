// A small stand-in for the cash-changer service object: a few of its methods with the same
// parameter kinds, and events delivered as the service delivers them, by posting to a window
// made on the thread that opened it, whose procedure calls the control object back.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/messages/messages.h"
#include "platform/text/text.h"
#include "tools/control-object/tests/fake_service.h"

namespace control_object_test {
namespace {

using platform::ComPtr;
using platform::DispId;
using platform::IDispatch;
using platform::Variant;

platform::ServerModule g_module;

// Posted with both parameters zero: the message only says that an event waits, and the event
// itself travels in EventChannel::queue.
constexpr uint32_t kDeliver = platform::kWmUser + 1;
constexpr int32_t kSuccess = 0;
constexpr int32_t kNoService = 104;
constexpr int32_t kIllegal = 106;

// The kind doubles as the index into EventChannel::ids and into the name list in OpenService, so
// the three must keep the same order. The text is CP932, because DeliverOne converts it from that
// code page.
struct PendingEvent {
  int kind;  // 0 SOData, 1 SODirectIO, 2 SOStatusUpdate
  int32_t number;
  int32_t data;
  std::string text;
};

// What the window procedure needs; shared so that a message handled after the object is gone
// finds it still there.
struct EventChannel {
  std::mutex mu;
  std::deque<PendingEvent> queue;
  ComPtr<IDispatch> control;
  // Atomic because GetPropertyNumber reads it without taking the mutex. It stays 0 until a first
  // SODirectIO has been delivered.
  std::atomic<int32_t> data_left{0};
  DispId ids[3] = {};
  platform::WindowHandle window = platform::WindowHandle::kNone;

  // May run on any thread. The event goes into the queue before the message is posted, so the
  // window procedure finds it there, and one message is posted for each event because DeliverOne
  // takes just one. The handle is copied under the lock and used after it.
  void Queue(PendingEvent event) {
    platform::WindowHandle target;
    {
      std::scoped_lock lock(mu);
      queue.push_back(std::move(event));
      target = window;
    }
    platform::PostMessage(target, kDeliver, 0, 0);
  }

  // On the opening thread, from the window procedure.
  void DeliverOne() {
    PendingEvent event;
    ComPtr<IDispatch> target;
    {
      // The lock ends before the control is called. The control may call the service back from its
      // handler, and DirectIO or CloseService would then lock the same non-recursive mutex on this
      // thread. Copying the pointer into target keeps a reference to the control for the length of
      // the call, even if CloseService resets the channel's own. A message whose event
      // CloseService has already cleared ends at the empty check.
      std::scoped_lock lock(mu);
      if (queue.empty() || !control) return;
      event = std::move(queue.front());
      queue.pop_front();
      target = control;
    }
    platform::Bstr text = platform::Bstr::FromCp932(event.text);
    std::vector<Variant> args;
    args.push_back(Variant::Long(event.number));
    // Only SODirectIO carries Data and String, both by reference. The control writes into the
    // local event.data, which is why that value is read back after the call.
    if (event.kind == 1) {
      args.push_back(Variant::LongRef(&event.data));
      args.push_back(Variant::BstrRef(text.InOut()));
    }
    platform::InvokeMethod(target.Get(), ids[event.kind], args);
    if (event.kind == 1) data_left = event.data;
  }
};

class FakeService final : public platform::DispatchObject<FakeService> {
 public:
  FakeService() : module_lock_(g_module), channel_(std::make_shared<EventChannel>()) {}
  // The workers are joined here as well because CloseService returns early when the service is not
  // open, while BeginDeposit and DispenseChange start threads without checking that. Destroying a
  // std::thread that is still joinable would end the process.
  ~FakeService() override {
    JoinWorkers();
    CloseService();
  }

  static const platform::DispatchTable<FakeService>& DispatchMap() {
    static const auto table = platform::DispatchTable<FakeService>()
                                  .Method("OpenService", &FakeService::OpenService)
                                  .Method("CloseService", &FakeService::CloseService)
                                  .Method("GetOpenResult", &FakeService::GetOpenResult)
                                  .Method("ClaimDevice", &FakeService::ClaimDevice)
                                  .Method("COFreezeEvents", &FakeService::COFreezeEvents)
                                  .Method("GetPropertyNumber", &FakeService::GetPropertyNumber)
                                  .Method("SetPropertyNumber", &FakeService::SetPropertyNumber)
                                  .Method("GetPropertyString", &FakeService::GetPropertyString)
                                  .Method("DirectIO", &FakeService::DirectIO)
                                  .Method("ReadCashCounts", &FakeService::ReadCashCounts)
                                  .Method("BeginDeposit", &FakeService::BeginDeposit)
                                  .Method("DispenseChange", &FakeService::DispenseChange);
    return table;
  }

  // The event ids are looked up before the window is made, so a control lacking one of the three
  // names fails with 104 and leaves no window behind and open_ false. The calling thread becomes
  // the opener: the window belongs to it, so events are delivered there, and Note compares later
  // calls with it.
  int32_t OpenService(std::string device_class, std::string device_name, IDispatch* control) {
    if (open_) return kIllegal;
    Note();
    opener_ = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i) {
      static const char* const kNames[3] = {"SOData", "SODirectIO", "SOStatusUpdate"};
      if (platform::Failed(platform::GetDispatchId(control, kNames[i], &channel_->ids[i]))) {
        open_result_ = 452;
        return kNoService;
      }
    }
    platform::RegisterWindowClass("FakeSOWnd");
    std::shared_ptr<EventChannel> channel = channel_;
    const platform::WindowHandle window = platform::CreateWindow(
        "FakeSOWnd", "OPOSEventWnd", [channel](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
          if (message == kDeliver) channel->DeliverOne();
          return 0;
        });
    std::scoped_lock lock(channel_->mu);
    channel_->window = window;
    channel_->control = ComPtr<IDispatch>(control);
    device_name_ = device_class + "/" + device_name;
    open_ = true;
    return kSuccess;
  }

  int32_t CloseService() {
    if (!open_) return 101;
    // Joined before the mutex is taken: a worker needs that mutex in Queue, so waiting for it with
    // the lock held would deadlock. Events the workers add meanwhile are dropped by the clear
    // below, so a script must wait for an event before it closes.
    JoinWorkers();
    platform::WindowHandle window;
    {
      std::scoped_lock lock(channel_->mu);
      window = std::exchange(channel_->window, platform::WindowHandle::kNone);
      channel_->control.Reset();
      channel_->queue.clear();
    }
    platform::DestroyWindow(window);
    open_ = false;
    return kSuccess;
  }

  int32_t GetOpenResult() { return open_result_; }
  int32_t ClaimDevice(int32_t /*timeout*/) {
    Note();
    return open_ ? kSuccess : 101;
  }
  // Only records the flag for kFreezeProbe; events are still delivered while it is set.
  int32_t COFreezeEvents(bool freeze) {
    Note();
    numbers_[kFreezeProbe] = freeze ? 1 : 0;
    return kSuccess;
  }
  // The two counters are answered before the map is looked at, so storing a value under 9002 or
  // 9003 does not change what is read. Any other index never set reads as 0. Note runs first, so a
  // probe of 9002 from a foreign thread counts itself: as the first such call it returns 1.
  int32_t GetPropertyNumber(int32_t index) {
    Note();
    if (index == kForeignCallProbe) return foreign_calls_;
    if (index == kDirectIOLeftProbe) return channel_->data_left;
    return numbers_[index];
  }
  void SetPropertyNumber(int32_t index, int32_t value) {
    Note();
    numbers_[index] = value;
  }
  std::string GetPropertyString(int32_t /*index*/) {
    Note();
    return platform::Sjis(u8"釣銭機 ") + device_name_;
  }

  // The event gets the values after the change. With data 0 and an empty text the caller gets 1
  // and "応答:", and SODirectIO brings the same two. Any other command returns 106, leaves both
  // untouched and raises nothing.
  int32_t DirectIO(int32_t command, int32_t* data, std::string* text) {
    Note();
    if (command != kEchoCommand) return kIllegal;
    *data += 1;
    *text = platform::Sjis(u8"応答:") + *text;
    channel_->Queue({1, command, *data, *text});
    return kSuccess;
  }

  // Both answers differ from the empty text and false that a caller starts with, so a value that
  // was not passed back shows.
  int32_t ReadCashCounts(std::string* counts, bool* discrepancy) {
    Note();
    *counts = "1:10,5:3;1000:2";
    *discrepancy = true;
    return kSuccess;
  }

  // Raised from another thread, as the service's event thread does.
  int32_t BeginDeposit() {
    Note();
    RaiseLater({0, 0, 0, {}});
    return kSuccess;
  }

  // Completes "asynchronously": status update 91 from another thread.
  int32_t DispenseChange(int32_t amount) {
    Note();
    if (amount < 0) return kIllegal;
    RaiseLater({2, 91, 0, {}});
    return kSuccess;
  }

 private:
  // Counts calls that do not come on the opener's thread.
  void Note() {
    if (open_ && std::this_thread::get_id() != opener_) ++foreign_calls_;
  }

  // The thread captures the channel and a copy of the event, not the service. The 20 ms pause
  // gives the starting call time to return before its event arrives.
  void RaiseLater(PendingEvent event) {
    std::shared_ptr<EventChannel> channel = channel_;
    workers_.emplace_back([channel, event] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      channel->Queue(event);
    });
  }

  void JoinWorkers() {
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  // Declared first, so it is destroyed last, after the members below it.
  platform::ServerModule::ObjectLock module_lock_;
  std::shared_ptr<EventChannel> channel_;
  std::vector<std::thread> workers_;
  std::map<int32_t, int32_t> numbers_;
  std::string device_name_;
  std::thread::id opener_;
  int32_t open_result_ = 0;
  int32_t foreign_calls_ = 0;
  bool open_ = false;
};

// Defined after g_module in the same file, so it is constructed later and destroyed earlier than
// the module it refers to.
platform::ClassFactory g_factory(g_module, kFakeClsid,
                                 []() -> platform::IUnknown* { return new FakeService; });

}  // namespace
}  // namespace control_object_test

OSTREL_COM_EXPORT platform::HRESULT DllGetClassObject(const platform::Guid& clsid,
                                                      const platform::Guid& iid, void** out) {
  return control_object_test::g_factory.GetClassObject(clsid, iid, out);
}

OSTREL_COM_EXPORT platform::HRESULT DllCanUnloadNow() {
  return control_object_test::g_module.CanUnloadNow();
}

OSTREL_COM_EXPORT platform::HRESULT DllRegisterServer() {
  // The function's own address identifies the library it was loaded from, so a copy in another
  // folder registers that copy's path.
  const std::string path =
      platform::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  return platform::RegisterServer(
      {control_object_test::kFakeClsid, control_object_test::kFakeProgId, path});
}

OSTREL_COM_EXPORT platform::HRESULT DllUnregisterServer() {
  return platform::UnregisterServer(control_object_test::kFakeClsid,
                                    control_object_test::kFakeProgId);
}
