#pragma once
// The version check: the main unit's version-read command answers with the versions and program
// sums of every unit. The read runs on a thread of its own (CVersionReadThread) while the
// calling thread keeps its windows alive; it repeats the command every 100 ms until every unit
// has reported a version or 10 seconds have passed. Outside the main dialog the records go to
// "Version.txt" beside the program (RunVersionCheck); the main dialog shows them in CVersionDlg.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download-tool/app/version_records.h"

namespace vosik {

// A small thread base: one run of Run at a time, with a stop request and timed waits for the
// end. Start, Stop and Wait belong to one owning thread.
class CBlmThread {
 public:
  static constexpr uint32_t kWaitTimeout = 258;  // Wait's answer while the thread still runs
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  CBlmThread() = default;
  CBlmThread(const CBlmThread&) = delete;
  CBlmThread& operator=(const CBlmThread&) = delete;
  // Subclasses stop the thread in their own destructor, before their members go.
  virtual ~CBlmThread();

  // Runs Run(parameter) on a new thread. False when one runs already or none can be started.
  virtual bool Start(int parameter);
  // Asks the thread to stop and waits up to ms for its end; true when it has ended.
  virtual bool Stop(uint32_t ms);
  // 0 once the thread has ended (or none runs), kWaitTimeout while it still runs after ms.
  virtual uint32_t Wait(uint32_t ms);

 protected:
  virtual void Run(int parameter) = 0;
  bool StopRequested() const { return stop_requested_; }

 private:
  std::thread thread_;
  std::atomic<bool> stop_requested_{false};
  std::mutex mu_;
  std::condition_variable ended_cv_;
  bool ended_ = true;
};

// Reads the versions of every unit over g_CommPort.
class CVersionReadThread : public CBlmThread {
 public:
  ~CVersionReadThread() override;
  void SetPort(const std::string& port_name, int baud_rate);
  // Read after the thread has ended: 0 or the error word of the read.
  uint32_t Result() const { return result_; }
  const std::vector<VersionEntry>& GetEntries() const { return entries_; }

 protected:
  void Run(int parameter) override;

 private:
  bool ReadOnce();
  std::string port_name_;
  int baud_rate_ = 9600;
  uint32_t result_ = 0;
  std::vector<VersionEntry> entries_;
};

// Runs the thread's read with the port, keeping the calling thread's windows alive, and sets
// g_ErrorCode to its result. True on success. A thread that cannot start is a failure (0x1200).
bool RunVersionReadThread(CVersionReadThread& thread, const std::string& port_name, int baud_rate);
// Function 4 outside the main dialog: the read, with a progress window when `with_window`,
// then "Version.txt" (0x1219 when it cannot be written whole, or when anything but a regular
// file with no other name stands at its name, a symbolic link or a hard link's second name
// among them: nothing is written through a link).
void RunVersionCheck(bool with_window);

}  // namespace vosik
