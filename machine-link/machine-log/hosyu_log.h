#pragma once
// CHOSYULOG: the maintenance areas of the bill and coin units in machine memory (three history
// areas each, read whole) and the two error-log rings, with the rings' read pointers kept in
// the [LOGPTR] section of the collector's "logdat.ini". Used by the machine-log collector on its
// one thread; no lock.

#include <cstdint>
#include <string>

class CHOSYULOG {
 public:
  // Ring data of an error ring starts three bytes after its header.
  static constexpr int32_t kRingHeaderBytes = 3;
  static constexpr int32_t kBillRingData = 0x6ED3;
  static constexpr int32_t kCoinRingData = 0x1DBB;

  // Steps 1 to 4 and 6 to 9 take their area from the table (4 and 9: the error ring with its
  // header); any other step keeps the current one. Returns the area's start.
  int32_t SetLogArea(int32_t step);

  // The error ring's write pointer from a block read at the ring's header: bytes 1 and 2, least
  // significant first; 0 when that does not lie in the ring, as for the event rings, so that a
  // corrupt header never sends a read outside the ring.
  void SetWritePtr(const uint8_t* block);

  // The read pointer of the bill or coin error ring from [LOGPTR] VEKERR or QNERR. A missing
  // key, or a value outside the ring, is replaced by the current write pointer, which is
  // written back and used. Returns the memory address of the next byte to read.
  int32_t ReadBillErrPtr(const std::string& ini_path);
  int32_t ReadCoinErrPtr(const std::string& ini_path);
  // Writes value under key in [LOGPTR] as a decimal number; false when it cannot be written.
  static bool WriteLogPtr(int32_t value, const char* key, const std::string& ini_path);

  // "%02X" per byte, no separators.
  static std::string MakeHexString(const uint8_t* bytes, int32_t count);

  // A history area's length, or an error ring's (its data without the header).
  int32_t Length() const { return length_; }
  int32_t Start() const { return start_; }
  int32_t End() const { return end_; }
  int32_t WritePtr() const { return write_ptr_; }
  int32_t ReadPtr() const { return read_ptr_; }

 private:
  int32_t ReadErrPtr(const char* key, int32_t data_address, const std::string& ini_path);

  int32_t length_ = 0;
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t write_ptr_ = 0;
  int32_t read_ptr_ = 0;
};
