#pragma once
// DirectIO: selects the handler of the command number and gives it the call. A number without
// a handler, which is any number outside the command table (negative numbers included), is
// logged as "DirectIO" with pData as its text and answers 106 without any check, even on a
// closed object.
//
// The dispatcher is built once per service object with every handler it knows; Dispatch runs on
// the caller's thread, one call at a time.

#include <cstdint>
#include <map>
#include <memory>

#include "service-object/direct-io/direct_io_handler.h"

class DirectIODispatcher {
 public:
  // Registers the handler of every command of the table.
  DirectIODispatcher();

  int32_t Dispatch(DirectIOService& service, const DirectIORequest& request);

  // Makes `handler` the one for `command` (replacing any before it).
  void Register(int32_t command, std::unique_ptr<DirectIOHandler> handler);
  bool Handles(int32_t command) const { return handlers_.count(command) != 0; }

 private:
  static int32_t Unknown(DirectIOService& service, const DirectIORequest& request);

  std::map<int32_t, std::unique_ptr<DirectIOHandler>> handlers_;
};
