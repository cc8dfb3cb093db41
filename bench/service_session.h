#pragma once
// The service library driven in this process as a control object drives it: registered into
// the scratch registry file, created by ProgID, opened on the simulated device, claimed and
// enabled. The simulator runs as its own process, so that this process's CPU clock counts the
// host and the service object only.
//
// Threads: make it and call it from one thread (the control object's thread).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/control-object/control_object.h"

namespace bench {

class ServiceSession {
 public:
  ServiceSession() = default;
  ~ServiceSession();
  ServiceSession(const ServiceSession&) = delete;
  ServiceSession& operator=(const ServiceSession&) = delete;

  // Registers the library, creates the object, opens the device of the registry file, claims
  // it (waiting up to claim_timeout_ms for first contact) and enables it. False with the reason.
  bool OpenClaimEnable(int32_t claim_timeout_ms, std::string* why);
  // A method's long result; `why` gets a reason when the call itself failed.
  bool CallLong(std::string_view method, std::vector<control_object::Argument> arguments,
                int32_t* result, std::string* why);
  int32_t ResultCodeExtended();
  void Close();

 private:
  control_object::ControlObject control_;
  bool open_ = false;
};

}  // namespace bench
