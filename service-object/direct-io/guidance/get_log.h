#pragma once
// CHAN_DI_GETLOG (20): dumps a range of machine memory into a text file of the log directory,
// 32 bytes per memory read: LogSaveDir + "B_" (pData 0, the bill unit) or "C_" (pData 1, the
// coin unit) + "%04X_%04X.txt" of the start and end address, which pString gives as two
// hexadecimal numbers separated by a comma. The file is made afresh by each call; a line per
// eight bytes, " %04X :" of the line's address and " %02X" per byte. The bill unit is refused
// on the models without one. A dump that cannot be written fails with 111 and the text
// "ﾌｧｲﾙｵｰﾌﾟﾝｴﾗｰ": when the file cannot be made, before anything is sent to the machine; when a
// block cannot be added, after the blocks before it.

#include <cstdint>
#include <string>

#include "service-object/core/service_core.h"
#include "service-object/direct-io/direct_io_handler.h"

class DirectIOGetLog final : public DirectIOHandler {
 public:
  int32_t Run(DirectIOService& service, const DirectIORequest& request) override;

  // The unit and range of a call: false for a unit other than 0 or 1, the bill unit (0) on a
  // machine without one, or a range text that is not "start,end" in hexadecimal (each wholly
  // a hexadecimal number, a "0x" prefix allowed) with start <= end <= 0xFFFF.
  static bool ParseAddressRange(int32_t data, const std::string& text, int32_t* start,
                                int32_t* end);
  // Appends the lines of one block, read at `address`, up to `end` inclusive (at most four
  // lines). `data` holds the reply's data characters, two per byte. False when the file cannot
  // be opened or written.
  static bool AppendHexDump(const std::string& data, int32_t address, int32_t end,
                            const std::string& path);

 private:
  // Makes the file afresh and reads the blocks into it; false (the record holding the result)
  // when the file cannot be made or written, or a read fails, the file keeping the blocks
  // before it.
  static bool Dump(ServiceCore& core, CMethodRecord& record, int32_t unit, int32_t start,
                   int32_t end);
};
