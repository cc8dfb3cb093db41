/*
 * Plays the units' side of the line as a state machine fed one byte at a time. Receive passes each
 * byte to Normal or Boot by the current phase; these gather a command in pending_, check the line
 * settings and hand it on to be answered. 'J' or the mode frame enters the boot loader, 'S'
 * changes its speed and 'O' leaves it. Erase and block writes fill flash_, from which the check
 * code is computed, and leaving after an erase copies the new version and sum into the
 * configuration for later version reads. Queued faults alter single replies.
 */
#include "tools/unit-simulator/unit_machine.h"

#include <algorithm>
#include <cstdio>

namespace unitsim {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kDle = 0x10, kDc1 = 0x11,
                  kNak = 0x15;
const Bytes kModeFrame = {0x10, 0x02, 0x02, 0x8A, 0x10, 0x03, 0x9B};

uint8_t Nibble(uint8_t c) { return c & 0x0F; }
// The mask keeps the low four bits, so callers pass a whole byte for its low nibble and a shifted
// one for its high nibble.
char NibbleChar(int v) { return static_cast<char>(0x30 + (v & 0x0F)); }

// Characters 0x30 + nibble for each byte, high nibble first.
std::string NibbleText(const Bytes& bytes) {
  // The byte 0x1A becomes 0x31 0x3A, the characters "1:"; nibbles above 9 give ':' to '?', not
  // letters.
  std::string text;
  for (uint8_t b : bytes) {
    text += NibbleChar(b >> 4);
    text += NibbleChar(b);
  }
  return text;
}

// DLE, then STX, two length characters, the data, ETX and the XOR of the length characters to
// ETX.
Bytes DataReply(const std::string& data, std::string length = "") {
  // A length given by the caller replaces the true one, which is how a wrong length is sent with
  // an otherwise sound frame. Computed, 144 characters give "90", as 144 is 9 * 16 + 0.
  if (length.empty()) {
    length = {NibbleChar(static_cast<int>(data.size()) >> 4), NibbleChar(static_cast<int>(data.size()))};
  }
  Bytes frame;
  frame.reserve(data.size() + 6);
  frame.push_back(kDle);
  frame.push_back(kStx);
  for (char c : length + data) frame.push_back(static_cast<uint8_t>(c));
  frame.push_back(kEtx);
  uint8_t check = 0;
  for (size_t i = 2; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  return frame;
}

std::vector<Chunk> One(Bytes bytes, uint32_t delay_ms = 0) { return {Chunk{std::move(bytes), delay_ms}}; }

// Text that runs past the end of the image is cut off, so a shortened image needs no special care
// from the caller.
void Put(Bytes& image, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size() && at + i < image.size(); ++i) {
    image[at + i] = static_cast<uint8_t>(text[i]);
  }
}

}  // namespace

// When the framing is not known, data bits and parity were not observed, so only the rate and stop
// bits are named.
std::string Describe(const Line& line) {
  char text[48];
  std::snprintf(text, sizeof text, "%u %d%c%d", line.baud_rate, line.data_bits, line.parity,
                line.stop_bits);
  return line.framing_known ? text : std::to_string(line.baud_rate) + " stop " +
                                         std::to_string(line.stop_bits);
}

UnitMachine::UnitMachine(UnitConfig config) : config_(std::move(config)) {}

void UnitMachine::AddFault(char letter, Fault fault) {
  // The fault is queued once for each command it is to spoil, and a count below 1 still queues it
  // once. Faults for one letter are used in the order they were added.
  for (int i = 0; i < std::max(fault.times, 1); ++i) faults_[letter].push_back(fault);
}

bool UnitMachine::TakeFault(char letter, Fault* fault) {
  auto it = faults_.find(letter);
  if (it == faults_.end() || it->second.empty()) return false;
  *fault = it->second.front();
  it->second.pop_front();
  return true;
}

std::vector<Chunk> UnitMachine::Receive(const uint8_t* bytes, size_t n, const Line& line) {
  // This waits for the first bytes instead of running in the constructor, so that the
  // configuration can still be changed after construction.
  if (!started_) {
    // A unit whose boot loader already runs listens at its own fixed settings.
    started_ = true;
    if (config_.boot_loader_running) phase_ = Phase::kBootSlow;
  }
  std::vector<Chunk> out;
  for (size_t i = 0; i < n; ++i) {
    // The phase is looked up again for each byte, since a command may change it: what follows a
    // 'J' in the same buffer already goes to the boot loader.
    std::vector<Chunk> reply = phase_ == Phase::kNormal ? Normal(bytes[i], line) : Boot(bytes[i], line);
    out.insert(out.end(), reply.begin(), reply.end());
  }
  return out;
}

// Compares the line with what the current phase expects and records a mismatch in line_faults_;
// the callers then give no answer. 'M' stands for the mode frame, which has settings of its own in
// the normal phase. Data bits and parity count only when the framing is known.
bool UnitMachine::LineFits(char letter, const Line& line) {
  Line want;
  switch (phase_) {
    case Phase::kNormal:
      want = letter == 'M' ? Line{38400, 8, 'O', 1} : Line{config_.normal_rate, 7, 'E', 1};
      break;
    case Phase::kBoot:
      want = Line{38400, 8, config_.boot_parity, config_.boot_stop_bits};
      break;
    case Phase::kBootFast:
      want = Line{115200, 8, config_.boot_parity, config_.boot_stop_bits};
      break;
    case Phase::kBootSlow:
      want = Line{38400, 8, 'E', 1};
      break;
  }
  const bool fits = line.baud_rate == want.baud_rate && line.stop_bits == want.stop_bits &&
                    (!line.framing_known ||
                     (line.data_bits == want.data_bits && line.parity == want.parity));
  if (!fits) {
    line_faults_.push_back(std::string(1, letter) + " came at " + Describe(line) + ", wanted " +
                           Describe(want));
  }
  return fits;
}

std::vector<Chunk> UnitMachine::Normal(uint8_t byte, const Line& line) {
  // EOT drops a half-received frame, so the next command starts afresh.
  if (byte == kEot) {
    pending_.clear();
    return {};
  }
  if (pending_.empty() && byte != kStx && byte != kDle) return {};
  pending_.push_back(byte);
  if (pending_[0] == kDle) {
    if (pending_.size() < kModeFrame.size()) {
      // The bytes so far must equal the start of the mode frame; the first one that differs
      // discards them all.
      if (pending_ != Bytes(kModeFrame.begin(), kModeFrame.begin() + pending_.size())) pending_.clear();
      return {};
    }
    pending_.clear();
    if (!LineFits('M', line)) return {};
    trace_.push_back("mode frame " + Describe(line));
    return ModeFrame();
  }
  if (pending_.size() < 5) return {};
  const size_t length = Nibble(pending_[3]) * 16u + Nibble(pending_[4]);
  // Besides the data a frame has 7 bytes: STX, DC1, the letter, two length characters, ETX and the
  // check. A command without data is thus complete at 7 bytes, one with 6 data characters at 13.
  if (pending_.size() < length + 7) return {};
  Bytes frame;
  frame.swap(pending_);
  const char letter = static_cast<char>(frame[2]);
  if (!LineFits(letter, line)) return {};
  for (uint8_t b : frame) {
    if (b >= 0x80) line_faults_.push_back(std::string(1, letter) + " held a byte past 7 bits");
  }
  uint8_t check = 0;
  // The check runs from DC1 at index 1 to ETX at index length + 5, leaving out STX and the check
  // byte itself.
  for (size_t i = 1; i < length + 6; ++i) check ^= frame[i];
  if (frame[1] != kDc1 || frame[length + 5] != kEtx || frame[length + 6] != check) return One({kNak});
  trace_.push_back(std::string(1, letter) + " " + Describe(line));
  // With this setting a sound unit command is traced but gets no answer, even after 'O' has
  // brought back the normal phase.
  if (config_.boot_loader_running) return {};
  return UnitCommand(letter, std::string(frame.begin() + 5, frame.begin() + 5 + static_cast<long>(length)));
}

std::vector<Chunk> UnitMachine::UnitCommand(char letter, const std::string& data) {
  Fault fault;
  const bool faulty = TakeFault(letter, &fault);
  if (faulty && fault.kind == Fault::Kind::kSilence) return {};
  if (faulty && fault.kind == Fault::Kind::kNak) return One({kNak});
  if (faulty && fault.kind == Fault::Kind::kByte) return One({fault.byte});
  if (faulty) faults_[letter].push_front(fault);  // a frame fault, taken by the reply below
  switch (letter) {
    case '?':
      if (data.size() == 6) {
        // The number is two nibbles, so "<8" means 12 * 16 + 8 = 200, the highest one stored, at
        // index 199. Data of another size or a number out of range stores nothing but is still
        // acknowledged.
        const int number = Nibble(data[2]) * 16 + Nibble(data[3]);
        if (number >= 1 && number <= 200) {
          Ssw(data[1])[number - 1] = static_cast<uint8_t>(Nibble(data[4]) * 16 + Nibble(data[5]));
        }
      }
      return One({kAck});
    case '>':
      return SswRead(data);
    case 'K':
      return VersionReply(data == "00");
    case 'J':
      phase_ = Phase::kBoot;
      // Cleared on entry, so that 'O' without a new erase keeps the version and sum reported
      // before.
      erased_ = false;
      return One({kAck});
    default:
      return One({kNak});
  }
}

std::vector<Chunk> UnitMachine::SswRead(const std::string& data) {
  if (data.size() != 4) return One({kNak});
  const int block = Nibble(data[2]) * 16 + Nibble(data[3]);
  const auto& image = Ssw(data[1]);
  // Block 1 is entries 100 to 199; any other block number reads entries 0 to 99.
  Bytes part(image.begin() + (block == 1 ? 100 : 0), image.begin() + (block == 1 ? 200 : 100));
  Fault fault;
  const bool faulty = TakeFault('>', &fault);
  // The 4 request characters and 200 nibble characters make 204, so the length "<;", 12 * 16 + 11
  // = 203, is one too few.
  Bytes reply = DataReply(data + NibbleText(part),
                          faulty && fault.kind == Fault::Kind::kBadLength ? "<;" : "");
  if (faulty && fault.kind == Fault::Kind::kNoEtx) reply[reply.size() - 2] = 'X';
  if (faulty && fault.kind == Fault::Kind::kBadCheck) reply.back() ^= 1;
  if (faulty && fault.kind == Fault::Kind::kShort) reply.pop_back();
  return One(reply);
}

std::vector<Chunk> UnitMachine::VersionReply(bool main_form) {
  ++k_polls_;
  Fault fault;
  const bool faulty = TakeFault('K', &fault);
  // Two characters carry one byte, so the main form's 144 characters come from a 72-byte image.
  // The fault's 128 characters leave 64 bytes, and the main form's entry at offset 64 is then
  // dropped by Put.
  size_t characters = main_form ? 144 : static_cast<size_t>(config_.k_length);
  if (faulty && fault.kind == Fault::Kind::kBadLength) characters = 128;
  Bytes image(characters / 2, 0x20);
  // With a setting of 2, the first two polls show blank versions and the third shows the real
  // ones. Polls answered by a silence, NAK or single-byte fault do not get here and are not
  // counted.
  const bool blank = k_polls_ <= config_.blank_version_polls;
  const auto version = [&](int target) {
    const auto it = config_.versions.find(target);
    return blank || it == config_.versions.end() ? std::string("    ") : it->second;
  };
  // Where each unit's version stands: the main unit's form names every unit's sum as well.
  const std::map<int, size_t> where = main_form
      ? std::map<int, size_t>{{6, 8}, {2, 24}, {3, 32}, {0, 48}, {1, 56}, {5, 64}}
      : std::map<int, size_t>{{0, 8}, {1, 16}, {2, 32}, {3, 40}, {5, 48}};
  for (const auto& [target, at] : where) {
    Put(image, at, version(target));
    if (main_form) {
      const auto sum = config_.sums.find(target);
      Put(image, at + 4, sum == config_.sums.end() ? std::string("1A2B") : sum->second);
    }
  }
  Bytes reply = DataReply(NibbleText(image));
  // The check byte was computed before this change, so it no longer matches the frame either.
  if (faulty && fault.kind == Fault::Kind::kNoEtx) reply[reply.size() - 2] = 'X';
  if (faulty && fault.kind == Fault::Kind::kBadCheck) reply.back() ^= 1;
  if (faulty && fault.kind == Fault::Kind::kShort) reply.pop_back();
  return One(reply);
}

std::vector<Chunk> UnitMachine::ModeFrame() {
  Fault fault;
  const bool faulty = TakeFault('M', &fault);
  if (faulty && fault.kind == Fault::Kind::kSilence) return {};
  if (faulty && fault.kind == Fault::Kind::kNak) return One({0x00, kNak});
  if (faulty && fault.kind == Fault::Kind::kByte) return One({0x00, fault.byte});
  Bytes data = {0x01, 0x02, 0x03};
  if (faulty && fault.kind == Fault::Kind::kHighBit) data[0] = 0x81;
  if (faulty && fault.kind == Fault::Kind::kBadLength) data.push_back(0x04);
  Bytes reply = {0x00, kStx, static_cast<uint8_t>(data.size())};
  reply.insert(reply.end(), data.begin(), data.end());
  reply.push_back(kEtx);
  uint8_t check = 0;
  // The check covers the length byte to ETX. For the plain reply that is 03 ^ 01 ^ 02 ^ 03 ^ 03 =
  // 00. Data changed by a fault above is included, so such a reply still has a matching check.
  for (size_t i = 2; i < reply.size(); ++i) check ^= reply[i];
  reply.push_back(check);
  if (faulty && fault.kind == Fault::Kind::kNoEtx) reply[reply.size() - 2] = 0x7F;
  if (faulty && fault.kind == Fault::Kind::kBadCheck) reply.back() ^= 1;
  if (faulty && fault.kind == Fault::Kind::kShort) reply.pop_back();
  // A faulty reply leaves the units in the normal phase, so the mode frame can be sent again.
  if (!faulty) {
    phase_ = Phase::kBoot;
    erased_ = false;
  }
  return One(reply);
}

// Lengths include the letter: 'W' has 1 + 2 number + 128 data + 2 sum bytes = 133, and 'X' has 1 +
// 4 + 256 + 2 = 263. An unknown letter counts as complete at once, so BootCommand can refuse it.
size_t UnitMachine::BootLength(uint8_t letter) const {
  switch (letter) {
    case 'D': case 'S': return 3;
    case 'B': return 5;
    case 'W': return 133;
    case 'X': return 263;
    default: return 1;
  }
}

std::vector<Chunk> UnitMachine::Boot(uint8_t byte, const Line& line) {
  // Bytes sent at another rate reach the boot loader as noise, which it ignores.
  if (line.baud_rate != (phase_ == Phase::kBootFast ? 115200u : 38400u)) {
    pending_.clear();
    // A run of noise makes a single trace entry, however many bytes it has.
    if (trace_.empty() || trace_.back() != "noise") trace_.push_back("noise");
    return {};
  }
  pending_.push_back(byte);
  if (pending_.size() < BootLength(pending_[0])) return {};
  Bytes command;
  command.swap(pending_);
  if (!LineFits(static_cast<char>(command[0]), line)) return {};
  return BootCommand(command);
}

// The sum stops at the smaller of the program size and the flash contents, so blocks written
// beyond the program do not count. An erased program of 0x100 bytes sums to 256 * 0xFF = 0xFF00.
uint16_t UnitMachine::CheckCode() const {
  uint32_t code = 0;
  const uint32_t n = std::min<uint32_t>(config_.program_size, static_cast<uint32_t>(flash_.size()));
  if (config_.target == 3) {
    code = config_.address1 < flash_.size() ? flash_[config_.address1] : 0;
  } else if (config_.word_sum) {
    // Big-endian words, all but the last whole one, folded into 16 bits.
    uint32_t sum = 0;
    // For 16 bytes, n / 4 is 4 and the loop adds words 0 to 2. Writing w + 1 on the left avoids an
    // underflow when there is no whole word.
    for (uint32_t w = 0; w + 1 < n / 4; ++w) {
      sum += (uint32_t{flash_[4 * w]} << 24) | (uint32_t{flash_[4 * w + 1]} << 16) |
             (uint32_t{flash_[4 * w + 2]} << 8) | flash_[4 * w + 3];
    }
    code = sum + (sum >> 16);
  } else {
    for (uint32_t i = 0; i < n; ++i) code += flash_[i];
  }
  // A negative delta works through unsigned wrap-around: -1 lowers the 16-bit code by one.
  return static_cast<uint16_t>(code + static_cast<uint32_t>(config_.check_code_delta));
}

void UnitMachine::RunNewProgram() {
  // The usual version place of each unit's program: target -> address, length.
  static const std::map<int, std::pair<uint32_t, int>> kVersionPlaces = {
      {0, {0x3FFFA, 3}}, {1, {0x5FFFC, 2}}, {2, {0x40004, 3}}, {3, {0x00008, 1}}, {5, {0x3FFFA, 3}}};
  uint32_t address = config_.version_address;
  int size = config_.version_size;
  // A size of 0 selects the usual place and overrides the configured address. A target without an
  // entry, such as 6, is read as 4 characters at address 0.
  if (size == 0) {
    const auto place = kVersionPlaces.find(config_.target);
    address = place == kVersionPlaces.end() ? 0 : place->second.first;
    size = place == kVersionPlaces.end() ? 4 : place->second.second;
  }
  std::string version;
  for (uint32_t i = 0; i < static_cast<uint32_t>(std::min(size, 4)); ++i) {
    if (address + i >= flash_.size() || flash_[address + i] == 0) break;
    version += static_cast<char>(flash_[address + i]);
  }
  if (address >= flash_.size()) {
    version = "    ";
  } else {
    // Short text is filled with zeros on the left: "123" becomes "0123". The size limit of 4 in
    // the loop keeps the subtraction from going below zero.
    version.insert(0, 4 - version.size(), '0');
  }
  config_.versions[config_.target] = version;
  char sum[8];
  std::snprintf(sum, sizeof sum, "%04X", CheckCode());
  config_.sums[config_.target] = sum;
}

std::vector<Chunk> UnitMachine::BootCommand(const Bytes& command) {
  const char letter = static_cast<char>(command[0]);
  char head[16];
  std::snprintf(head, sizeof head, "%c", letter);
  std::string entry = head;
  if (letter == 'W') { std::snprintf(head, sizeof head, " %02X%02X", command[1], command[2]); entry += head; }
  if (letter == 'X') {
    std::snprintf(head, sizeof head, " %02X%02X%02X%02X", command[1], command[2], command[3], command[4]);
    entry += head;
  }
  if (letter == 'D' || letter == 'S') { entry += " " + std::to_string(command[1]); }
  // The trace entry comes before the fault is taken, so a command that gets no answer is recorded
  // too.
  trace_.push_back(entry);

  Fault fault;
  const bool faulty = TakeFault(letter, &fault);
  // These faults return before the switch, so the command changes neither the phase nor the flash.
  if (faulty && fault.kind == Fault::Kind::kSilence) return {};
  if (faulty && fault.kind == Fault::Kind::kNak) return One({kNak, 0x00});
  if (faulty && fault.kind == Fault::Kind::kByte) return One({fault.byte});
  const Bytes nak = {kNak, 0x00};
  Bytes reply = {kAck};
  uint32_t delay = 0;
  switch (letter) {
    case 'D':
      if (command[1] != config_.target || command[2] != config_.target) return One(nak);
      break;
    case 'I': {
      // The identification is cut or zero-filled to 20 bytes, followed by their sum, high byte
      // first. "QN710C" sums to 378, sent as 01 7A.
      Bytes id(20, 0);
      for (size_t i = 0; i < config_.id_text.size() && i < 20; ++i) id[i] = static_cast<uint8_t>(config_.id_text[i]);
      uint32_t sum = 0;
      for (uint8_t b : id) sum += b;
      if (faulty && fault.kind == Fault::Kind::kBadCheck) ++sum;
      reply.insert(reply.end(), id.begin(), id.end());
      reply.push_back(static_cast<uint8_t>(sum >> 8));
      reply.push_back(static_cast<uint8_t>(sum));
      break;
    }
    case 'S':
      if (command[1] != command[2]) return One(nak);
      if (command[1] == 3 && config_.refuse_fast) return One(nak);
      // The new phase applies from the next byte received; a refusal above leaves the old speed in
      // force.
      phase_ = command[1] == 3 ? Phase::kBootFast : Phase::kBootSlow;
      break;
    case 'B':
      block1_ = (uint32_t{command[1]} << 8) | command[2];
      break;
    case 'E':
      // At least one byte is kept, so the flash is not empty after an erase.
      flash_.assign(std::max<uint32_t>(config_.program_size, 1), 0xFF);
      delay = config_.erase_delay_ms;
      erased_ = true;
      break;
    case 'W': case 'X': {
      const size_t number_size = letter == 'W' ? 2 : 4;
      const size_t size = letter == 'W' ? 128 : 256;
      uint32_t number = 0, sum = 0;
      for (size_t i = 1; i <= number_size; ++i) number = (number << 8) | command[i];
      for (size_t i = 1; i < 1 + number_size + size; ++i) sum += command[i];
      const uint16_t sent = static_cast<uint16_t>((command[1 + number_size + size] << 8) |
                                                  command[2 + number_size + size]);
      if (static_cast<uint16_t>(sum) != sent || number == 0) return One(nak);
      // Block numbers start at 1, which is why 0 was refused above: with 'W', block 2049 lands at
      // 2048 * 128 = 0x40000.
      const size_t at = (number - 1) * size;
      // A block past the end extends the flash, and any gap before it reads as erased.
      if (flash_.size() < at + size) flash_.resize(at + size, 0xFF);
      std::copy(command.begin() + 1 + static_cast<long>(number_size),
                command.begin() + 1 + static_cast<long>(number_size + size), flash_.begin() + static_cast<long>(at));
      blocks_.push_back(number);
      break;
    }
    case 'C': {
      const uint16_t code = CheckCode();
      reply.push_back(static_cast<uint8_t>(code >> 8));
      reply.push_back(static_cast<uint8_t>(code));
      const uint16_t copy = faulty && fault.kind == Fault::Kind::kCopies ? code + 1 : code;
      reply.push_back(static_cast<uint8_t>(copy >> 8));
      reply.push_back(static_cast<uint8_t>(copy));
      break;
    }
    case 'O':
      phase_ = Phase::kNormal;
      // Only an erase since entry makes the units take on a new program.
      if (erased_) RunNewProgram();
      erased_ = false;
      break;
    case 'U': case 'F':
      break;
    default:
      return One(nak);
  }
  if (faulty && fault.kind == Fault::Kind::kShort) reply.pop_back();
  return One(reply, delay);
}

}  // namespace unitsim
