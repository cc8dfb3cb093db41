/*
 * Calls the control object's event methods by dispatch id. After Attach, LookUpEventMethods must
 * succeed before an event is sent, because the calls test only that an interface is attached and
 * not that its id is known. Without an interface they return E_POINTER.
 */
#include "service-object/events/co_dispatch_driver.h"

#include <array>

using platform::DispId;
using platform::HRESULT;
using platform::Variant;

void CCODispatchDriver::Attach(platform::IDispatch* control_object) {
  dispatch_ = platform::ComPtr<platform::IDispatch>(control_object);
}

void CCODispatchDriver::Release() {
  dispatch_.Reset();
  // The ids belong to the interface just dropped and must not be used on the next one attached.
  so_data_ = so_direct_io_ = so_status_update_ = platform::kDispIdUnknown;
}

bool CCODispatchDriver::LookUpEventMethods() {
  if (!dispatch_) return false;
  // The lookup writes straight into the members, so ids found before a missing name stay set
  // although the result is false.
  const std::array<std::pair<const char*, DispId*>, 3> methods = {{
      {"SOData", &so_data_},
      {"SODirectIO", &so_direct_io_},
      {"SOStatusUpdate", &so_status_update_},
  }};
  for (const auto& [name, id] : methods) {
    if (platform::Failed(platform::GetDispatchId(dispatch_.Get(), name, id))) return false;
  }
  return true;
}

HRESULT CCODispatchDriver::SOData(int32_t status) {
  if (!dispatch_) return platform::E_POINTER;
  std::array<Variant, 1> args = {Variant::Long(status)};
  return platform::InvokeMethod(dispatch_.Get(), so_data_, args);
}

HRESULT CCODispatchDriver::SODirectIO(int32_t event_number, int32_t* data, platform::BSTR* text) {
  if (!dispatch_) return platform::E_POINTER;
  std::array<Variant, 3> args = {Variant::Long(event_number), Variant::LongRef(data),
                                 Variant::BstrRef(text)};
  return platform::InvokeMethod(dispatch_.Get(), so_direct_io_, args);
}

HRESULT CCODispatchDriver::SOStatusUpdate(int32_t status) {
  if (!dispatch_) return platform::E_POINTER;
  std::array<Variant, 1> args = {Variant::Long(status)};
  return platform::InvokeMethod(dispatch_.Get(), so_status_update_, args);
}
