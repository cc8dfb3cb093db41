#pragma once
// The point-of-sale side of a service object: what an OPOS control object does, for tests and
// demonstrations. It creates the service object by ProgID, calls its methods by name with typed
// arguments, offers SOData, SODirectIO and SOStatusUpdate through a dispatch object of its own,
// records every event with the thread it came on, and pumps the thread's messages, since the
// service object's event window lives on the thread that opened it.
//
// Threads: a ControlObject belongs to the thread that made it; call every member from that
// thread. The service object may call the event methods from any thread (a fault that the
// recorded thread ids show); recording is locked, and the listener runs on that thread.
// Releasing the object closes nothing: a script or test calls CloseService itself.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/com/com.h"

namespace control_object {

// A typed value: an argument, a by-reference value after a call, or a result. Text is CP932.
struct Value {
  enum class Kind { kNone, kLong, kBool, kString };
  Kind kind = Kind::kNone;
  int32_t number = 0;
  bool flag = false;
  std::string text;

  static Value Long(int32_t value) { return {Kind::kLong, value, false, {}}; }
  static Value Bool(bool value) { return {Kind::kBool, 0, value, {}}; }
  static Value Text(std::string cp932) { return {Kind::kString, 0, false, std::move(cp932)}; }
  friend bool operator==(const Value&, const Value&) = default;
};

// One argument of a call. A by-reference argument (long, BOOL or BSTR by reference) carries a
// name for reports; its value is what is sent and, after the call, what the callee left.
struct Argument {
  Value value;
  bool by_ref = false;
  std::string name;

  static Argument Long(int32_t v) { return {Value::Long(v), false, {}}; }
  static Argument Bool(bool v) { return {Value::Bool(v), false, {}}; }
  static Argument Text(std::string cp932) { return {Value::Text(std::move(cp932)), false, {}}; }
  static Argument LongRef(std::string name, int32_t v = 0) {
    return {Value::Long(v), true, std::move(name)};
  }
  static Argument BoolRef(std::string name, bool v = false) {
    return {Value::Bool(v), true, std::move(name)};
  }
  static Argument TextRef(std::string name, std::string cp932 = {}) {
    return {Value::Text(std::move(cp932)), true, std::move(name)};
  }
};

struct CallResult {
  platform::HRESULT hr = platform::E_FAIL;
  Value result;                      // kNone for a method without a result, or on failure
  std::vector<Argument> arguments;   // as given, by-reference values updated
  uint32_t failing_argument = 0;     // on DISP_E_TYPEMISMATCH

  bool Ok() const { return platform::Succeeded(hr); }
  // The by-reference argument of that name, or null.
  const Argument* Find(std::string_view name) const;
};

enum class EventKind { kData, kDirectIO, kStatusUpdate };

struct Event {
  EventKind kind = EventKind::kData;
  int32_t number = 0;   // Status, or the DirectIO EventNumber
  int32_t data = 0;     // SODirectIO: Data as it came
  std::string text;     // SODirectIO: String as it came (CP932)
  std::thread::id thread;
};

// "SOData", "SODirectIO", "SOStatusUpdate".
const char* EventMethodName(EventKind kind);

class ControlObject {
 public:
  // The calling thread becomes the owner.
  ControlObject();
  ~ControlObject();
  ControlObject(const ControlObject&) = delete;
  ControlObject& operator=(const ControlObject&) = delete;

  // Registers a server library in the registry file ($OSTREL_REGISTRY or the user's).
  static platform::HRESULT RegisterServerLibrary(const std::string& path);

  // Creates the service object by ProgID (releasing one held before).
  platform::HRESULT Create(std::string_view prog_id);
  bool HasObject() const { return static_cast<bool>(object_); }
  // Drops the reference on the service object; calls nothing on it.
  void Release();

  // Calls a method by name. OpenService given two arguments gets this control object's
  // IDispatch as the third. Pending messages are pumped after the call returns, so events that
  // the call raised are recorded (and listened to) before this returns. E_POINTER without an
  // object; DISP_E_UNKNOWNNAME for a name the object lacks; else what Invoke answers.
  CallResult Call(std::string_view method, std::vector<Argument> arguments);

  // Pumps the thread's messages: what waits now; for `ms` milliseconds; or until done() holds
  // over the events recorded so far (checked first and after each round of messages). The last
  // gives false at the time-out.
  size_t PumpPending();
  void Pump(uint32_t ms);
  bool WaitForEvents(const std::function<bool(const std::vector<Event>&)>& done,
                     uint32_t timeout_ms);

  // A copy of the events recorded so far, in arrival order.
  std::vector<Event> Events() const;
  size_t EventCount() const;

  // Called for every event as it is recorded, on the thread it came on.
  void SetEventListener(std::function<void(const Event&)> listener);
  // Lets SODirectIO change Data and String, as an application may (the service ignores it).
  void SetDirectIOHandler(std::function<void(int32_t number, int32_t* data, std::string* text)>);
  // Hides one of the three event names from GetIDsOfNames, to play a control object that lacks
  // it (the service's open must then fail).
  void WithholdEventMethod(std::string_view name);

  platform::IDispatch* Object() const { return object_.Get(); }
  platform::IDispatch* Sink() const;
  std::thread::id OwnerThread() const { return owner_; }

 private:
  class EventSink;
  friend class EventSink;
  void Record(Event event, int32_t* data, std::string* text);

  const std::thread::id owner_;
  platform::ComPtr<platform::IDispatch> object_;
  EventSink* sink_ = nullptr;  // one reference held

  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void(const Event&)> listener_;
  std::function<void(int32_t, int32_t*, std::string*)> direct_io_handler_;
};

}  // namespace control_object
