#pragma once
// CHAN_DI_LOGREAD (23), models 5 and 6: reads one of the machine's internal logs, named by its
// mask in LogReadTable, block by block into HardLogSaveDir + the log's file name, made afresh.
// The blocks are read on a completion thread ('='); the status monitor is held off the line by
// the wait-in-progress flag meanwhile, and other calls are refused (State busy).
//
// pData 0 while a read runs is the stop request: the read ends after its current block, keeping
// what it read. The request is the log read's own (it never ends an error-guidance session);
// it is cleared only when a new read really starts, so that a call refused while one runs
// cannot swallow it. A closing service stops the read the same way.
//
// Block 0 gives the number of the log's last block; blocks 1 up to it, inclusive, follow.

#include <cstdint>

#include "service-object/core/completion_job.h"
#include "service-object/core/service_core.h"
#include "service-object/direct-io/direct_io_handler.h"

class DirectIOLogRead final : public DirectIOHandler {
 public:
  int32_t Run(DirectIOService& service, const DirectIORequest& request) override;

 private:
  // Holds the monitor off the line and has a completion thread read the blocks; returns when
  // the read has ended (synchronous) or at once (asynchronous).
  static void HandToCompletion(DirectIOService& service, CMethodRecord& record, int32_t mask);
  // The completion thread's part.
  static void Complete(DirectIOService& service, CompletionJob& job, int32_t mask);
  // Reads block 0 and the rest into the file; the record holds the result.
  static void ReadBlocks(ServiceCore& core, CMethodRecord& record, int32_t mask);
};
