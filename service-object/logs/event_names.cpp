/*
 * Holds the table of event names and searches it in two steps, first for the kind and then for the
 * code within that kind.
 */
#include "service-object/logs/event_names.h"

// The vectors are built during static initialisation, so initialisers of globals in other source
// files must not rely on them.
const std::vector<EventNameEntry> EventNameTable = {
    {1, "DataEvent", {{0, "0"}}},
    {2,
     "DirectIOEvent",
     {{1, "CHAN_DIEVT_CASSETTEWAIT"},
      {2, "CHAN_DIEVT_CHARGING"},
      {3, "CHAN_DIEVT_DEPOSITERROR"},
      {4, "CHAN_DIEVT_DEPOSITRJ"},
      {3, "CHAN_DIEVT_DEPOSITERROR"},  // a duplicate that the first 3 always shadows
      {5, "CHAN_DIEVT_DEPOSITCASSETTEFULL"},
      {6, "CHAN_DIEVT_DEPOSITSETERROR"},
      {7, "CHAN_DIEVT_PULLOUT"},
      {8, "CHAN_DIEVT_DEPOSITREADY"}}},
    {5,
     "StatusUpdateEvent",
     {{11, "CHAN_STATUS_EMPTY"},
      {12, "CHAN_STATUS_NEAREMPTY"},
      {13, "CHAN_STATUS_EMPTYOK"},
      {21, "CHAN_STATUS_FULL"},
      {22, "CHAN_STATUS_NEARFULL"},
      {23, "CHAN_STATUS_FULLOK"},
      {31, "CHAN_STATUS_JAM"},
      {32, "CHAN_STATUS_JAMOK"},
      {91, "CHAN_STATUS_ASYNC"},
      {2001, "OPOS_SUE_POWER_ONLINE"},
      {2002, "OPOS_SUE_POWER_OFF"},
      {2003, "OPOS_SUE_POWER_OFFLINE"},
      {2004, "OPOS_SUE_POWER_OFF_OFFLINE"}}},
};

EventNames LookUpEventNames(int32_t kind, int32_t code) {
  for (const EventNameEntry& entry : EventNameTable) {
    if (entry.kind != kind) continue;
    for (const EventCodeName& code_name : entry.codes) {
      if (code_name.code == code) return {entry.kind_name, code_name.name};
    }
    // A known kind with an unknown code also yields two null names, so a caller need test only
    // kind_name: kind 5 with code 99 gives nothing, not "StatusUpdateEvent".
    return {};
  }
  return {};
}
