#pragma once
// CHAN_DI_ERRGUIDANCE (101): hands the machine's error to the error-restore helper for the
// length of a guidance session (service-object/guidance/error_guidance.h). pData 1 adds "/A" to
// the helper's command line; pString may hold two numbers separated by a comma, its "/X" and
// "/Y". Runs on models 1, 5 and 6, and on the others only while the machine data is relayed.
// The session's marks and pipes live as long as the handler, that is as the service object.

#include <memory>

#include "service-object/direct-io/direct_io_handler.h"
#include "service-object/guidance/error_guidance.h"

class DirectIOErrGuidance final : public DirectIOHandler {
 public:
  int32_t Run(DirectIOService& service, const DirectIORequest& request) override;

 private:
  std::unique_ptr<ErrorGuidance> session_;  // made at the first call, for its service
};
