#include "service-object/direct-io/direct_io_dispatcher.h"

#include "machine-link/records/direct_io_commands.h"
#include "machine-link/records/method_names.h"
#include "platform/text/text.h"
#include "service-object/direct-io/guidance/err_guidance.h"
#include "service-object/direct-io/guidance/get_log.h"
#include "service-object/direct-io/guidance/log_read.h"
#include "service-object/direct-io/line/enq.h"
#include "service-object/direct-io/line/raw_string.h"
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

DirectIODispatcher::DirectIODispatcher() {
  // One line per built command.
  Register(CHAN_DI_MEMREAD, std::make_unique<DirectIOMemRead>());
  Register(CHAN_DI_MEMCLR, std::make_unique<DirectIOMemClear>());
  Register(CHAN_DI_CHGMODE, std::make_unique<DirectIOChgMode>());
  Register(CHAN_DI_SSWSET, std::make_unique<DirectIOSSWSet>());
  Register(CHAN_DI_TIMESET, std::make_unique<DirectIOTimeSet>());
  Register(CHAN_DI_ENQ, std::make_unique<DirectIOEnq>());
  Register(CHAN_DI_STRING, std::make_unique<DirectIOString>());
  Register(CHAN_DI_STATUSREAD, std::make_unique<DirectIOStatusRead>());
  Register(CHAN_DI_SUPPLYCOUNT, std::make_unique<DirectIOSupplyCount>());
  Register(CHAN_DI_SEISA, std::make_unique<DirectIOSeisa>());
  Register(CHAN_DI_DEPOSITDATAREAD, std::make_unique<DirectIODepositDataRead>());
  Register(CHAN_DI_DEPOSITMODE, std::make_unique<DirectIODepositMode>());
  Register(CHAN_DI_COUNTCLEAR, std::make_unique<DirectIOCountClear>());
  Register(CHAN_DI_OPENDRAWER, std::make_unique<DirectIOOpenDrawer>());
  Register(CHAN_DI_CHILDLOCK, std::make_unique<DirectIOChildLock>());
  Register(CHAN_DI_SSWREAD, std::make_unique<DirectIOSSWRead>());
  Register(CHAN_DI_CLOSE, std::make_unique<DirectIOClose>());
  Register(kDirectIoCloseDataRead, std::make_unique<DirectIOCloseDataRead>());
  Register(CHAN_DI_VERSIONREAD, std::make_unique<DirectIOVersionRead>());
  Register(CHAN_DI_GETLOG, std::make_unique<DirectIOGetLog>());
  Register(CHAN_DI_LOGREAD, std::make_unique<DirectIOLogRead>());
  Register(CHAN_DI_ERRGUIDANCE, std::make_unique<DirectIOErrGuidance>());
}

void DirectIODispatcher::Register(int32_t command, std::unique_ptr<DirectIOHandler> handler) {
  handlers_[command] = std::move(handler);
}

int32_t DirectIODispatcher::Dispatch(DirectIOService& service, const DirectIORequest& request) {
  const auto found = handlers_.find(request.command);
  if (found != handlers_.end()) return found->second->Run(service, request);
  if (DirectIoMethodId(request.command) == kMethodDirectIO) return Unknown(service, request);
  return NotBuilt(service, request);
}

int32_t DirectIODispatcher::NotBuilt(DirectIOService& service, const DirectIORequest& request) {
  return service.Unavailable(kMethodDirectIO,
                             platform::Format("%d,%d", request.command, request.Data()));
}

int32_t DirectIODispatcher::Unknown(DirectIOService& service, const DirectIORequest& request) {
  CMethodRecord record(kMethodDirectIO, service.Core().clock);
  record.SetParameterText(platform::Format("%d", request.Data()));
  service.BeginMethod(record);
  record.Finish(106, 0, 0);
  return service.EndMethodResult(record);
}
