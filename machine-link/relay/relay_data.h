#pragma once
// CRelayData: the one record of the library into which every inventory and status reply of the
// machine is decoded. On a machine whose bill unit reports through the coin unit the service
// object runs in RelayMode: the inventory read and the status read of sub-code 0x80 are replaced
// by the relay request 'R', whose packed reply carries only the parts that are present, and the
// record renders itself back into the fixed-layout texts so that callers see one text in both
// modes.
//
// Replies are passed as the command's reply text: the two length characters followed by the data
// characters. Every decoder checks the reply against its real length. A reply that is shorter
// than its layout, or a relay reply whose sub-records run past its end, decodes nothing: the
// decoder returns false and the record keeps every value it had. Fields that a reply does not
// carry keep their values.
//
// Threads: any thread may call any member. One lock guards the decoded fields; a decoder holds it
// for the whole reply, so readers never see half a reply. Read through Snapshot(), which copies
// the record under the lock. RelayMode is switched by the thread that holds the line lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "machine-link/relay/relay_fields.h"

// What the relay request puts into a command: its letter, data characters, reply time-out,
// expected reply length (255: any) and reply mask.
struct RelayRequest {
  char letter = 'R';
  std::string data;
  uint32_t timeout_ms = 1500;
  uint8_t expected_length = 255;
  uint8_t mask = 0x40;
};

class CRelayData {
 public:
  // The library's one record, created on first use.
  static CRelayData& Instance();

  // RelayMode off, request byte 1, every field 0. Tests make their own.
  CRelayData() = default;
  CRelayData(const CRelayData&) = delete;
  CRelayData& operator=(const CRelayData&) = delete;

  bool RelayMode() const { return relay_mode_.load(); }
  void SetRelayMode(bool on) { relay_mode_.store(on); }

  // The relay request: 'R' with the request byte as two nibble characters.
  RelayRequest BuildRequest() const;
  // Sets the request byte; the value 1 (ask for everything) also clears the record.
  void SetRequest(uint8_t request);
  uint8_t RequestByte() const;
  // Status code and every decoded field to 0; RelayMode and the request byte stay.
  void Clear();

  // The status reply of sub-code 1 (64 data characters).
  bool DecodeStatus(std::string_view reply);
  // The status reply of sub-code 0x80 (64 data characters); in RelayMode the relay reply.
  bool DecodeStatusEx(std::string_view reply);
  // The inventory reply in the layout of the global InventoryLayout; in RelayMode the relay
  // reply. A layout other than 1 to 5 carries nothing known: true, nothing stored.
  bool DecodeInventory(std::string_view reply);
  bool DecodeInventory(std::string_view reply, int32_t layout);
  // The packed relay reply. A reply that decodes sets the request byte to 0, so that the next
  // request asks only for what changed. A reply that does not (too short for its selectors)
  // sets it back to 1 instead, so that the next reply carries everything again.
  bool DecodePacked(std::string_view reply);

  // A consistent copy of the record with its readers.
  RelaySnapshot Snapshot() const;
  // The record as the status text of sub-code 0x80.
  std::string FormatStatus() const { return Snapshot().FormatStatus(); }
  // The record as the inventory text of the global InventoryLayout (or of `layout`).
  std::string FormatInventory(bool add_extra) const;
  std::string FormatInventory(int32_t layout, bool add_extra) const {
    return Snapshot().FormatInventory(layout, add_extra);
  }

 private:
  // Runs `decode` on a scratch copy under the lock and keeps the copy only when it succeeds.
  template <typename Decode>
  bool DecodeAll(Decode decode);

  mutable std::mutex mu_;
  RelayFields fields_{};
  uint8_t request_byte_ = 1;
  std::atomic<bool> relay_mode_{false};
};

// The library record's bill state of the first set bit among 0x100 ... 0x2000 (bill states 1 to
// 6), or 6 when none is set. Any thread.
int GetStatusValueOfBit(uint32_t bits);
// True when one of the library record's selected states equals `value` (bits as
// RelaySnapshot::CheckStatusValueOfBits). Any thread.
bool CheckStatusValueOfBits(uint32_t bits, int value);
