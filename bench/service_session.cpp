/*
 * Drives the service object through by-name calls on the control object, in a fixed order:
 * register, create, open, claim, enable. The method calls go through CallLong, which reports a
 * call that itself failed; a call that worked but answered a nonzero result is left for its caller
 * to judge. open_ is set by a successful OpenService alone, and Close relies on it to know whether
 * a CloseService is owed.
 */
#include "bench/service_session.h"

#include "bench/bench_support.h"
#include "platform/text/text.h"

namespace bench {

namespace {

using control_object::Argument;

constexpr int32_t kPropertyDeviceEnabled = 3;
constexpr int32_t kPropertyResultCodeExtended = 7;

}  // namespace

ServiceSession::~ServiceSession() { Close(); }

bool ServiceSession::OpenClaimEnable(int32_t claim_timeout_ms, std::string* why) {
  if (control_object::ControlObject::RegisterServerLibrary(OSTREL_LIBRARY_PATH) != platform::S_OK) {
    *why = "cannot register " + std::string(OSTREL_LIBRARY_PATH);
    return false;
  }
  if (control_.Create("Ostrel.CashChanger") != platform::S_OK) {
    *why = "cannot create Ostrel.CashChanger";
    return false;
  }
  int32_t result = -1;
  if (!CallLong("OpenService", {Argument::Text("CashChanger"), Argument::Text(kDeviceName)},
                &result, why)) {
    return false;
  }
  // Set before the claim, so that a refused claim or enable still leaves Close to end the open
  // device.
  open_ = result == 0;
  if (!open_) {
    *why = platform::Format("OpenService answered %d", result);
    return false;
  }
  if (!CallLong("ClaimDevice", {Argument::Long(claim_timeout_ms)}, &result, why)) return false;
  if (result != 0) {
    *why = platform::Format("ClaimDevice answered %d", result);
    return false;
  }
  if (!CallLong("SetPropertyNumber", {Argument::Long(kPropertyDeviceEnabled), Argument::Long(1)},
                nullptr, why)) {
    return false;
  }
  // Setting the property gives no result to judge (nullptr above), so the property is read back
  // and counts as enabled only at 1.
  if (!CallLong("GetPropertyNumber", {Argument::Long(kPropertyDeviceEnabled)}, &result, why)) {
    return false;
  }
  if (result != 1) *why = "the device did not become enabled";
  return result == 1;
}

bool ServiceSession::CallLong(std::string_view method, std::vector<Argument> arguments,
                              int32_t* result, std::string* why) {
  const control_object::CallResult call = control_.Call(method, std::move(arguments));
  // The method name is a string_view and may lack a terminating zero, hence the explicit length in
  // the format.
  if (!call.Ok()) {
    *why = platform::Format("%.*s failed (HRESULT 0x%08X)", static_cast<int>(method.size()),
                            method.data(), static_cast<uint32_t>(call.hr));
    return false;
  }
  if (result != nullptr) *result = call.result.number;
  return true;
}

int32_t ServiceSession::ResultCodeExtended() {
  // Stays -1 when the call fails, since CallLong writes the result only on success.
  int32_t value = -1;
  std::string ignored;
  CallLong("GetPropertyNumber", {Argument::Long(kPropertyResultCodeExtended)}, &value, &ignored);
  return value;
}

void ServiceSession::Close() {
  // CloseService needs the object, so it comes before Release. Clearing open_ keeps the destructor
  // from sending it again after an explicit Close.
  if (open_) {
    int32_t ignored_result = 0;
    std::string ignored;
    CallLong("CloseService", {}, &ignored_result, &ignored);
    open_ = false;
  }
  control_.Release();
}

}  // namespace bench
