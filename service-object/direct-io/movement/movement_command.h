#pragma once
// The DirectIO commands that move cash or the machine's mechanics and end later: the machine
// takes the command, the call hands it to a completion thread that follows the movement to its
// end, and the caller returns then (at once in asynchronous mode, the end then reported through
// the asynchronous result codes and the status-update event). The commands that move cash write
// their history line once the machine has taken them.

#include "service-object/core/completion_job.h"
#include "service-object/direct-io/direct_io_command.h"

// Hands an accepted command over to its completion thread; the record then holds the call's end.
void HandOverMovement(DirectIOCall& call, char completion, const CCommon& command);
