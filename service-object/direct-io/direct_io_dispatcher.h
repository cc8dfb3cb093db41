#pragma once
// DirectIO: selects the handler of the command number and gives it the call. A number of the
// command table whose handler is not built answers as DirectIO did before any command was
// built: the common refusals, else 106, logged as "DirectIO" with the text "<command>,<pData>".
// A number outside the table (negative numbers included) is logged as "DirectIO" with pData as
// its text and answers 106 without any check, even on a closed object.
//
// The dispatcher is built once per service object with every handler it knows; Dispatch runs on
// the caller's thread, one call at a time.

#include <cstdint>
#include <map>
#include <memory>

#include "service-object/direct-io/direct_io_handler.h"

class DirectIODispatcher {
 public:
  // Registers the handlers of the commands that are built.
  DirectIODispatcher();

  int32_t Dispatch(DirectIOService& service, const DirectIORequest& request);

  // Makes `handler` the one for `command` (replacing any before it).
  void Register(int32_t command, std::unique_ptr<DirectIOHandler> handler);
  bool Handles(int32_t command) const { return handlers_.count(command) != 0; }

 private:
  static int32_t NotBuilt(DirectIOService& service, const DirectIORequest& request);
  static int32_t Unknown(DirectIOService& service, const DirectIORequest& request);

  std::map<int32_t, std::unique_ptr<DirectIOHandler>> handlers_;
};
