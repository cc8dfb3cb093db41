/*
 * Translates a DirectIO command number into the method id for its call record by searching a
 * constant table from the front. Numbers without an entry get the general DirectIO id, so callers
 * always receive a usable id and no error.
 */
#include "machine-link/records/direct_io_commands.h"

// The size is fixed here and in the header's declaration, so a new command means changing both. If
// the size exceeds the entries, the remainder is zero-filled and command 0 would match it.
const std::array<DirectIoCommand, 33> DirectIoCommandTable = {{
    {CHAN_DI_RESET, kMethodDiReset},
    {CHAN_DI_MEMREAD, kMethodDiMemRead},
    {CHAN_DI_MEMCLR, kMethodDiMemClr},
    {CHAN_DI_CHGMODE, kMethodDiChgMode},
    {CHAN_DI_SSWSET, kMethodDiSswSet},
    {CHAN_DI_TIMESET, kMethodDiTimeSet},
    {CHAN_DI_ENQ, kMethodDiEnq},
    {CHAN_DI_STRING, kMethodDiString},
    {CHAN_DI_COLLECT, kMethodDiCollect},
    {CHAN_DI_STATUSREAD, kMethodDiStatusRead},
    {CHAN_DI_SUPPLYCOUNT, kMethodDiSupplyCount},
    {CHAN_DI_SEISA, kMethodDiSeisa},
    {CHAN_DI_DEPOSITDATAREAD, kMethodDiDepositDataRead},
    {CHAN_DI_BEGINDEPOSIT, kMethodDiBeginDeposit},
    {CHAN_DI_ENDDEPOSIT, kMethodDiEndDeposit},
    {CHAN_DI_PAUSEDEPOSIT, kMethodDiPauseDeposit},
    {CHAN_DI_RESTARTDEPOSIT, kMethodDiRestartDeposit},
    {CHAN_DI_DEPOSITMODE, kMethodDiDepositMode},
    {CHAN_DI_COUNTCLEAR, kMethodDiCountClear},
    {CHAN_DI_GETLOG, kMethodDiGetLog},
    {CHAN_DI_OPENDRAWER, kMethodDiOpenDrawer},
    {CHAN_DI_CHILDLOCK, kMethodDiChildLock},
    {CHAN_DI_LOGREAD, kMethodDiLogRead},
    {CHAN_DI_SSWREAD, kMethodDiSswRead},
    {CHAN_DI_CLOSE, kMethodDiClose},
    {CHAN_DI_SUPPLY, kMethodDiSupply},
    {CHAN_DI_BEGINDEPOSITOUTSIDE, kMethodDiBeginDepositOutside},
    {CHAN_DI_DISPENSECHANGEOUTSIDE, kMethodDiDispenseChangeOutside},
    {CHAN_DI_DISPENSECASHOUTSIDE, kMethodDiDispenseCashOutside},
    {CHAN_DI_BEGINCASHRETURN, kMethodDiBeginCashReturn},
    {kDirectIoCloseDataRead, kMethodCloseDataRead},
    {CHAN_DI_VERSIONREAD, kMethodDiVersionRead},
    {CHAN_DI_ERRGUIDANCE, kMethodDiErrGuidance},
}};

// The numbers have gaps, so entries are compared by number, not used as an index: 50 finds
// kMethodDiVersionRead, while 32 to 49 fall through to kMethodDirectIO.
MethodId DirectIoMethodId(int32_t command) {
  for (const DirectIoCommand& entry : DirectIoCommandTable) {
    if (entry.number == command) return entry.method_id;
  }
  return kMethodDirectIO;
}
