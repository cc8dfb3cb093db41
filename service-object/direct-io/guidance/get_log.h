#pragma once
// CHAN_DI_GETLOG (20): dumps a range of machine memory into a text file of the log directory,
// 32 bytes per memory read: LogSaveDir + "B_" (pData 0, the bill unit) or "C_" (pData 1, the
// coin unit) + "%04X_%04X.txt" of the start and end address, which pString gives as two
// hexadecimal numbers separated by a comma. The file is made afresh by each call; a line per
// eight bytes, " %04X :" of the line's address and " %02X" per byte. The bill unit is refused
// on the models without one.

#include <cstdint>
#include <string>

#include "service-object/core/service_core.h"
#include "service-object/direct-io/direct_io_handler.h"

class DirectIOGetLog final : public DirectIOHandler {
 public:
  int32_t Run(DirectIOService& service, const DirectIORequest& request) override;

  // The unit and range of a call: false for a unit other than 0 or 1, the bill unit (0) on a
  // machine without one, or a range text that is not "start,end" in hexadecimal with
  // start <= end <= 0xFFFF.
  static bool ParseAddressRange(int32_t data, const std::string& text, int32_t* start,
                                int32_t* end);
  // Appends the lines of one block, read at `address`, up to `end` inclusive (at most four
  // lines). `data` holds the reply's data characters, two per byte. A file that cannot be
  // opened loses the block.
  static void AppendHexDump(const std::string& data, int32_t address, int32_t end,
                            const std::string& path);

 private:
  // Reads the blocks into the file; false (the record holding the failed read's result) when a
  // read fails, the file keeping the blocks before it.
  static bool Dump(ServiceCore& core, CMethodRecord& record, int32_t unit, int32_t start,
                   int32_t end);
};
