#pragma once
// A named thread that sends the machine's answers at their times over a real transport. The
// transport's reader thread hands it each answer; it writes through the sink, records what went
// out in the machine's log and asks the transport to drop the connection when an answer says so.
// Waiting is on the machine's clock, so that clock must be a real one.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/schedule.h"

namespace sim {

class OutputPump {
 public:
  // Writes bytes to the host; false when they could not go out (they are then not logged).
  using Sink = std::function<bool(const Bytes&)>;
  using DropRequest = std::function<void()>;

  OutputPump(Machine& machine, std::string thread_name, Sink sink, DropRequest drop);
  ~OutputPump();
  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

  // Queues an answer to input that came now. Any thread.
  void Add(const Output& output);
  // Forgets everything queued (the host went away). Any thread.
  void Clear();
  // Stops and joins the thread; queued output is lost. Safe to call twice.
  void Stop();

 private:
  void Run();
  void Send(const Schedule::Item& item);

  Machine& machine_;
  const std::string thread_name_;
  Sink sink_;
  DropRequest drop_;
  std::mutex mu_;
  std::condition_variable wake_;
  Schedule schedule_;
  bool stopping_ = false;  // under mu_
  std::thread thread_;
};

}  // namespace sim
