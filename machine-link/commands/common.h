#pragma once
// The base of every machine command: the request it will send, the reply it got, the time-out
// for the reply byte, the settings copy it was built under and the result of the exchange.
// Command objects live on the stack of the thread that runs them, for one call.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine-link/records/results.h"
#include "machine-link/settings/shared_settings.h"
#include "machine-link/settings/ssw_info.h"

inline constexpr size_t kRequestBufferSize = 256;
// Room for the longest reply text (256 characters) and its terminating zero.
inline constexpr size_t kReplyBufferSize = 257;

class CCommon {
 public:
  CCommon() = default;
  virtual ~CCommon() = default;

  // Interprets the stored reply after a successful data exchange; the base has nothing to do.
  virtual bool AnalyseReply() { return true; }
  // The stored reply data as text: the lower-case hex digit of each data character's low nibble.
  virtual std::string GetReplyText() const;

  // Sets the result for a reply kind the command does not accept.
  void SetErrorFromKind(int32_t kind);
  void SetErrorFromReply() { SetErrorFromKind(reply_kind); }
  // The result as an outcome: a result of 200 or more is an extended code under 114.
  Outcome GetOutcome() const { return Outcome::FromCode(result); }
  // Keeps `outcome` as the result.
  void SetOutcome(const Outcome& outcome) { result = outcome.Code(); }
  // The result as the pair (ResultCode, ResultCodeExtended).
  void GetResult(int32_t* result_code, int32_t* result_code_extended) const;
  // Takes the command's copy of the service object's machine settings.
  void SetSSWInfo(const CSSWInfo& info) { settings.Copy(info); }
  // The same from the service object's shared record: a whole copy taken under its lock.
  void SetSSWInfo(const SharedSettings& shared) { settings.Copy(shared.Snapshot()); }
  // Carries a finished command over; the reply mask stays this object's own.
  void CopyFrom(const CCommon& other);

  uint8_t Letter() const { return request[1]; }
  // The dispense by amount goes out as a bare three-digit frame on the coin-only models whose
  // bank-0 switch 50 selects it.
  bool UsesShortDispenseFrame() const;
  // What the command sends between STX and ETX: DC1, the letter, the data length as two nibble
  // characters and the data; or the short dispense frame's digits alone. The request buffer is
  // left as prepared (the history log reads the digits from it).
  std::vector<uint8_t> RequestText() const;

  int32_t reply_kind = 0;
  uint32_t data_length = 0;
  uint32_t time_out = 0;
  int32_t result = 0;
  CSSWInfo settings;
  uint8_t expected_length = 255;
  uint8_t mask = '0';
  uint8_t request[kRequestBufferSize] = {};
  uint8_t reply[kReplyBufferSize] = {};
};
