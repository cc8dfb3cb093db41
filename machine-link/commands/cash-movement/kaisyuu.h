#pragma once
// CKaisyuu: moves cash into the collection ('8'). It serves three callers: a dispense of change
// or of cash counts to the collect exit (the counts computed or parsed here), and a collection
// by the mode word of a DirectIO call.
//
// Data: the bill code, the coin code (one nibble character each) and ten 3-digit counts in
// the order 2000, 10000, 5000, 1000, 500, 100, 50, 10, 5, 1 yen; 32 characters. A dispense uses
// bill code '6' when it moves any note and coin code '9' when it moves any coin, else '0'.
// Prepared and run on the thread that holds the line lock.

#include <cstdint>
#include <string_view>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/common.h"

class CKaisyuu final : public CCommon {
 public:
  // Letter '8', 32 data characters, 500 ms (1500 on models 5 and 6).
  void Init();

  // The change distribution of the amount over the exit list and the inventory. Refusals,
  // with nothing to send: 106 for a negative amount or one the list cannot make up, 201 when
  // the inventory cannot pay it, 204 for a count above 999. For DispenseChange (method id 28)
  // an amount that moves nothing ends with result 0 and false: there is nothing to send.
  bool PrepareDispenseChange(int32_t amount, const CCashCounts& inventory,
                             std::string_view exit_list, int32_t method_id);
  // The counts of a cash-count text. Refusals: 106 for a text the lists refuse or a negative
  // count, 204 for a count above 999, 201 for a count above the inventory's (sides out of use
  // are not checked). The bill part is parsed on every model but 6. For DispenseCash (method id
  // 27) counts that move nothing end with result 0 and false.
  bool PrepareDispenseCash(std::string_view text, std::string_view exit_list,
                           std::string_view currency_list, const CCashCounts& inventory,
                           int32_t method_id);
  // A collection by mode word: bill code in the low 16 bits (0 to 8, not 6), coin code in the
  // high 16 bits (0 to 8, and 10 on models 2, 5 and 6); the word 0 is refused. Refusals: 106.
  bool PrepareCollect(int32_t mode_word);

  // ENQ status: ACK, ETB; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, ETB; no reply when the machine is set not to answer (SilentReplyAccepted).
  bool CheckReply();

  // The counts of the last dispense preparation.
  const CCashCounts& Counts() const { return counts_; }

 private:
  bool PutDispenseData(int32_t method_id, int32_t nothing_to_send_id);

  CCashCounts counts_;
};
