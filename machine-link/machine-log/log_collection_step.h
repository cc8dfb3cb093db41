#pragma once
// One step of a running machine-log collection: the status monitor calls it once a cycle, with
// the line lock held, and it sends at most one machine read for the collector's current step
// and hands the reply to the collector.
//
// A history area already written today is skipped without a read. On models 5 and 6 step 11
// reads the log information, 12 the operation-log data from the collector's log pointer and 15
// the operation log's header; a failed read (or a reply the collector refuses) sends the run
// back to step 11. On models 0 to 4 it is a memory read at the collector's next address; a
// failed read leaves the step as it is, for the next cycle.

#include "machine-link/executors/executors.h"
#include "machine-link/machine-log/kq_machine_log.h"
#include "machine-link/settings/ssw_info.h"

void RunLogCollectionStep(CKQMACHINELOG& log, CommandExecutors& exec, const CSSWInfo& settings);
