#pragma once
// The event-log rings of the bill unit (CVEKT4MACHINELOG) and the coin unit (CQN60MACHINELOG)
// in machine memory: a three-byte header (byte 0 unused, bytes 1 and 2 the write pointer, least
// significant first) followed by the ring data. Records are a type byte and a number of data
// bytes fixed by the type; they follow each other without gaps and may run over the ring's end
// into its start. The read pointer lives in [LOGPTR] of the collector's "logdat.ini" (key VEK or
// QN, decimal). Used by the machine-log collector on its one thread; no lock.

#include <cstdint>
#include <string>

class CEventLogRing {
 public:
  virtual ~CEventLogRing() = default;
  // Sets header address, end address and size from the ring's table row; returns the header
  // address.
  int32_t SetLogArea();
  // The write pointer from a block read at the header; 0 when it is not below the ring size.
  void SetWritePtr(const uint8_t* block);
  // The read pointer from [LOGPTR]; a missing key, or a value that is negative or not below the
  // ring size, is replaced by the current write pointer, which is written back and used.
  // Returns the memory address of the next byte to read: header address + 3 + read pointer.
  int32_t ReadLogPtr(const std::string& ini_path);
  // Writes value under the ring's key; false when it cannot be written.
  bool WriteLogPtr(int32_t value, const std::string& ini_path) const;
  // Data bytes that follow a record of this type (0 for a type the table does not hold).
  virtual int32_t GetRecordLength(uint8_t type) const = 0;
  // The type byte and its GetRecordLength data bytes, "%02X" each. `data` holds them all.
  std::string MakeLogLine(uint8_t type, const uint8_t* data) const;

  int32_t WritePtr() const { return write_ptr_; }
  int32_t ReadPtr() const { return read_ptr_; }
  void SetReadPtr(int32_t value) { read_ptr_ = value; }
  int32_t Size() const { return size_; }
  int32_t HeaderAddress() const { return header_address_; }
  int32_t EndAddress() const { return end_address_; }
  const char* Key() const { return key_; }

 protected:
  CEventLogRing(int32_t header_address, int32_t end_address, const char* key)
      : table_header_(header_address), table_end_(end_address), key_(key) {}

 private:
  int32_t write_ptr_ = 0;
  int32_t read_ptr_ = 0;
  int32_t size_ = 0;
  int32_t header_address_ = 0;
  int32_t end_address_ = 0;
  int32_t table_header_;
  int32_t table_end_;
  const char* key_;
};

// The bill unit's ring: header at 0x730B, data to 0x934B (8254 bytes), key VEK.
class CVEKT4MACHINELOG final : public CEventLogRing {
 public:
  CVEKT4MACHINELOG() : CEventLogRing(0x730B, 0x934B, "VEK") {}
  int32_t GetRecordLength(uint8_t type) const override;
};

// The coin unit's ring: header at 0x2288, data to 0x4505 (8827 bytes), key QN.
class CQN60MACHINELOG final : public CEventLogRing {
 public:
  CQN60MACHINELOG() : CEventLogRing(0x2288, 0x4505, "QN") {}
  int32_t GetRecordLength(uint8_t type) const override;
};
