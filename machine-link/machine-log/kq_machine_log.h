#pragma once
// CKQMACHINELOG: copies the machine's internal logs into files of the log directory while the
// service runs, one machine read per status-monitor cycle, so that the line is never held for
// long. A collection run is a sequence of numbered steps:
//
//   models 0 to 4 (memory reads of 32 bytes)
//     1-3   bill history areas  -> "VEKHPass", "VEKHTran", "VEKTRj" (.tmp, then .log)
//     4-5   bill error ring     -> "VEKLErrT.log"
//     6-8   coin history areas  -> "<coin>HPass", "<coin>HTran", "<coin>TRj"
//     9-10  coin error ring     -> "<coin>LErrT.log"
//     11-12 bill event ring     -> lines "VEK,..." of the daily "Myymmdd.log"
//     13-14 coin event ring     -> lines "<coin>,..." of the same file
//   models 5 and 6 (log reads of the main controller's operation log)
//     15 header, 11 information and machine pointer, 12 data appended to the binary "Myymmdd.log"
//
// where <coin> is the machine profile's coin log name ("QN", "QN90" on model 3). Read positions
// persist in "logdat.ini" ([LOGPTR] for the rings, [LOGINFO] for the operation log), so a
// restart goes on where the last run stopped.
//
// The collector reads and deletes only its own files: the history .tmp and .log names above,
// the two error logs and their ".bak", "logdat.ini", and M files named "M" + six digits +
// ".log"; the binary log appends only to a file that carries its own header.
//
// A file that cannot be written keeps its data in the machine for a later run: a read position
// moves only past what was written, and the run goes on with the next family instead of asking
// for the same data every cycle. A finished history replaces its .log by a rename; when that
// fails the earlier .log stays and so does the new .tmp.
//
// The operation log of models 5 and 6 ends its run, with "logdat.ini" and the M files as they
// were, when:
//   - the M file an interrupted run was writing is there but cannot be opened (only when no
//     such file is there at all is "logdat.ini" deleted, so that the position is marked anew;
//     an M-file name that leads to a FIFO, a socket, a device or a directory is passed over,
//     since none of these is ever the collector's own file);
//   - today's M file cannot be opened or made, or is not a binary log of this collector;
//   - the header, the data or the trailer cannot be written (what was written of the reply is
//     taken back out of the file);
//   - the position cannot be saved in "logdat.ini", or "logdat.ini" cannot be deleted.
// No run starts for a minute after such an end (kFailedFileRetryMs on the collector's clock);
// then a retry is due (RetryDue), which the status monitor starts at its next cycle whether or
// not the machine's status changed, so that the records do not wait on the machine for a
// change that may never come. The failure is told once through the failure report (the service
// writes it to the communication trace), not once per try; it is told again only when data has
// been recorded since, when the failure is another one, or after Configure (an open), which
// also starts without a wait. A data read that brings nothing ends the run with
// the position kept, unless the wrap flag or a machine pointer behind the position sends the
// position back to the log's start; a wrap when the position is at the start already ends the
// run too, so that an odd machine is never read in a loop.
//
// Threads: the status-monitor thread alone calls it while the service is open; Configure runs
// at the open, before that thread is started. No lock.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine-link/machine-log/event_log_rings.h"
#include "machine-link/machine-log/hosyu_log.h"
#include "machine-link/settings/machine_profile.h"
#include "platform/clock/clock.h"
#include "platform/files/files.h"

// "M" + six digits + ".log" (letter case aside): the daily machine-log files this collector
// writes, and the only ones it reads or continues.
bool IsMachineLogName(const std::string& name);

// The writes of the operation log of models 5 and 6: the binary M file and [LOGINFO] of
// "logdat.ini". The collector makes them through this, so that a test can refuse them where the
// file system cannot be made to (the service runs as root, and a full disk cannot be had at
// will); the default writes the real files. Called on the collector's thread.
class OperationLogFiles {
 public:
  virtual ~OperationLogFiles() = default;
  // Writes all the bytes at offset of the open binary M file.
  virtual bool WriteAt(platform::File& file, int64_t offset, std::string_view bytes);
  // Sets the keys of a section of an INI file in one replace.
  virtual bool WriteIni(const std::string& path, std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& values);
  // Deletes the INI file; true when it is gone afterwards.
  virtual bool RemoveIni(const std::string& path);
  // The real files.
  static OperationLogFiles& Real();
};

class CKQMACHINELOG {
 public:
  static constexpr size_t kBlockSize = 64;
  static constexpr size_t kMaxLogData = 64;
  static constexpr size_t kHeaderSize = 28;
  static constexpr int64_t kErrorLogRotateBytes = 5120;

  // How long a run of models 5 and 6 that ended on a file it could not open or write keeps
  // the next one from starting.
  static constexpr uint64_t kFailedFileRetryMs = 60 * 1000;

  // Told once of each file failure that ends a run, with a line of text. Called on the
  // collector's thread, from the step that met the failure.
  using FailureReport = std::function<void(const std::string& text)>;

  explicit CKQMACHINELOG(platform::Clock& clock);
  CKQMACHINELOG(const CKQMACHINELOG&) = delete;
  CKQMACHINELOG& operator=(const CKQMACHINELOG&) = delete;

  // The directory (LogSaveDir), the on switch (WriteLog), the maintenance switch
  // (MaintenanceLogRead) and the machine the logs come from; called at each open. An open
  // starts without the wait of a failed file, and tells a failure again.
  void Configure(const std::string& directory, int32_t on, int32_t maintenance,
                 const MachineProfile& profile);
  // Where the operation log's writes go (the real files unless a test says otherwise). Set
  // before the first run; `files` outlives the collector.
  void SetFiles(OperationLogFiles& files) { files_ = &files; }
  // Where a file failure is told (nowhere unless set). Set before the first run.
  void SetFailureReport(FailureReport report) { report_ = std::move(report); }
  // Runs are stepped only while on and a directory is set.
  bool On() const { return on_ != 0 && !directory_.empty(); }
  // The operation-log path of models 5 and 6 (else memory reads).
  bool ReadsOperationLog() const { return profile_.Series710(); }

  // Starts a run (the run time becomes now, also while a run is going); returns the step. No
  // run starts (0) within kFailedFileRetryMs of a run that ended on a failed file.
  int32_t StartLogCollect();
  // True when a run that ended on a failed file is to be tried again: its minute is over and no
  // run has started since. The caller starts one (StartLogCollect), status change or not.
  bool RetryDue() const;
  int32_t Step() const { return step_; }
  void SetLogStep(int32_t step) { step_ = step; }
  // True when the history file of this step was last written today (set by a maintenance run's
  // choice of the first step); such a step is skipped.
  bool TodayFlag(int32_t step) const;

  // The memory address of the current step's read (models 0 to 4); on models 5 and 6 it
  // prepares the step (15 until the header was read, else reads [LOGINFO]) and returns 0.
  int32_t GetLogReadAddress();
  // The log pointer: the parameter of the data read of step 12 on models 5 and 6.
  int32_t GetLogPointer() const { return log_pointer_; }

  // Steps 1 to 10: a memory block (the 64 data characters of the reply) read at address.
  void SetLogBlock(int32_t address, std::string_view chars);
  // Steps 11 to 14 on models 0 to 4: a memory block as above, after the carried bytes. On
  // models 5 and 6: the whole reply text, two length characters first, decoded for the current
  // step; false when it is too short for its step or brings more log bytes than a record holds
  // (the caller treats that as a failed read).
  bool SetLogReadData(int32_t address, std::string_view chars);

  // Handles the stored block of steps 1 to 10; returns the new step.
  int32_t ProcHosyuLogStep();
  // Handles the stored block of steps 11 to 14, or the log data of steps 11 and 12 on models 5
  // and 6; returns the new step.
  int32_t ProcMachineLogStep();

  // The directory and "logdat.ini".
  std::string GetIniPath() const;

 private:
  // Models 0 to 4.
  int32_t ChooseFirstStep();
  int32_t FirstEventStep() const;
  int32_t StepAfterBillErrors() const { return 6; }
  int32_t StepAfterCoinErrors() const { return FirstEventStep(); }
  std::string HistoryName(int32_t step) const;
  void DeleteHistoryTemporaries();
  void TakeBlock(int32_t address, std::string_view chars);
  int32_t HistoryStep();
  int32_t ErrorRingStep();
  int32_t EventRingStep(CEventLogRing& ring, const std::string& prefix, int32_t next_step);
  bool WriteMachineLogLine(const std::string& text);
  bool WriteErrorLogLine(const std::string& name, const std::string& hex);
  bool WriteHistoryLog(const std::string& name, const std::string& hex, bool last);
  bool IsToday(const platform::LocalTime& file_time);
  std::string Path(const std::string& name) const;
  std::string MachineLogName(const platform::LocalTime& t) const;

  // Models 5 and 6.
  enum class OpenResult {
    kExisting,    // an existing file is open
    kCreated,     // a new file was made
    kNoFile,      // no file to continue
    kCannotOpen,  // the file is there but cannot be opened, or cannot be made
    kNotOurs      // today's file is there but is no binary log of this collector
  };
  // What the file held before a reply, to put back when the reply cannot be recorded whole.
  struct BinaryLogMark {
    bool created = false;
    int64_t size = 0;
    std::string trailer;
  };
  bool SetOperationLogData(std::string_view chars);
  int32_t OperationLogStep();
  int32_t DataStep();
  int32_t RecordData(bool created);
  int32_t EmptyDataStep();
  void ReadLogInfo();
  bool WriteLogInfo(const std::string& qn, const std::string& date, const std::string& sync);
  OpenResult OpenBinaryLog();
  std::optional<std::string> FileToContinue() const;
  bool WriteAt(const uint8_t* bytes, size_t count, int64_t position);
  bool WriteTrailer();
  BinaryLogMark MarkBinaryLog(bool created);
  void RollBack(const BinaryLogMark& mark);
  std::string InformationText() const;
  void CloseBinaryLog() { binary_log_.reset(); }
  // Ends the run on a file that could not be opened or written; `what` says which and why.
  int32_t EndOnFailedFile(const std::string& what);
  bool WaitingAfterFailedFile() const;

  platform::Clock& clock_;
  OperationLogFiles* files_ = &OperationLogFiles::Real();
  CVEKT4MACHINELOG bill_ring_;
  CQN60MACHINELOG coin_ring_;
  CHOSYULOG hosyu_;
  std::string directory_;
  int32_t on_ = 0;
  int32_t maintenance_ = 0;
  MachineProfile profile_;

  std::array<uint8_t, kBlockSize> block_{};
  uint8_t block_length_ = 0;
  uint8_t offset_ = 0;
  std::array<uint8_t, 16> today_{};
  int32_t step_ = 0;
  platform::LocalTime run_time_{};
  std::array<uint8_t, kBlockSize> carry_{};
  uint8_t carry_count_ = 0;
  // Every block of the history being read went into its .tmp.
  bool history_written_ = true;

  // Models 5 and 6.
  int32_t log_pointer_ = -1;
  std::string date_text_;
  std::string sync_text_;
  std::optional<platform::File> binary_log_;
  // The name of the binary M file opened (or tried) last.
  std::string binary_log_name_;
  // When the last run that ended on a failed file ended (the clock's monotonic time); cleared
  // when a run starts.
  std::optional<uint64_t> failed_file_ms_;
  // The failure told last; cleared when data is recorded.
  std::string reported_failure_;
  FailureReport report_;
  int32_t byte_order_ = 0;
  std::array<uint8_t, 4> information_{};
  uint32_t machine_pointer_ = 0;
  int32_t wrap_ = 0;
  int32_t data_count_ = 0;
  std::array<uint8_t, kMaxLogData> data_{};
  std::array<uint8_t, kHeaderSize> header_{};
};
