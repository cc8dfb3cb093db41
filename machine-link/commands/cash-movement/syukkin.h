#pragma once
// CSyukkin: pays cash out of the change exit, either an amount ('1', or 'U' for the dispense of
// change outside a transaction) or a count per denomination ('5', or 'V' for the dispense of
// cash outside a transaction). The machine chooses the coins and notes of an amount itself;
// the command only makes sure the inventory can pay it.
//
// Widths, from the machine profile and the command's settings copy:
//   amount: 3 digits on models 1 and 6 (sent as 5 digits when bank-0 switch 50 bits 5-4 are
//           10, in the short frame when they are 01); 6 digits on the other models with the
//           six-digit amount flag, else 5;
//   counts: 3 digits each on models 1 and 6 or with the three-digit counts flag, else 2.
// Prepared and run on the thread that holds the line lock.

#include <cstdint>
#include <string_view>

#include "machine-link/cash/cash_counts.h"
#include "machine-link/commands/common.h"

class CSyukkin final : public CCommon {
 public:
  // Letter '1' ('U' for method id 59), the amount's data length, 500 ms (1500 on models 5, 6).
  void InitAmount(int32_t method_id);
  // Letter '5' ('V' for method id 60), ten count fields, 500 ms (1500 on models 5 and 6).
  void InitCounts(int32_t method_id);

  // The amount as zero-padded digits. Refusals, with nothing to send: 106 for a negative amount
  // or one the exit list's denominations cannot make up, 204 for one wider than its field, 201
  // when the inventory cannot pay it.
  bool PrepareAmount(int32_t amount, std::string_view exit_list, const CCashCounts& inventory,
                     int32_t method_id);
  // The counts of a cash-count text. Refusals: 106 for a text the lists refuse or a negative
  // count; 204 for a count wider than its field or, on models 0 to 4 with the bank-0 switch 15
  // flag clear, coins of more than 500 volume units (15 per 500-yen coin, 10 per other coin);
  // 201 for a count above the inventory's. Counts of a side out of use are not checked against
  // the inventory. On models 1 and 6 a bill part of the text is ignored.
  bool PrepareCounts(std::string_view text, std::string_view exit_list,
                     std::string_view currency_list, const CCashCounts& inventory,
                     int32_t method_id);

  // ENQ status: ACK, DC4, ETB; a missing status byte fails.
  bool CheckStatus(int32_t kind);
  // Reply: ACK, DC4, ETB; no reply when the machine is set not to answer (SilentReplyAccepted).
  bool CheckReply();

  // The counts of the last PrepareCounts (all zero after PrepareAmount).
  const CCashCounts& Counts() const { return counts_; }

 private:
  int AmountWidth() const;
  int CountWidth() const;
  Outcome CheckCoinVolume() const;

  CCashCounts counts_;
};
