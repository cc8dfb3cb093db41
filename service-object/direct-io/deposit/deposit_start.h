#pragma once
// The DirectIO commands that start the machine counting cash in (a deposit, a deposit outside a
// transaction, a replenishment, a cash return). Once the machine took one, DepositAmount is 0,
// DepositCounts all zero and the deposit units' state 0; none of them opens a deposit session
// or runs the begin pre-check.

#include <functional>

#include "service-object/direct-io/direct_io_command.h"

// Runs `start` and, when the machine took it, clears the deposit figures. True when it did.
bool StartCounting(DirectIOCall& call, const std::function<bool()>& start);
