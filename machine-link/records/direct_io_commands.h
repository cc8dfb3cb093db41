#pragma once
// DirectIO command numbers, as the point-of-sale application passes them, and the method id
// (method_names.h) under which each command's call is recorded and logged. The two numberings
// differ (CHAN_DI_VERSIONREAD is command 50 but method id 51), so a command number is never used
// as a method id: look it up with DirectIoMethodId. Constant data: any thread.

#include <array>
#include <cstdint>

#include "machine-link/records/method_names.h"

inline constexpr int32_t CHAN_DI_RESET = 1;
inline constexpr int32_t CHAN_DI_MEMREAD = 2;
inline constexpr int32_t CHAN_DI_MEMCLR = 3;
inline constexpr int32_t CHAN_DI_CHGMODE = 4;
inline constexpr int32_t CHAN_DI_SSWSET = 5;
inline constexpr int32_t CHAN_DI_TIMESET = 6;
inline constexpr int32_t CHAN_DI_ENQ = 7;
inline constexpr int32_t CHAN_DI_STRING = 8;
inline constexpr int32_t CHAN_DI_COLLECT = 9;
inline constexpr int32_t CHAN_DI_STATUSREAD = 10;
inline constexpr int32_t CHAN_DI_SUPPLYCOUNT = 11;
inline constexpr int32_t CHAN_DI_SEISA = 12;
inline constexpr int32_t CHAN_DI_DEPOSITDATAREAD = 13;
inline constexpr int32_t CHAN_DI_BEGINDEPOSIT = 14;
inline constexpr int32_t CHAN_DI_ENDDEPOSIT = 15;
inline constexpr int32_t CHAN_DI_PAUSEDEPOSIT = 16;
inline constexpr int32_t CHAN_DI_RESTARTDEPOSIT = 17;
inline constexpr int32_t CHAN_DI_DEPOSITMODE = 18;
inline constexpr int32_t CHAN_DI_COUNTCLEAR = 19;
inline constexpr int32_t CHAN_DI_GETLOG = 20;
inline constexpr int32_t CHAN_DI_OPENDRAWER = 21;
inline constexpr int32_t CHAN_DI_CHILDLOCK = 22;
inline constexpr int32_t CHAN_DI_LOGREAD = 23;
inline constexpr int32_t CHAN_DI_SSWREAD = 24;
inline constexpr int32_t CHAN_DI_CLOSE = 25;
inline constexpr int32_t CHAN_DI_SUPPLY = 26;
inline constexpr int32_t CHAN_DI_BEGINDEPOSITOUTSIDE = 27;
inline constexpr int32_t CHAN_DI_DISPENSECHANGEOUTSIDE = 28;
inline constexpr int32_t CHAN_DI_DISPENSECASHOUTSIDE = 29;
inline constexpr int32_t CHAN_DI_BEGINCASHRETURN = 30;
// Command 31 reads the closing data; its call is logged as "CloseDataRead".
inline constexpr int32_t kDirectIoCloseDataRead = 31;
inline constexpr int32_t CHAN_DI_VERSIONREAD = 50;
inline constexpr int32_t CHAN_DI_ERRGUIDANCE = 101;

struct DirectIoCommand {
  int32_t number;     // the DirectIO command number
  MethodId method_id; // the id its call record carries
};

extern const std::array<DirectIoCommand, 33> DirectIoCommandTable;

// The method id of a DirectIO command number; kMethodDirectIO (8) for a number that names no
// command (negative numbers included).
MethodId DirectIoMethodId(int32_t command);
