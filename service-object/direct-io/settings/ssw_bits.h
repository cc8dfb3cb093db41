#pragma once
// Forcing bits of one software switch, as the enable and the local lock need them: the switch
// write runs as a whole CHAN_DI_SSWSET call (its refusals included) that writes nothing into the
// operation log, and only when the switch does not hold the bits already.
//
// The caller's thread, holding neither the line nor the busy flag.

#include <cstdint>

#include "service-object/direct-io/direct_io_handler.h"

// Sets the bits of `mask` in switch `number` (1 to 200) of `bank` (0 or 1) to `value`. 0 when
// the switch already holds them (nothing sent) or the write succeeded, which also stores the new
// byte in the service's settings; else the write's ResultCode; 111 for a bank or number out of
// range.
int32_t SetSSWBits(DirectIOService& service, int32_t bank, int32_t number, uint8_t value,
                   uint8_t mask);
