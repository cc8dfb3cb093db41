#pragma once
// A pseudo-terminal pair for the units' side of the tool's line. The simulator owns the master
// and keeps a slave descriptor of its own open, so that the master does not fail each time the
// tool closes and reopens the port.

#include <cstdint>
#include <string>

namespace unitsim {

// The slave's line as the master can see it: a pty keeps 8 data bits and no parity whatever the
// tool asks, so only the rate and the stop bits are real.
struct MasterView {
  uint32_t baud_rate = 0;  // 0 when the speed is none of the standard ones
  int stop_bits = 1;
};

class PtyPair {
 public:
  PtyPair();  // check Ok()
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0 && slave_ >= 0; }
  int Master() const { return master_; }
  const std::string& SlavePath() const { return slave_path_; }
  MasterView View() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace unitsim
