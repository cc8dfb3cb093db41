/*
 * Passes the command and the call's device to the service's movements.
 */
#include "service-object/direct-io/movement/movement_command.h"

void HandOverMovement(DirectIOCall& call, char completion, const CCommon& command) {
  call.service.Movements().HandOver(completion, command, call.device);
}
