#pragma once
// The units of the machine as the download tool meets them, free of any transport: the unit
// commands of the normal mode ('?', '>', 'K', 'J' in unit frames at 7E1), the bill unit's mode
// frame (38400 8O1), and the boot loader's raw commands (D I S B U E W X F C O). Each call takes
// the bytes that arrived and the line they arrived on, and says what goes back after what delay.
// It checks the line against the phase the protocol is in and keeps a trace of what it saw.
// Written from the wire tables, apart from the tool's encoders. Not thread-safe: the transport
// serialises.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace unitsim {

using Bytes = std::vector<uint8_t>;

// The line the bytes came in on. A pty cannot show data bits and parity; a transport that cannot
// see them sets framing_known false and only the rate and stop bits are checked.
struct Line {
  uint32_t baud_rate = 9600;
  int data_bits = 7;
  char parity = 'E';  // 'N', 'O', 'E', 'M', 'S'
  int stop_bits = 1;
  bool framing_known = true;
};

struct Chunk {
  Bytes bytes;
  uint32_t delay_ms = 0;  // after the previous chunk (the first: after the input)
};

// A fault for the next command of a letter ('?', '>', 'K', 'J', 'M' for the bill-unit mode
// frame, or a boot-loader letter).
struct Fault {
  enum class Kind {
    kSilence,     // no answer
    kNak,         // NAK (the boot loader adds one more byte)
    kByte,        // `byte` in place of the answer (busy bytes, stray bytes)
    kShort,       // the answer without its last byte
    kBadCheck,    // data reply or ID sum with a wrong check
    kBadLength,   // data reply with a wrong length (a 'K' of 128 characters; '>' "<;")
    kNoEtx,       // data reply whose ETX is replaced
    kCopies,      // 'C': the two copies differ
    kHighBit,     // bill-unit mode reply with bit 7 set in its first data byte
  };
  Kind kind = Kind::kSilence;
  uint8_t byte = 0;
  int times = 1;
};

struct UnitConfig {
  uint32_t normal_rate = 9600;
  // The framing the boot loader expects after the download-mode entry (the INI's PARITY and
  // STOPBIT codes).
  char boot_parity = 'E';
  int boot_stop_bits = 1;
  int target = 2;                     // the unit whose boot loader answers 'D'
  std::string id_text = "QN710C";     // identification ('I'), zero-padded to 20 bytes
  uint32_t program_size = 0x40000;    // what the check code covers
  uint32_t address1 = 0;
  bool word_sum = false;              // the check code as folded big-endian word sum
  int check_code_delta = 0;           // added to the check code ('C' answers a wrong one)
  bool refuse_fast = false;           // 'S' 3 refused: the tool falls back to 38400
  bool boot_loader_running = false;   // no answer in normal mode: the boot loader already runs
  uint32_t erase_delay_ms = 0;
  int k_length = 144;                 // 'K' without data: 96, 112 or 144 characters
  std::map<int, std::string> versions;  // target -> 4-character version (absent: blanks)
  std::map<int, std::string> sums;      // target -> 4-character program sum (absent: "1A2B")
  int blank_version_polls = 0;        // the first n 'K' replies report blanks
  // Where the unit's program keeps its version text (at most 4 characters); a size of 0 takes
  // the usual place for the target (for the coin main unit 3 characters at 0x40004).
  uint32_t version_address = 0;
  int version_size = 0;
};

class UnitMachine {
 public:
  explicit UnitMachine(UnitConfig config = {});

  // A unit whose program was erased and written leaves its boot loader ('O') running the new
  // program: from then on it reports the version text that the program holds at its version
  // place (blanks when that lies outside the program) and the program's check code ('C') as its
  // sum, in config().versions and sums.

  // The bytes that arrived on `line`; the answer.
  std::vector<Chunk> Receive(const uint8_t* bytes, size_t n, const Line& line);

  UnitConfig& Config() { return config_; }
  void AddFault(char letter, Fault fault);

  // Observations for tests.
  std::array<uint8_t, 200>& Ssw(char unit) { return unit == '1' ? ssw_bill_ : ssw_coin_; }
  const std::vector<uint8_t>& Flash() const { return flash_; }
  std::vector<uint8_t>& Flash() { return flash_; }
  const std::vector<uint32_t>& BlocksWritten() const { return blocks_; }
  uint32_t Block1() const { return block1_; }
  // One line per command or frame seen: "K 9600 7E1", "D", "W 0401", "line 'S'…".
  const std::vector<std::string>& Trace() const { return trace_; }
  // Commands that came on a line the phase does not allow (should stay empty).
  const std::vector<std::string>& LineFaults() const { return line_faults_; }
  bool InBootLoader() const { return phase_ != Phase::kNormal; }
  int KPolls() const { return k_polls_; }

 private:
  enum class Phase { kNormal, kBoot, kBootFast, kBootSlow };

  std::vector<Chunk> Normal(uint8_t byte, const Line& line);
  std::vector<Chunk> Boot(uint8_t byte, const Line& line);
  std::vector<Chunk> UnitCommand(char letter, const std::string& data);
  std::vector<Chunk> BootCommand(const Bytes& command);
  std::vector<Chunk> ModeFrame();
  std::vector<Chunk> VersionReply(bool main_form);
  std::vector<Chunk> SswRead(const std::string& data);
  bool TakeFault(char letter, Fault* fault);
  bool LineFits(char letter, const Line& line);
  uint16_t CheckCode() const;
  void RunNewProgram();
  size_t BootLength(uint8_t letter) const;

  UnitConfig config_;
  Phase phase_ = Phase::kNormal;
  bool started_ = false;
  Bytes pending_;
  std::map<char, std::deque<Fault>> faults_;
  std::array<uint8_t, 200> ssw_bill_{};
  std::array<uint8_t, 200> ssw_coin_{};
  std::vector<uint8_t> flash_;
  std::vector<uint32_t> blocks_;
  uint32_t block1_ = 0;
  bool erased_ = false;  // 'E' came since the download-mode entry
  int k_polls_ = 0;
  std::vector<std::string> trace_;
  std::vector<std::string> line_faults_;
};

std::string Describe(const Line& line);

}  // namespace unitsim
