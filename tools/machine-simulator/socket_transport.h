#pragma once
// Serves the machine on a byte-stream pipe (the simulator pipe "\\.\pipe\CmdSimulator" or any
// other name), one client at a time; a client that goes away may connect again. The connection
// can be dropped on command or by a kDrop fault, so that the host's next write fails and the
// one after reconnects.
//
// Start, Stop and the queries from one owning thread; DropClient from any thread. The
// transport's threads are named "sim-sock-serve" and "sim-sock-write". A client that stops
// reading while the machine babbles endlessly can hold a write, and so Stop, until it reads
// or closes.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pipe/pipe.h"
#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/output_pump.h"

namespace sim {

inline constexpr std::string_view kSimulatorPipeName = "\\\\.\\pipe\\CmdSimulator";

class SocketTransport {
 public:
  explicit SocketTransport(Machine& machine);
  ~SocketTransport();  // stops
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  // Listens on the pipe and starts the threads. False with errno in *error.
  bool Start(std::string_view pipe_name, int* error);
  void Stop();

  std::string SocketPath() const;
  // Closes the current client's connection (nothing when none is connected).
  void DropClient();
  bool HasClient() const;
  // Clients accepted since Start.
  int Connections() const;

 private:
  void ServeLoop();
  void ServeClient();
  void ForgetClient(const char* why);
  bool WriteToClient(const Bytes& bytes);

  Machine& machine_;
  std::unique_ptr<platform::PipeListener> listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> drop_requested_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex client_mu_;
  std::shared_ptr<platform::ByteStream> client_;  // under client_mu_
  std::unique_ptr<OutputPump> pump_;
  std::thread server_;
};

}  // namespace sim
