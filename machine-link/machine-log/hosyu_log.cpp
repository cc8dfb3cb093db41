/*
 * Maps step numbers to memory areas and keeps the positions in the two error rings. Both rings
 * share one length and one pair of pointers, so the calls for one ring must be finished before the
 * other's begin: SetLogArea with step 4 or 9, SetWritePtr, then the matching pointer read.
 */
#include "machine-link/machine-log/hosyu_log.h"

#include "platform/profile/profile.h"
#include "platform/text/text.h"

namespace {

struct Area {
  int32_t step;
  int32_t start;
  int32_t end;
};

// Addresses inclusive. Steps 4 and 9 are the error rings, header included.
constexpr Area kAreas[] = {
    {1, 0x9B00, 0x9B53}, {2, 0x9B54, 0x9B67}, {3, 0x9BBA, 0x9C23}, {4, 0x6ED0, 0x730A},
    {6, 0x4900, 0x493B}, {7, 0x493C, 0x494F}, {8, 0x49A0, 0x49EF}, {9, 0x1DB8, 0x2287},
};

constexpr const char* kSection = "LOGPTR";

}  // namespace

int32_t CHOSYULOG::SetLogArea(int32_t step) {
  for (const Area& area : kAreas) {
    if (area.step != step) continue;
    start_ = area.start;
    end_ = area.end;
    // Both ends count: step 2 runs from 0x9B54 to 0x9B67, 20 bytes.
    length_ = end_ - start_ + 1;
    // An error ring's length leaves its three header bytes out.
    if (step == 4 || step == 9) length_ = end_ - start_ - 2;
  }
  return start_;
}

void CHOSYULOG::SetWritePtr(const uint8_t* block) {
  write_ptr_ = block[1] + 256 * block[2];
  if (write_ptr_ >= length_) write_ptr_ = 0;
}

int32_t CHOSYULOG::ReadBillErrPtr(const std::string& ini_path) {
  return ReadErrPtr("VEKERR", kBillRingData, ini_path);
}

int32_t CHOSYULOG::ReadCoinErrPtr(const std::string& ini_path) {
  return ReadErrPtr("QNERR", kCoinRingData, ini_path);
}

int32_t CHOSYULOG::ReadErrPtr(const char* key, int32_t data_address, const std::string& ini_path) {
  const auto text = platform::ReadProfileString(ini_path, kSection, key);
  read_ptr_ = text ? platform::AtoL32(*text) : -1;
  // The limit is that of the step set last, whichever key is read.
  if (read_ptr_ < 0 || read_ptr_ >= length_) {
    read_ptr_ = write_ptr_;
    WriteLogPtr(read_ptr_, key, ini_path);
  }
  return read_ptr_ + data_address;
}

bool CHOSYULOG::WriteLogPtr(int32_t value, const char* key, const std::string& ini_path) {
  return platform::WriteProfileString(ini_path, kSection, key, platform::Format("%0d", value),
                                      platform::FileUse::kLog);
}

std::string CHOSYULOG::MakeHexString(const uint8_t* bytes, int32_t count) {
  // A negative count cast to size_t would become huge, so it gives an empty string instead.
  return platform::HexUpper(bytes, count > 0 ? static_cast<size_t>(count) : 0);
}
