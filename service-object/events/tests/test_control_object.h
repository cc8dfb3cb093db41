#pragma once
// The control object's side for the event tests: records every event call with the thread it
// came on, can run a hook inside the call, and can hide one of its names behind a wrapper.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/dispatch_table.h"
#include "platform/text/text.h"
#include "service-object/events/opos_event.h"

struct EventCall {
  int32_t kind = 0;
  int32_t value = 0;
  int32_t data = 0;
  std::string text;
  std::thread::id thread;
  bool operator==(const EventCall& other) const {
    return kind == other.kind && value == other.value && data == other.data &&
           text == other.text;
  }
};

inline std::ostream& operator<<(std::ostream& out, const EventCall& call) {
  return out << "{kind " << call.kind << ", value " << call.value << ", data " << call.data
             << ", \"" << call.text << "\"}";
}

class TestControlObject : public platform::DispatchObject<TestControlObject> {
 public:
  static const platform::DispatchTable<TestControlObject>& DispatchMap() {
    static const auto table = platform::DispatchTable<TestControlObject>()
                                  .Method("SOData", &TestControlObject::SOData)
                                  .Method("SODirectIO", &TestControlObject::SODirectIO)
                                  .Method("SOStatusUpdate", &TestControlObject::SOStatusUpdate);
    return table;
  }

  void SOData(int32_t status) { Record({kDataEventKind, status, 0, "", {}}); }
  void SODirectIO(int32_t number, int32_t* data, std::string* text) {
    Record({kDirectIOEventKind, number, *data, *text, {}});
    // What the application leaves here must not matter to the service.
    *data = -1;
    *text = "changed by the handler";
  }
  void SOStatusUpdate(int32_t status) { Record({kStatusUpdateEventKind, status, 0, "", {}}); }

  std::vector<EventCall> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  size_t CallCount() const {
    std::lock_guard lock(mu_);
    return calls_.size();
  }
  // Runs inside every event call, after it was recorded, on the delivering thread.
  void SetHook(std::function<void(const EventCall&)> hook) { hook_ = std::move(hook); }

 private:
  void Record(EventCall call) {
    call.thread = std::this_thread::get_id();
    {
      std::lock_guard lock(mu_);
      calls_.push_back(call);
    }
    if (hook_) hook_(call);
  }

  mutable std::mutex mu_;
  std::vector<EventCall> calls_;
  std::function<void(const EventCall&)> hook_;
};

// Answers every name of `inner` but one.
class HidingDispatch : public platform::RefCounted<platform::IDispatch> {
 public:
  HidingDispatch(platform::IDispatch* inner, std::string_view hidden)
      : inner_(inner), hidden_(platform::Cp932ToUtf16(hidden)) {}

  platform::HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, uint32_t locale,
                                  platform::DispId* ids) override {
    if (count > 0 && names[0] != nullptr && hidden_ == names[0]) {
      ids[0] = platform::kDispIdUnknown;
      return platform::DISP_E_UNKNOWNNAME;
    }
    return inner_->GetIDsOfNames(names, count, locale, ids);
  }
  platform::HRESULT Invoke(platform::DispId id, uint16_t flags, std::span<platform::Variant> args,
                           platform::Variant* result, uint32_t* arg_error) override {
    return inner_->Invoke(id, flags, args, result, arg_error);
  }

 private:
  platform::ComPtr<platform::IDispatch> inner_;
  std::u16string hidden_;
};
