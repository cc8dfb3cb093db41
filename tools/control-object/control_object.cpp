/*
 * Drives a COM object by method name and collects the events it sends back. Call turns typed
 * arguments into variants, resolves the name to a dispatch id, invokes it, copies by-reference
 * values back and pumps the thread's messages. Events come the other way: an event method on the
 * sink builds an Event, and Deliver hands it to Record, which stores it and then runs the
 * callbacks. Two locks are in play: the sink's guards its owner pointer and the withheld names,
 * the ControlObject's guards the event list and the callbacks.
 */
#include "tools/control-object/control_object.h"

#include <utility>

#include "platform/com/com_server.h"
#include "platform/com/dispatch_table.h"
#include "platform/messages/messages.h"
#include "platform/text/text.h"

namespace control_object {

using platform::Variant;

// Looks at by-reference arguments alone and compares names exactly, case included; of two with the
// same name the first is found. The pointer goes into this result's own vector, so it must not
// outlive the result.
const Argument* CallResult::Find(std::string_view name) const {
  for (const Argument& argument : arguments) {
    if (argument.by_ref && argument.name == name) return &argument;
  }
  return nullptr;
}

const char* EventMethodName(EventKind kind) {
  switch (kind) {
    case EventKind::kData: return "SOData";
    case EventKind::kDirectIO: return "SODirectIO";
    case EventKind::kStatusUpdate: return "SOStatusUpdate";
  }
  return "";
}

// The control object's IDispatch as the service object sees it. The service may keep it after
// the ControlObject is gone, so it reaches its owner only while attached.
class ControlObject::EventSink final : public platform::DispatchObject<EventSink> {
 public:
  explicit EventSink(ControlObject* owner) : owner_(owner) {}

  static const platform::DispatchTable<EventSink>& DispatchMap() {
    static const auto table = platform::DispatchTable<EventSink>()
                                  .Method("SOData", &EventSink::SOData)
                                  .Method("SODirectIO", &EventSink::SODirectIO)
                                  .Method("SOStatusUpdate", &EventSink::SOStatusUpdate);
    return table;
  }

  // Only names[0] is tested, since in IDispatch the first name is the member and the rest are its
  // parameters. Invoke is not overridden here, so withholding acts at name lookup alone.
  platform::HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, uint32_t locale,
                                  platform::DispId* ids) override {
    if (count > 0 && names != nullptr && names[0] != nullptr && IsWithheld(names[0])) {
      for (uint32_t i = 0; i < count; ++i) ids[i] = platform::kDispIdUnknown;
      return platform::DISP_E_UNKNOWNNAME;
    }
    return DispatchObject::GetIDsOfNames(names, count, locale, ids);
  }

  void SOData(int32_t status) { Deliver(MakeEvent(EventKind::kData, status), nullptr, nullptr); }
  // The event gets copies of what data and text hold on arrival, while the pointers travel on to
  // the handler, so what the handler writes leaves the recorded event as it was. Both pointers are
  // read at once and must not be null.
  void SODirectIO(int32_t number, int32_t* data, std::string* text) {
    Event event = MakeEvent(EventKind::kDirectIO, number);
    event.data = *data;
    event.text = *text;
    Deliver(std::move(event), data, text);
  }
  void SOStatusUpdate(int32_t status) {
    Deliver(MakeEvent(EventKind::kStatusUpdate, status), nullptr, nullptr);
  }

  // Takes the lock that Deliver holds for a whole delivery, so it waits for an event under way on
  // another thread. Events that come later are dropped in silence.
  void Detach() {
    std::scoped_lock lock(mu_);
    owner_ = nullptr;
  }
  void Withhold(std::string_view name) {
    std::scoped_lock lock(mu_);
    withheld_.emplace_back(name);
  }

 private:
  static Event MakeEvent(EventKind kind, int32_t number) {
    Event event;
    event.kind = kind;
    event.number = number;
    return event;
  }

  // Recursive: an application's handler may call the service, which may deliver again.
  void Deliver(Event event, int32_t* data, std::string* text) {
    event.thread = std::this_thread::get_id();
    std::scoped_lock lock(mu_);
    if (owner_ != nullptr) owner_->Record(std::move(event), data, text);
  }

  bool IsWithheld(const char16_t* name) {
    const std::string cp932 = platform::Utf16ToCp932(name);
    std::scoped_lock lock(mu_);
    for (const std::string& withheld : withheld_) {
      if (platform::EqualsIgnoreCase(withheld, cp932)) return true;
    }
    return false;
  }

  std::recursive_mutex mu_;
  ControlObject* owner_;
  std::vector<std::string> withheld_;
};

ControlObject::ControlObject() : owner_(std::this_thread::get_id()), sink_(new EventSink(this)) {
  // Make the thread's queue now, so that its wake descriptor exists before the first open.
  platform::MessageQueue::Current();
}

// The order matters. The service object is released while the sink is still attached, so events
// raised by that release are still recorded. Detach comes before the sink's own release, because a
// service that keeps the sink would otherwise reach a destroyed owner, and because the sink may be
// gone once its reference is dropped.
ControlObject::~ControlObject() {
  Release();
  sink_->Detach();
  sink_->Release();
}

platform::HRESULT ControlObject::RegisterServerLibrary(const std::string& path) {
  return platform::RegisterServerLibrary(path);
}

platform::HRESULT ControlObject::Create(std::string_view prog_id) {
  Release();
  return platform::CreateObjectByProgId(prog_id, &object_);
}

void ControlObject::Release() { object_.Reset(); }

platform::IDispatch* ControlObject::Sink() const { return sink_; }

namespace {

// Storage behind the by-reference variants of one call; sized once, so pointers stay put.
struct RefStorage {
  explicit RefStorage(size_t n) : longs(n), bools(n), texts(n) {}
  std::vector<int32_t> longs;
  std::vector<platform::VariantBool> bools;
  std::vector<platform::Bstr> texts;
};

// By reference, the variant points to slot `index` of the storage vector for its kind, the slot
// ReadBack reads after the call. Say argument 1 is a long by reference holding 7: longs[1] becomes
// 7 and the variant points there; if the callee writes 9, ReadBack puts 9 into the argument.
Variant ToVariant(const Argument& argument, size_t index, RefStorage* storage) {
  const Value& v = argument.value;
  if (!argument.by_ref) {
    switch (v.kind) {
      case Value::Kind::kLong: return Variant::Long(v.number);
      case Value::Kind::kBool: return Variant::Bool(v.flag);
      case Value::Kind::kString: return Variant::Text(v.text);
      case Value::Kind::kNone: return Variant();
    }
  }
  switch (v.kind) {
    case Value::Kind::kLong:
      storage->longs[index] = v.number;
      return Variant::LongRef(&storage->longs[index]);
    case Value::Kind::kBool:
      storage->bools[index] = v.flag ? platform::kVariantTrue : platform::kVariantFalse;
      return Variant::BoolRef(&storage->bools[index]);
    case Value::Kind::kString:
      storage->texts[index] = platform::Bstr::FromCp932(v.text);
      return Variant::BstrRef(storage->texts[index].InOut());
    case Value::Kind::kNone: break;
  }
  return Variant();
}

void ReadBack(Argument* argument, size_t index, const RefStorage& storage) {
  Value& v = argument->value;
  if (v.kind == Value::Kind::kLong) v.number = storage.longs[index];
  if (v.kind == Value::Kind::kBool) v.flag = storage.bools[index] != 0;
  if (v.kind == Value::Kind::kString) v.text = storage.texts[index].ToCp932();
}

// The type is compared before converting, so a result that is not a long, BOOL or BSTR gives kNone
// instead of being converted.
Value FromVariant(const Variant& variant) {
  int32_t number = 0;
  bool flag = false;
  std::string text;
  if (variant.Type() == platform::kVtI4 && variant.ToLong(&number)) return Value::Long(number);
  if (variant.Type() == platform::kVtBool && variant.ToBool(&flag)) return Value::Bool(flag);
  if (variant.Type() == platform::kVtBstr && variant.ToCp932(&text)) return Value::Text(text);
  return Value{};
}

}  // namespace

CallResult ControlObject::Call(std::string_view method, std::vector<Argument> arguments) {
  CallResult out;
  out.arguments = std::move(arguments);
  if (!object_) {
    out.hr = platform::E_POINTER;
    return out;
  }
  // Must live until ReadBack has run, since the by-reference variants point into it.
  RefStorage storage(out.arguments.size());
  std::vector<Variant> variants;
  for (size_t i = 0; i < out.arguments.size(); ++i) {
    variants.push_back(ToVariant(out.arguments[i], i, &storage));
  }
  // The sink goes into the variants but not into out.arguments, so the result lists the two
  // arguments given and the read-back loop stays within the storage. With another count nothing is
  // added.
  if (platform::EqualsIgnoreCase(method, "OpenService") && variants.size() == 2) {
    variants.push_back(Variant::Dispatch(sink_));
  }
  platform::DispId id = platform::kDispIdUnknown;
  out.hr = platform::GetDispatchId(object_.Get(), method, &id);
  if (platform::Succeeded(out.hr)) {
    Variant result;
    out.hr = object_->Invoke(id, platform::kDispatchMethod, variants, &result,
                             &out.failing_argument);
    if (out.Ok()) out.result = FromVariant(result);
  }
  for (size_t i = 0; i < out.arguments.size(); ++i) {
    if (out.arguments[i].by_ref) ReadBack(&out.arguments[i], i, storage);
  }
  PumpPending();
  return out;
}

size_t ControlObject::PumpPending() { return platform::MessageQueue::Current().PumpPending(); }

void ControlObject::Pump(uint32_t ms) { platform::MessageQueue::Current().PumpUntil({}, ms); }

bool ControlObject::WaitForEvents(const std::function<bool(const std::vector<Event>&)>& done,
                                  uint32_t timeout_ms) {
  // Each check gets a fresh copy from Events(), so done() runs without mu_ held and may call this
  // object.
  return platform::MessageQueue::Current().PumpUntil([&] { return done(Events()); }, timeout_ms);
}

std::vector<Event> ControlObject::Events() const {
  std::scoped_lock lock(mu_);
  return events_;
}

size_t ControlObject::EventCount() const {
  std::scoped_lock lock(mu_);
  return events_.size();
}

void ControlObject::SetEventListener(std::function<void(const Event&)> listener) {
  std::scoped_lock lock(mu_);
  listener_ = std::move(listener);
}

void ControlObject::SetDirectIOHandler(
    std::function<void(int32_t number, int32_t* data, std::string* text)> handler) {
  std::scoped_lock lock(mu_);
  direct_io_handler_ = std::move(handler);
}

void ControlObject::WithholdEventMethod(std::string_view name) { sink_->Withhold(name); }

void ControlObject::Record(Event event, int32_t* data, std::string* text) {
  std::function<void(const Event&)> listener;
  std::function<void(int32_t, int32_t*, std::string*)> handler;
  {
    std::scoped_lock lock(mu_);
    // Stored before the callbacks run, so a listener that calls Events() finds the event it was
    // called for. The callbacks are copied under the lock, so one may replace itself while it
    // runs.
    events_.push_back(event);
    listener = listener_;
    handler = direct_io_handler_;
  }
  // Outside the lock: both may call back into this object.
  if (listener) listener(event);
  // For the other kinds data and text are null, so they must not reach the handler.
  if (handler && event.kind == EventKind::kDirectIO) handler(event.number, data, text);
}

}  // namespace control_object
