/*
 * Starts an error-guidance session: the call is logged and passes the refusals, then its record
 * and the line are handed to a session object kept for later calls. The common refusals come
 * before the model and relay check, so a closed object is refused for being closed.
 */
#include "service-object/direct-io/guidance/err_guidance.h"

#include "machine-link/relay/relay_data.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/text/text.h"
#include "service-object/core/line_session.h"

namespace {

bool ModeAllowsGuidance() {
  const int32_t model = MachineProfile::Current().Model();
  if (model == 1 || model == 5 || model == 6) return true;
  return CRelayData::Instance().RelayMode();
}

}  // namespace

int32_t DirectIOErrGuidance::Run(DirectIOService& service, const DirectIORequest& request) {
  ServiceCore& core = service.Core();
  const std::string text = request.text != nullptr ? *request.text : std::string();
  CMethodRecord record(kMethodDiErrGuidance, core.clock);
  record.SetParameterText(platform::Format("%02X,%s", request.Data(), text.c_str()));
  int32_t result = 0;
  if (!service.BeginDeviceCall(record, &result)) return result;
  if (!ModeAllowsGuidance()) {
    record.Finish(106, 0, 0);
    return service.EndMethodResult(record);
  }
  if (core.config.no_device) {
    record.Finish(0, 0, 0);
    return service.EndMethodResult(record);
  }
  // The START line already carries the raw arguments; from here on the record holds the helper's
  // command line.
  record.SetParameterText(ErrorGuidance::CommandLine(request.Data(), text));
  if (session_ == nullptr) {
    // The callback keeps a reference to the service of the first call, so that service must
    // outlive this handler.
    session_ = std::make_unique<ErrorGuidance>(
        core, [&service](CMethodRecord& ended) { service.EndMethodResult(ended); });
  }
  LineSession line(core.link);
  core.SetBusy();
  record.SetProperties(core.props.GetCallProperties());
  session_->Start(record, std::move(line));
  return service.EndMethodResult(record);
}
