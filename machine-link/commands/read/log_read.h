#pragma once
// CLogRead: reads the machine's internal logs on models 5 and 6. Kind 0 ('}' "00") reads the
// log information, kind 1 ('}' "01" and a 32-bit position) reads operation-log data from a
// position, kind 2 ('=') reads one block of a log named by its mask in LogReadTable. A kind-2
// block 0 also announces the number of blocks; the block parser keeps up to 128 data
// characters of the last block and reports the block's real length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine-link/commands/common.h"

struct LogReadEntry {
  int32_t mask;
  const char* file_name;
  int32_t number;
  int32_t unit;  // 0 main controller, 1 coin unit, 2 bill unit
};

inline constexpr std::array<LogReadEntry, 20> LogReadTable = {{
    {0x1, "MHoshu.txt", 1, 0},       {0x2, "MTenken.txt", 2, 0},
    {0x4, "MData.txt", 3, 0},        {0x8, "ErrTime.txt", 4, 0},
    {0x10, "Ope.txt", 10, 0},        {0x20, "Keisu.txt", 11, 0},
    {0x40, "Tsushin.txt", 12, 0},    {0x80, "MHoshou.txt", 13, 0},
    {0x100, "CHoshu.txt", 41, 1},    {0x200, "CTenken.txt", 42, 1},
    {0x400, "CData.txt", 43, 1},     {0x800, "CErrTime.txt", 44, 1},
    {0x1000, "CKoukan.txt", 50, 1},  {0x2000, "CHansou.txt", 51, 1},
    {0x4000, "BHoshu.txt", 81, 2},   {0x8000, "BTenken.txt", 82, 2},
    {0x10000, "BData.txt", 83, 2},   {0x20000, "BErrTime.txt", 84, 2},
    {0x40000, "BKoukan.txt", 90, 2}, {0x80000, "BHansou.txt", 91, 2},
}};

// The row of a log mask; nullptr when the mask is not in the table.
const LogReadEntry* FindLogReadEntry(int32_t mask);

class CLogRead final : public CCommon {
 public:
  static constexpr size_t kDataAreaSize = 128;

  void SetKind(int32_t kind) { kind_ = kind; }
  void SetParameter(int32_t parameter) { parameter_ = parameter; }
  void SetLogMask(int32_t mask) { log_mask_ = mask; }
  void SetBlockNumber(uint16_t block) { block_number_ = block; }

  // By kind: 0 → '}' with 2 data characters, 1 → '}' with 10, anything else → '=' with 6;
  // 1500 ms, any reply length.
  void Init();
  // Kind 0: "00". Kind 1 (parameter 0 or more): "01" and the parameter as eight nibble
  // characters. Kind 2 (mask in the table, and no bill-unit log on model 6): the log number
  // as two decimal digits and the block number as four nibble characters. False with result
  // 106, nothing to send, otherwise.
  bool Prepare();
  // ENQ status: ACK, DC2, DC3, ETB, CAN, EM.
  bool CheckStatus(int32_t kind);
  // Reply: DLE.
  bool CheckReply();
  // After a successful kind-2 exchange: block 0 gives the block count (data characters 6 to
  // 9) and its data from character 10; other blocks their data from character 6. A reply too
  // short for its header yields no data (and, for block 0, a block count of 0).
  void ParseBlock();

  int32_t GetBlockCount() const { return block_count_; }
  // The data characters of the last block as the reply gave them (at most 128 are kept).
  int32_t GetDataLength() const { return data_length_; }
  // The byte of data characters position and position + 1, for positions below
  // GetDataLength() - 1 and below 127; -1 (low byte 0xFF) otherwise.
  int32_t GetByte(int32_t position) const;
  // The file name of the log mask's row; empty when the mask is not in the table.
  std::string GetFileName() const;
  int32_t LogNumber() const { return log_number_; }

 private:
  bool CheckArguments();

  int32_t kind_ = 2;
  int32_t parameter_ = -1;
  int32_t log_mask_ = 0;
  uint16_t block_number_ = 0;
  int32_t log_number_ = 0;
  int32_t block_count_ = 0;
  int32_t data_length_ = 0;
  std::array<char, kDataAreaSize> data_{};
};
