/*
 * Works out where a log ring lies in machine memory and where reading goes on, and turns records
 * into hex text. The order of calls matters: SetLogArea sets the size that bounds both pointers,
 * and SetWritePtr must come before ReadLogPtr, which falls back on the write pointer. The two
 * subclasses differ in their record-length tables; the pointer handling is shared.
 */
#include "machine-link/machine-log/event_log_rings.h"

#include <array>
#include <initializer_list>

#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace {

constexpr int32_t kHeaderBytes = 3;

// Data bytes by type byte, built from rows of (data bytes, types).
using LengthTable = std::array<uint8_t, 256>;

struct Row {
  uint8_t data_bytes;
  std::initializer_list<uint8_t> types;
};

LengthTable MakeTable(std::initializer_list<Row> rows) {
  // Starts as all zeros, so a type that no row names has no data bytes. If two rows named a type,
  // the later one would win.
  LengthTable table{};
  for (const Row& row : rows) {
    for (uint8_t type : row.types) table[type] = row.data_bytes;
  }
  return table;
}

const LengthTable& BillTable() {
  static const LengthTable table = MakeTable({
      {1, {0xAE, 0xAF, 0xB0, 0xB4, 0xB7, 0xBA, 0xCB}},
      {2, {0xC9, 0xE3, 0xE7, 0xE8, 0xE9, 0xF9}},
      {3, {0xA0, 0xB1, 0xB8, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFD, 0xFE}},
      {4, {0xB2, 0xC0, 0xC2, 0xC4, 0xE4}},
      {5, {0xE5}},
      {6, {0xB5, 0xE0}},
      {8, {0xC1, 0xC3, 0xC5, 0xC7, 0xC8, 0xCA}},
      {9, {0xCF}},
      {10, {0xB9}},
      {16, {0xB3, 0xB6}},
      {17, {0xD0, 0xE6}},
      {27, {0xC6}},
  });
  return table;
}

const LengthTable& CoinTable() {
  static const LengthTable table = MakeTable({
      {1, {0xB0, 0xB3, 0xCB, 0xE8}},
      {2, {0xE3, 0xE6, 0xE7}},
      {3, {0xA0, 0xAE, 0xAF, 0xB1, 0xF1, 0xF2, 0xF3, 0xF4, 0xFD, 0xFE}},
      {4, {0xB4, 0xC0, 0xE4}},
      {5, {0xC2, 0xC4, 0xE1, 0xE2}},
      {6, {0xE0}},
      {10, {0xB2, 0xB5, 0xC1, 0xCA}},
      {11, {0xC3, 0xC5, 0xE5}},
      {14, {0xD0}},
      {20, {0xC9, 0xCC}},
  });
  return table;
}

}  // namespace

int32_t CEventLogRing::SetLogArea() {
  header_address_ = table_header_;
  end_address_ = table_end_;
  // The end address is inclusive, hence the + 1: 0x934B - 0x730B - 3 + 1 is 8254.
  size_ = end_address_ - header_address_ - kHeaderBytes + 1;
  return header_address_;
}

void CEventLogRing::SetWritePtr(const uint8_t* block) {
  // Bytes 0x10 and 0x02 give 16 + 512 = 528.
  write_ptr_ = block[1] + 256 * block[2];
  if (write_ptr_ >= size_) write_ptr_ = 0;
}

int32_t CEventLogRing::ReadLogPtr(const std::string& ini_path) {
  const auto text = platform::ReadProfileString(ini_path, "LOGPTR", key_);
  // -1 marks a missing key and takes the same path as a value outside the ring.
  read_ptr_ = text ? platform::AtoL32(*text) : -1;
  if (read_ptr_ < 0 || read_ptr_ >= size_) {
    // Starting at the write pointer skips what the ring already holds; saving it lets the next run
    // go on from here.
    read_ptr_ = write_ptr_;
    WriteLogPtr(read_ptr_, ini_path);
  }
  return header_address_ + kHeaderBytes + read_ptr_;
}

bool CEventLogRing::WriteLogPtr(int32_t value, const std::string& ini_path) const {
  return platform::WriteProfileString(ini_path, "LOGPTR", key_, platform::Format("%0d", value),
                                      platform::FileUse::kLog);
}

std::string CEventLogRing::MakeLogLine(uint8_t type, const uint8_t* data) const {
  // A bill record of type 0xE5 has 5 data bytes and gives 12 hex digits; an unlisted type gives
  // its own two.
  return platform::HexUpper(&type, 1) +
         platform::HexUpper(data, static_cast<size_t>(GetRecordLength(type)));
}

int32_t CVEKT4MACHINELOG::GetRecordLength(uint8_t type) const { return BillTable()[type]; }

int32_t CQN60MACHINELOG::GetRecordLength(uint8_t type) const { return CoinTable()[type]; }
