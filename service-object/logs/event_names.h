#pragma once
// EventNameTable: the names under which the operation log writes queued events, by event kind
// (1 data, 2 DirectIO, 5 status update) and event code. Constant data: any thread.

#include <cstdint>
#include <vector>

struct EventCodeName {
  int32_t code;
  const char* name;
};

struct EventNameEntry {
  int32_t kind;
  const char* kind_name;
  std::vector<EventCodeName> codes;  // searched in order, the first match wins
};

extern const std::vector<EventNameEntry> EventNameTable;

// The kind's name and the code's name; both nullptr when the kind or the code is unknown.
struct EventNames {
  const char* kind_name = nullptr;
  const char* code_name = nullptr;
};
EventNames LookUpEventNames(int32_t kind, int32_t code);
