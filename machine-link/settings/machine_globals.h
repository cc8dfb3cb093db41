#pragma once
// Process-wide machine facts that every command and decoder reads.
//
// Both are shared by every open service object of the process and by all of its threads: the
// thread that opens the device writes ModelType, the status-monitor thread writes
// InventoryLayout, and command code on any thread reads them. Read and write them with plain
// load() and store().

#include <atomic>
#include <cstdint>

// The machine model, 0 to 6 in the order of the seven device names; 0 before any open.
extern std::atomic<int32_t> ModelType;

// The layout of the inventory reply: the coin-unit layout (2, 4 or 5) on models 1 and 6, the
// bill-unit layout (1, 2 or 3) on the others; 0 until the machine's settings have been read.
extern std::atomic<int32_t> InventoryLayout;

// True for the models without a bill unit (1 and 6).
inline bool IsCoinOnlyModel(int32_t model) { return model == 1 || model == 6; }

// True for the 710 series (models 5 and 6), which have the larger command set.
inline bool IsSeries710(int32_t model) { return model == 5 || model == 6; }
