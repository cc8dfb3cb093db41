#pragma once
// The results a call can end with: the ResultCode, and beside OPOS_E_EXTENDED the
// ResultCodeExtended that says what the machine reported; their names as the logs write them;
// and the outcome that a command or an executor hands back, the two codes in one value.
// Constant data and values: any thread.

#include <cstdint>

enum class OposResult : int32_t {
  kSuccess = 0,
  kClosed = 101,
  kClaimed,
  kNotClaimed,
  kNoService,
  kDisabled,
  kIllegal,
  kNoHardware,
  kOffline,
  kNoExist,
  kExists,
  kFailure,
  kTimeout,
  kBusy,
  kExtended,  // 114: the extended code tells
};

enum class OposExtended : int32_t {
  kNone = 0,
  kOverDispense = 201,
  kTotalOver,
  kChangeError,
  kOver,
  kIfError,  // 205: the line failed
  kSetError,
  kError,
  kCharging,
  kNearEmpty,
  kEmpty,  // 210
  kNearFull,
  kFull,
  kOverflow,
  kReject,
  kBusy,  // 215
  kAsyncBusy,
  kCassetteWait,
  kCollectWait,
  kCountError,
  kAmountError,  // 220
  kImpossible,
  kCannotPay,
  kNotStore,
  kNeutral,
  kDeposit,  // 225
  kPauseDeposit,
  kUnmatch,
  kDepositElseBill,
  kDepositElseCoin,
  kDepositMoveBill,  // 230
  kDepositMoveCoin,
  kDepositErrBill,
  kDepositErrCoin,
  kDepositRjBill,
  kDepositRjCoin,  // 235
  kDepositCasBill,
  kDepositOvfCoin,
  kDepositSetBill,
  kDepositSetCoin,
  kDepositResetBill,  // 240
  kDepositResetCoin,
};
static_assert(static_cast<int32_t>(OposExtended::kDepositResetCoin) == 241);

// The name of a ResultCode ("OPOS_SUCCESS" ... "OPOS_E_EXTENDED"); "" for an unknown code.
const char* ResultCodeName(int32_t code);
// The name of a ResultCodeExtended ("0" for 0, "OPOS_ECHAN_..." for 201 to 241); "" otherwise.
const char* ExtendedResultName(int32_t code);

// What a command or an executor ends with: success, a ResultCode, or OPOS_E_EXTENDED with its
// extended code. True when it succeeded.
class Outcome {
 public:
  constexpr Outcome() = default;
  constexpr Outcome(OposResult result) : result_(result) {}  // NOLINT: a code is an outcome
  constexpr Outcome(OposExtended extended)                  // NOLINT: so is an extended code
      : result_(OposResult::kExtended), extended_(extended) {}
  // A command's single code: 200 and above is an extended code under OPOS_E_EXTENDED.
  static constexpr Outcome FromCode(int32_t code) {
    return code >= 200 ? Outcome(static_cast<OposExtended>(code))
                       : Outcome(static_cast<OposResult>(code));
  }
  // The two codes as a record holds them.
  static constexpr Outcome FromCodes(int32_t result_code, int32_t extended_code) {
    Outcome outcome(static_cast<OposResult>(result_code));
    outcome.extended_ = static_cast<OposExtended>(extended_code);
    return outcome;
  }

  // OPOS_E_ILLEGAL that still names the machine's refusal in the extended code.
  static constexpr Outcome IllegalKeeping(OposExtended extended) {
    Outcome outcome(OposResult::kIllegal);
    outcome.extended_ = extended;
    return outcome;
  }

  constexpr bool Ok() const { return result_ == OposResult::kSuccess; }
  constexpr explicit operator bool() const { return Ok(); }
  constexpr OposResult GetResult() const { return result_; }
  constexpr OposExtended GetExtended() const { return extended_; }
  constexpr int32_t ResultCode() const { return static_cast<int32_t>(result_); }
  constexpr int32_t ExtendedCode() const { return static_cast<int32_t>(extended_); }
  // The single code a command keeps (the inverse of FromCode): the extended code where there
  // is one, else the ResultCode.
  constexpr int32_t Code() const {
    return result_ == OposResult::kExtended ? ExtendedCode() : ResultCode();
  }
  constexpr bool operator==(const Outcome&) const = default;

 private:
  OposResult result_ = OposResult::kSuccess;
  OposExtended extended_ = OposExtended::kNone;
};
