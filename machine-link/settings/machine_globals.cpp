/*
 * Holds the two process-wide atomics; both are zero until first stored.
 */
#include "machine-link/settings/machine_globals.h"

std::atomic<int32_t> ModelType{0};
std::atomic<int32_t> InventoryLayout{0};
