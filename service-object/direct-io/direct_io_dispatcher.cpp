/*
 * Keeps a table from command number to handler object and routes each DirectIO call through it.
 * The constructor fills the table by way of Register; Dispatch looks the number up and either runs
 * the handler it finds or falls back to Unknown. Both ways return the ResultCode that goes back to
 * the caller. The table is the one piece of state and it owns the handlers, so whatever a handler
 * keeps between calls lasts until the dispatcher goes or the entry is replaced.
 */
#include "service-object/direct-io/direct_io_dispatcher.h"

#include "machine-link/records/direct_io_commands.h"
#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/direct-io/deposit/begin_cash_return.h"
#include "service-object/direct-io/deposit/begin_deposit.h"
#include "service-object/direct-io/deposit/begin_deposit_outside.h"
#include "service-object/direct-io/deposit/end_deposit.h"
#include "service-object/direct-io/deposit/pause_deposit.h"
#include "service-object/direct-io/deposit/restart_deposit.h"
#include "service-object/direct-io/deposit/supply.h"
#include "service-object/direct-io/guidance/err_guidance.h"
#include "service-object/direct-io/guidance/get_log.h"
#include "service-object/direct-io/guidance/log_read.h"
#include "service-object/direct-io/line/enq.h"
#include "service-object/direct-io/line/raw_string.h"
#include "service-object/direct-io/movement/collect.h"
#include "service-object/direct-io/movement/dispense_cash_outside.h"
#include "service-object/direct-io/movement/dispense_change_outside.h"
#include "service-object/direct-io/movement/reset.h"
#include "service-object/direct-io/read/close.h"
#include "service-object/direct-io/read/close_data_read.h"
#include "service-object/direct-io/read/deposit_data_read.h"
#include "service-object/direct-io/read/inventory_read.h"
#include "service-object/direct-io/read/mem_read.h"
#include "service-object/direct-io/read/status_read.h"
#include "service-object/direct-io/read/supply_count.h"
#include "service-object/direct-io/read/version_read.h"
#include "service-object/direct-io/settings/child_lock.h"
#include "service-object/direct-io/settings/chg_mode.h"
#include "service-object/direct-io/settings/count_clear.h"
#include "service-object/direct-io/settings/deposit_mode.h"
#include "service-object/direct-io/settings/mem_clear.h"
#include "service-object/direct-io/settings/open_drawer.h"
#include "service-object/direct-io/settings/ssw_read.h"
#include "service-object/direct-io/settings/ssw_set.h"
#include "service-object/direct-io/settings/time_set.h"

// A handler is made here once and reused for later calls of its number, so its members carry over
// from call to call; the error-guidance handler relies on this to keep its session. The order of
// the lines does not matter as long as the numbers differ. If two lines used the same number, the
// later one would win and the earlier handler would be destroyed.
DirectIODispatcher::DirectIODispatcher() {
  // One line per command of the table.
  Register(CHAN_DI_RESET, std::make_unique<DirectIOReset>());
  Register(CHAN_DI_MEMREAD, std::make_unique<DirectIOMemRead>());
  Register(CHAN_DI_MEMCLR, std::make_unique<DirectIOMemClear>());
  Register(CHAN_DI_CHGMODE, std::make_unique<DirectIOChgMode>());
  Register(CHAN_DI_SSWSET, std::make_unique<DirectIOSSWSet>());
  Register(CHAN_DI_TIMESET, std::make_unique<DirectIOTimeSet>());
  Register(CHAN_DI_ENQ, std::make_unique<DirectIOEnq>());
  Register(CHAN_DI_STRING, std::make_unique<DirectIOString>());
  Register(CHAN_DI_COLLECT, std::make_unique<DirectIOCollect>());
  Register(CHAN_DI_STATUSREAD, std::make_unique<DirectIOStatusRead>());
  Register(CHAN_DI_SUPPLYCOUNT, std::make_unique<DirectIOSupplyCount>());
  Register(CHAN_DI_SEISA, std::make_unique<DirectIOSeisa>());
  Register(CHAN_DI_DEPOSITDATAREAD, std::make_unique<DirectIODepositDataRead>());
  Register(CHAN_DI_BEGINDEPOSIT, std::make_unique<DirectIOBeginDeposit>());
  Register(CHAN_DI_ENDDEPOSIT, std::make_unique<DirectIOEndDeposit>());
  Register(CHAN_DI_PAUSEDEPOSIT, std::make_unique<DirectIOPauseDeposit>());
  Register(CHAN_DI_RESTARTDEPOSIT, std::make_unique<DirectIORestartDeposit>());
  Register(CHAN_DI_DEPOSITMODE, std::make_unique<DirectIODepositMode>());
  Register(CHAN_DI_COUNTCLEAR, std::make_unique<DirectIOCountClear>());
  Register(CHAN_DI_OPENDRAWER, std::make_unique<DirectIOOpenDrawer>());
  Register(CHAN_DI_CHILDLOCK, std::make_unique<DirectIOChildLock>());
  Register(CHAN_DI_SSWREAD, std::make_unique<DirectIOSSWRead>());
  Register(CHAN_DI_CLOSE, std::make_unique<DirectIOClose>());
  Register(CHAN_DI_SUPPLY, std::make_unique<DirectIOSupply>());
  Register(CHAN_DI_BEGINDEPOSITOUTSIDE, std::make_unique<DirectIOBeginDepositOutside>());
  Register(CHAN_DI_DISPENSECHANGEOUTSIDE, std::make_unique<DirectIODispenseChangeOutside>());
  Register(CHAN_DI_DISPENSECASHOUTSIDE, std::make_unique<DirectIODispenseCashOutside>());
  Register(CHAN_DI_BEGINCASHRETURN, std::make_unique<DirectIOBeginCashReturn>());
  Register(kDirectIoCloseDataRead, std::make_unique<DirectIOCloseDataRead>());
  Register(CHAN_DI_VERSIONREAD, std::make_unique<DirectIOVersionRead>());
  Register(CHAN_DI_GETLOG, std::make_unique<DirectIOGetLog>());
  Register(CHAN_DI_LOGREAD, std::make_unique<DirectIOLogRead>());
  Register(CHAN_DI_ERRGUIDANCE, std::make_unique<DirectIOErrGuidance>());
}

// For a new number operator[] first makes an empty entry, which the move then fills; for a known
// number the move destroys the handler that was there. The handler must not be null: Handles would
// still answer true for the number, and Dispatch would call through the null pointer.
void DirectIODispatcher::Register(int32_t command, std::unique_ptr<DirectIOHandler> handler) {
  handlers_[command] = std::move(handler);
}

int32_t DirectIODispatcher::Dispatch(DirectIOService& service, const DirectIORequest& request) {
  // Looked up with find because operator[] would add an empty entry for an unknown number, and
  // Handles would then answer true for it.
  const auto found = handlers_.find(request.command);
  if (found != handlers_.end()) return found->second->Run(service, request);
  return Unknown(service, request);
}

// The order of the steps matters. The parameter text is set before BeginMethod, which writes the
// START line, and the record is finished before EndMethodResult, which copies the result into the
// properties. CheckCallable is left out, so the state of the object has no influence on the
// answer.
int32_t DirectIODispatcher::Unknown(DirectIOService& service, const DirectIORequest& request) {
  CMethodRecord record(kMethodDirectIO, service.Core().clock);
  record.SetParameterText(platform::Format("%d", request.Data()));
  service.BeginMethod(record);
  record.Finish(106, 0, 0);
  return service.EndMethodResult(record);
}
