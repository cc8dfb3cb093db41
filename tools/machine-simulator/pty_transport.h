#pragma once
// Serves the machine on a pseudo-terminal: the host opens the slave as its serial port. The
// transport keeps a slave descriptor of its own open and never reads it, so that the master
// does not fail each time the host closes and reopens the port.
//
// All members from one owning thread; the transport's own threads are named "sim-pty-read" and
// "sim-pty-write".

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "tools/machine-simulator/machine.h"
#include "tools/machine-simulator/output_pump.h"

namespace sim {

// The line settings the slave holds now, as the host left them. A pty keeps 8 data bits and
// no parity whatever the host asks, so data_bits and parity report what the kernel kept.
struct ObservedLine {
  uint32_t baud_rate = 0;  // 0 when the speed is none of the standard ones
  int data_bits = 8;
  bool parity = false;
  bool odd_parity = false;
  int stop_bits = 1;
  // No line editing, echo, signals, character translation, output processing or flow control.
  bool raw = false;
  uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;  // the termios words as read
};

class PtyTransport {
 public:
  explicit PtyTransport(Machine& machine);
  ~PtyTransport();  // stops
  PtyTransport(const PtyTransport&) = delete;
  PtyTransport& operator=(const PtyTransport&) = delete;

  // Opens the pair, sets the slave raw, publishes a symlink to it at link_path when that is not
  // empty (replacing an old symlink there, never a regular file), and starts the threads.
  // False with errno in *error.
  bool Start(const std::string& link_path, int* error);
  // Stops and joins the threads, removes the symlink and closes the pair.
  void Stop();

  std::string SlavePath() const { return slave_path_; }
  std::string LinkPath() const { return link_path_; }
  // Reads the slave's termios now (owning thread, while started). False with errno in *error
  // when not started or on failure.
  bool ObserveLine(ObservedLine* line, int* error) const;

 private:
  struct Fds;
  void ReadLoop();
  bool WriteToMaster(const Bytes& bytes);

  Machine& machine_;
  std::unique_ptr<Fds> fds_;
  std::string slave_path_;
  std::string link_path_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<OutputPump> pump_;
  std::thread reader_;
};

}  // namespace sim
