#include "service-object/direct-io/direct_io_dispatcher.h"

#include "machine-link/records/method_names.h"
#include "machine-link/records/direct_io_commands.h"
#include "platform/text/text.h"
#include "service-object/direct-io/guidance/err_guidance.h"

DirectIODispatcher::DirectIODispatcher() {
  // One line per built command: Register(CHAN_DI_..., std::make_unique<DirectIO...>());
  Register(CHAN_DI_ERRGUIDANCE, std::make_unique<DirectIOErrGuidance>());
}

void DirectIODispatcher::Register(int32_t command, std::unique_ptr<DirectIOHandler> handler) {
  handlers_[command] = std::move(handler);
}

int32_t DirectIODispatcher::Dispatch(DirectIOService& service, const DirectIORequest& request) {
  const auto found = handlers_.find(request.command);
  if (found == handlers_.end()) return NotBuilt(service, request);
  return found->second->Run(service, request);
}

int32_t DirectIODispatcher::NotBuilt(DirectIOService& service, const DirectIORequest& request) {
  return service.Unavailable(kMethodDirectIO,
                             platform::Format("%d,%d", request.command, request.Data()));
}
