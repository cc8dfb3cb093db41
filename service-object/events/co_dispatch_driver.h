#pragma once
// CCODispatchDriver: the control object's dispatch interface as the event window calls it. It
// keeps one reference on the interface from Attach to Release and the ids of the three event
// methods, looked up once by name.
//
// Threads: the thread that opened the service, which is the only one that calls the control
// object. A copy holds a reference of its own, so a delivery can finish its call even when the
// service is closed from inside the control object's handler.

#include <cstdint>

#include "platform/com/com.h"

class CCODispatchDriver {
 public:
  // Takes a reference on `control_object` (null attaches nothing).
  void Attach(platform::IDispatch* control_object);
  void Release();
  bool IsAttached() const { return static_cast<bool>(dispatch_); }

  // Looks up SOData, SODirectIO and SOStatusUpdate in this order, stopping at the first that
  // the control object does not know. False when one is missing or nothing is attached.
  bool LookUpEventMethods();

  // The calls; the control object's result is returned and may be ignored.
  platform::HRESULT SOData(int32_t status);
  // `data` and `text` are passed by reference: the control object may change them, and a
  // changed text replaces *text (the caller frees what is left).
  platform::HRESULT SODirectIO(int32_t event_number, int32_t* data, platform::BSTR* text);
  platform::HRESULT SOStatusUpdate(int32_t status);

 private:
  platform::ComPtr<platform::IDispatch> dispatch_;
  platform::DispId so_data_ = platform::kDispIdUnknown;
  platform::DispId so_direct_io_ = platform::kDispIdUnknown;
  platform::DispId so_status_update_ = platform::kDispIdUnknown;
};
