#include "service-object/events/event_wnd.h"

namespace {

constexpr uint32_t kDataEventsOffWhenDelivered = 0x02;

}  // namespace

CEventWnd::~CEventWnd() { Close(); }

bool CEventWnd::Create() {
  if (Exists()) return true;
  // A second open in the process finds the class registered already; that is fine.
  platform::RegisterWindowClass(kClassName);
  const platform::WindowHandle window = platform::CreateWindow(
      kClassName, kWindowName, [this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
        return WindowProc(message, wparam, lparam);
      });
  handle_.store(window);
  return window != platform::WindowHandle::kNone;
}

bool CEventWnd::Init(platform::IDispatch* control_object) {
  driver_.Attach(control_object);
  delivered_.ResetEvent();
  if (driver_.LookUpEventMethods()) return true;
  Close();
  return false;
}

void CEventWnd::Close() {
  driver_.Release();
  queue_.Clear();
  const platform::WindowHandle window = handle_.exchange(platform::WindowHandle::kNone);
  if (window != platform::WindowHandle::kNone) platform::DestroyWindow(window);
}

intptr_t CEventWnd::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == kDeliverMessage) {
    if (std::unique_ptr<COPOSEvent> event = TakeForDelivery(wparam)) CallControlObject(*event);
    delivered_.Set();
  }
  return platform::DefaultWindowProc(message, wparam, lparam);
}

std::unique_ptr<COPOSEvent> CEventWnd::TakeForDelivery(uint64_t id) {
  platform::CriticalSectionLock freeze(host_.FreezeEventsLock());
  platform::CriticalSectionLock co_freeze(host_.ControlObjectFreezeLock());
  platform::CriticalSectionLock queue(queue_.Lock());
  const COPOSEvent* queued = queue_.Find(id);
  if (queued == nullptr || !MayDeliverNow(*queued)) return nullptr;
  std::unique_ptr<COPOSEvent> event = queue_.Take(id);
  if (event->IsDataEvent()) {
    COPOSProperty& properties = host_.Properties();
    properties.AddDataCount(-1);
    if ((host_.Settings().compatibility & kDataEventsOffWhenDelivered) != 0) {
      properties.SetNumber(PIDX_DataEventEnabled, 0);
    }
  }
  return event;
}

// The picture may have changed since the event thread chose the event: the service may be
// closing, the application may have frozen events or turned data events off meanwhile.
bool CEventWnd::MayDeliverNow(const COPOSEvent& event) {
  if (delivery_stopped_.load()) return false;
  const COPOSProperty& properties = host_.Properties();
  if (properties.GetPropertyNumber(PIDX_FreezeEvents) != 0) return false;
  if (properties.ControlObjectFrozen()) return false;
  return !event.IsDataEvent() || properties.GetPropertyNumber(PIDX_DataEventEnabled) == 1;
}

void CEventWnd::CallControlObject(const COPOSEvent& event) {
  // A copy of our own: the handler may close the service, which releases driver_.
  CCODispatchDriver driver = driver_;
  switch (event.Kind()) {
    case kDataEventKind:
      driver.SOData(event.Value());
      break;
    case kDirectIOEventKind: {
      const auto* direct_io = dynamic_cast<const CDirectIOEvent*>(&event);
      // The control object may change both; what it leaves is not ours to use.
      int32_t data = direct_io ? direct_io->Data() : 0;
      platform::BSTR text = platform::AllocBstrFromCp932(direct_io ? direct_io->Text() : "");
      driver.SODirectIO(event.Value(), &data, &text);
      platform::FreeBstr(text);
      break;
    }
    case kStatusUpdateEventKind:
      driver.SOStatusUpdate(event.Value());
      break;
    default:
      break;
  }
}
