#pragma once
// The process-wide machine model and inventory layout: the one place both are kept.
//
// Both are shared by every open service object of the process and by all of its threads: the
// open writes ModelType (SetMachineModel), the status-monitor thread's first contact writes
// InventoryLayout (SetInventoryLayout). Code asks MachineProfile::Current()
// (machine_profile.h) for what they mean rather than reading them itself.

#include <atomic>
#include <cstdint>

// The machine model, 0 to 6 in the order of the seven device names; 0 before any open.
extern std::atomic<int32_t> ModelType;

// The layout of the inventory reply: the coin-unit layout (2, 4 or 5) on models 1 and 6, the
// bill-unit layout (1, 2 or 3) on the others; 0 until the machine's settings have been read.
extern std::atomic<int32_t> InventoryLayout;
