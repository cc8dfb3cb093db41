/*
 * Reads a machine log block by block into a file on a completion thread. Run checks the call and
 * marks the service busy, HandToCompletion keeps the monitor away and starts the thread, and
 * Complete runs ReadBlocks there and reports the end. The two threads meet at the
 * caller_may_return event: until it is set, the thread may use the caller's record. A stop request
 * arrives as a second call, which only leaves a flag for the reading loop.
 */
#include "service-object/direct-io/guidance/log_read.h"

#include <optional>
#include <string>

#include "machine-link/commands/read/log_read.h"
#include "machine-link/commands/setting/command_kit.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/files/files.h"
#include "platform/text/text.h"
#include "service-object/core/line_session.h"

namespace {

constexpr int32_t kFailure = 111;
constexpr int32_t kStatusAsync = 91;
constexpr size_t kFirstBlockHeader = 10;
constexpr size_t kBlockHeader = 6;

bool ModelReadsLogs() {
  const int32_t model = MachineProfile::Current().Model();
  return model == 5 || model == 6;
}

void Fail(CMethodRecord& record, const char8_t* text) {
  record.Finish(kFailure, 0, 0);
  record.SetParameterText(platform::Sjis(text));
}

// Runs one block's read; false with the record holding why. A block longer than the 128 data
// characters a block carries is refused as a failed read rather than cut short.
bool ReadBlock(ServiceCore& core, CLogRead& read, uint16_t block, CMethodRecord& record) {
  // Block 0's header is four characters longer because it also carries the last block's number.
  // With 128 data characters the limits are 138 characters for block 0 and 134 for the others.
  read.SetBlockNumber(block);
  if (!core.exec.ExecLogRead(read, record)) return false;
  const size_t header = block == 0 ? kFirstBlockHeader : kBlockHeader;
  const size_t length = ReplyData(read).size();
  if (length > header + CLogRead::kDataAreaSize) {
    record.Finish(kFailure, 0, 0);
    return false;
  }
  return true;
}

// The block's bytes, two data characters each.
std::string BlockBytes(const CLogRead& read) {
  // GetByte takes the index of a character, not of a byte, hence 2 * k. A last character without a
  // partner is dropped.
  std::string bytes;
  for (int32_t k = 0; 2 * k + 1 < read.GetDataLength(); ++k) {
    bytes.push_back(static_cast<char>(read.GetByte(2 * k)));
  }
  return bytes;
}

}  // namespace

int32_t DirectIOLogRead::Run(DirectIOService& service, const DirectIORequest& request) {
  ServiceCore& core = service.Core();
  const int32_t mask = request.Data();
  CMethodRecord record(kMethodDiLogRead, core.clock);
  record.SetParameterText(platform::Format("%06XH", static_cast<uint32_t>(mask)));
  service.BeginMethod(record);
  // The model is checked before the state, so an unsupported model answers 106 even on a closed
  // object.
  if (!ModelReadsLogs()) {
    record.Finish(106, 0, 0);
    return service.EndMethodResult(record);
  }
  if (!service.CheckCallable(record)) {
    if (mask == 0) {
      // A read is running (or the call is refused for another reason): ask it to stop.
      core.log_read_stop.store(1);
      // Replaces the refusal that CheckCallable put into the record, so the stop request itself
      // succeeds.
      record.Finish(0, 0, 0);
    }
    return service.EndMethodResult(record);
  }
  if (core.config.no_device) {
    record.Finish(0, 0, 0);
    return service.EndMethodResult(record);
  }
  core.SetBusy();
  record.SetProperties(core.props.GetCallProperties());
  core.log_read_stop.store(0);  // a read really starts
  HandToCompletion(service, record, mask);
  core.ClearBusy();
  return service.EndMethodResult(record);
}

void DirectIOLogRead::HandToCompletion(DirectIOService& service, CMethodRecord& record,
                                       int32_t mask) {
  ServiceCore& core = service.Core();
  LineSession line(core.link);
  // The event must be reset before the thread starts. Reset later, it could wipe out the thread's
  // signal and leave the caller waiting.
  core.caller_may_return.ResetEvent();
  CompletionJob job;
  job.command = '=';
  job.record = &record;
  job.caller_may_return = &core.caller_may_return;
  // Flag and event are set while the line is still held, so the monitor finds no gap to poll in
  // between line.End and the first block.
  core.machine.wait_in_progress.store(1);
  core.machine.monitor_may_poll.ResetEvent();
  line.End();  // the blocks are read without the line; the flag keeps the monitor off it
  core.completion.Join();
  const bool started = core.completion.Start(
      std::move(job), [&service, mask](CompletionJob& j) { Complete(service, j, mask); });
  if (started) {
    // The job points to the caller's record, which has to stay alive until the thread signals that
    // it is done with it.
    core.caller_may_return.Wait();
  } else {
    // Complete will not run, so what it would have undone is undone here.
    core.machine.wait_in_progress.store(0);
    core.machine.monitor_may_poll.Set();
    record.Finish(114, 207, 0);
  }
}

void DirectIOLogRead::Complete(DirectIOService& service, CompletionJob& job, int32_t mask) {
  ServiceCore& core = service.Core();
  CMethodRecord record;
  // The thread works on a copy because in an asynchronous call the caller's record may be gone as
  // soon as the event is set.
  record.Copy(*job.record);
  core.props.SetNumber(PIDX_State, COPOSProperty::kStateBusy);
  const bool async = record.AsyncMode() == 1;
  if (async) {
    record.SetAsync();
    // The caller's record gets result 0 and no END line of its own; the copy writes the END line
    // when the read is over. After Set, job.record must not be touched.
    job.record->SetNoLog();
    job.record->Finish(0, 0, 0);
    job.caller_may_return->Set();
  }
  ReadBlocks(core, record, mask);
  // The file is closed: the monitor may take the line again.
  core.machine.wait_in_progress.store(0);
  core.machine.monitor_may_poll.Set();
  core.props.SetNumber(PIDX_State, COPOSProperty::kStateIdle);
  if (async) {
    record.SetEndTime();
    service.EndMethodResult(record);
    if (core.events != nullptr) core.events->QueueStatusUpdateEvent(kStatusAsync);
    return;
  }
  job.record->Finish(record.ResultCode(), record.ResultCodeExtended(), 0);
  job.record->SetParameterText(record.ParameterText());
  // Set comes last: it releases the caller, which goes on to use the record filled in just above.
  job.caller_may_return->Set();
}

void DirectIOLogRead::ReadBlocks(ServiceCore& core, CMethodRecord& record, int32_t mask) {
  CLogRead read;
  read.SetSSWInfo(core.machine.settings);
  read.SetKind(2);
  read.SetLogMask(mask);
  if (!ReadBlock(core, read, 0, record)) return;
  // Block 0 gives the last block's number.
  const int32_t last = read.GetBlockCount();
  // Checked before the file is opened, so a log without further blocks leaves an earlier file as
  // it was.
  if (last < 1) {
    Fail(record, u8"ｻｲｼｭｳｲﾝﾃﾞｯｸｽｴﾗｰ");
    return;
  }
  const std::string directory = core.config.hard_log_save_dir;
  std::optional<platform::File> file;
  if (!directory.empty()) {
    file = platform::File::Open(directory + read.GetFileName(), platform::File::Mode::kTruncate,
                                platform::FileUse::kLog);
  }
  if (!file) {
    Fail(record, u8"ﾌｧｲﾙｵｰﾌﾟﾝｴﾗｰ");
    return;
  }
  // Block 0's data came with it; blocks 1 up to the last follow.
  for (int32_t block = 0; block <= last; ++block) {
    if (block > 0 && !ReadBlock(core, read, static_cast<uint16_t>(block), record)) break;
    // Block 0 is written from the reply already held in read, which the next ReadBlock will
    // overwrite.
    if (!file->Append(BlockBytes(read))) {
      Fail(record, u8"ﾌｧｲﾙｶｷｺﾐｴﾗｰ");
      break;
    }
    // Looked at after the append, so the block being read when the stop arrives is still kept.
    if (core.log_read_stop.load() != 0 || core.closing.load() != 0) break;
  }
  file->Close();
}
