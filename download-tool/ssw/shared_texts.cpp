/*
 * Turns switch bits of the two units into the CP932 words a settings page displays. SharedText
 * picks the function for a rule, and the functions take coin-only mode into account through small
 * bit helpers. The resulting words also serve as values: BillIndividualDestinationText compares
 * one, and SswMenu::Couple compares the same wording, so a changed word must change in both
 * places.
 */
#include "download-tool/ssw/shared_texts.h"

#include "platform/text/text.h"

namespace vosik::ssw {

namespace {

using platform::Sjis;

constexpr Unit kBill = Unit::kBill;
constexpr Unit kCoin = Unit::kCoin;

// A bill bit that counts only outside coin-only mode.
bool BillBit(const SswImages& images, int number, int bit) {
  // False in coin-only mode, so it drops out of an OR and, negated, out of an AND.
  return !images.coin_only && images.Bit(kBill, number, bit);
}
// Outside coin-only mode both bits must be set; in it the coin bit decides.
bool BothBits(const SswImages& images, int bill_number, int coin_number, int bit) {
  return images.Bit(kCoin, coin_number, bit) && (images.coin_only || images.Bit(kBill, bill_number, bit));
}

const std::string& EnabledOr(bool enabled) { return enabled ? Sjis(u8"有効") : Sjis(u8"無効"); }

}  // namespace

std::string ResetText(const SswImages& images) {
  const bool again = BillBit(images, 6, 0) || images.Bit(kCoin, 13, 0);
  return again ? Sjis(u8"リセット後、放出を再度実行する") : Sjis(u8"リセット後、放出を再度実行しない");
}

// The disabling bits are tested first and win: coin switch 14 at 0x21 has bits 5 and 0 set and
// gives 無効.
std::string ReplenishKeyText(const SswImages& images) {
  if (BillBit(images, 30, 1) || images.Bit(kCoin, 14, 5)) return Sjis(u8"無効");
  if (BillBit(images, 7, 3) || images.Bit(kCoin, 14, 0)) return Sjis(u8"在高表示中のみ有効");
  return Sjis(u8"待機中、在高表示中有効");
}

// Bit 0 enables the key and bit 1 narrows it. Outside coin-only mode, coin 15 = 3 with bill 8 = 1
// gives the wider text, since bit 1 is not set in both.
std::string PayoutKeyText(const SswImages& images) {
  if (!BothBits(images, 8, 15, 0)) return Sjis(u8"無効");
  if (BothBits(images, 8, 15, 1)) return Sjis(u8"有効：モード錠「管理」のみ");
  return Sjis(u8"有効：モード錠「運用」「管理」");
}

std::string FullCollectKeyText(const SswImages& images) {
  return EnabledOr(images.Bit(kCoin, 29, 0) && (images.coin_only || images.Bit(kBill, 11, 0)));
}

// Inverted: a set bit disables, so a zero byte reads as 有効.
std::string RemainCollectKeyText(const SswImages& images) { return EnabledOr(!images.Bit(kCoin, 29, 7)); }

// The units use different bit numbers here (coin 4, bill 7), so BothBits, which takes one, does
// not fit.
std::string ErrorRemainText(const SswImages& images) {
  return EnabledOr(images.Bit(kCoin, 29, 4) && (images.coin_only || images.Bit(kBill, 11, 7)));
}

std::string IndividualCollectText(const SswImages& images) {
  return EnabledOr(images.Bit(kCoin, 22, 0) && !BillBit(images, 30, 4));
}

std::string ExchangeKeyText(const SswImages& images) {
  return EnabledOr(images.Bit(kCoin, 44, 0) && !BillBit(images, 18, 0));
}

std::string BillIndividualDestinationText(const SswImages& images) {
  if (IndividualCollectText(images) != Sjis(u8"有効")) return Sjis(u8"個別回収無効");
  return images.Bit(kBill, 30, 3) ? Sjis(u8"払出部") : Sjis(u8"カセット");
}

std::string SharedText(SharedRule rule, const SswImages& images) {
  switch (rule) {
    case SharedRule::kReset: return ResetText(images);
    case SharedRule::kReplenishKey: return ReplenishKeyText(images);
    case SharedRule::kPayoutKey: return PayoutKeyText(images);
    case SharedRule::kFullCollectKey: return FullCollectKeyText(images);
    case SharedRule::kRemainCollectKey: return RemainCollectKeyText(images);
    case SharedRule::kErrorRemain: return ErrorRemainText(images);
    case SharedRule::kIndividualCollect: return IndividualCollectText(images);
    case SharedRule::kExchangeKey: return ExchangeKeyText(images);
    case SharedRule::kBillIndividualDestination: return BillIndividualDestinationText(images);
    case SharedRule::kNone: break;
  }
  // Reached by kNone and by a rule without a case: the text is empty.
  return {};
}

}  // namespace vosik::ssw
