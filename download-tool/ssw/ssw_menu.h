#pragma once
// The rules of the SSW menu without its windows: the two units' switch images, coin-only mode,
// the page texts made from the images, the couplings between bill and coin pages when a page
// closes with OK, and the Set that writes every page back to the units one switch at a time,
// stopping at the first failure and reading the units again after it.
//
// A read that follows a failed Set may fail too (a line fault often outlasts one write). Then
// the pages keep their texts rather than show texts made from zeroed images, and the next Set
// writes nothing until the units have been read again, so that zeros never reach a unit.
//
// Messages go to the sink given at construction, in CP932. Dialog thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "download-tool/ssw/page_spec.h"
#include "download-tool/ssw/ssw_images.h"
#include "download-tool/ssw/ssw_texts.h"
#include "download-tool/ssw/ssw_units.h"

namespace vosik::ssw {

// The error word of a transfer port that does not open for a Set: unit 1, step 0x0D, cause 0x21.
inline constexpr uint32_t kSetPortErrorWord = (1u << 16) | (0x0Du << 8) | 0x21u;

class SswMenu {
 public:
  using MessageSink = std::function<void(const std::string& text)>;
  SswMenu(SswUnits& units, SswTexts& texts, MessageSink message);

  // Reads both units and shows their settings on the pages (only the coin pages in coin-only
  // mode). False, after the message "SSW読み込み失敗", when either read fails.
  bool Start();

  const SswImages& Images() const { return images_; }
  bool CoinOnly() const { return images_.coin_only; }
  // True after a failed Set whose read of the units failed too, until a read succeeds.
  bool NeedsReading() const { return needs_reading_; }

  // A page opening: every new text takes its current text.
  void OpenPage(PageId page);
  // A page closing with OK, once its new texts hold what the controls show: every current text
  // takes its new text, a number through its clamp (AcceptNumberText), with a message when the
  // clamp changed it.
  void AcceptPage(PageId page);
  // After a page closed with OK: the pages of the other unit that show one of its settings
  // follow it. A page closed with Cancel couples nothing.
  void Couple(PageId page);

  // The Set button: both units, or the coin unit alone in coin-only mode.
  void Set();
  void SetCoinOnly();
  // Opens the port and writes every bill page, then every coin page; the message says how it
  // ended. False when the port did not open or a write failed.
  bool ApplyBoth();
  bool ApplyBill();
  bool ApplyCoin();

  // The display routines of every page (in coin-only mode, of the coin pages).
  void ShowAll();
  void ShowCoin();
  void ShowPage(PageId page);

 private:
  bool OpenPort();
  bool ApplyPages(int first, int last);
  bool ApplyOne(PageId page);
  bool ReadUnit(Unit unit);
  void ReadAgain(bool bill_too);
  bool ReadBeforeSet();

  SswUnits& units_;
  SswTexts& texts_;
  MessageSink message_;
  SswImages images_;
  bool needs_reading_ = false;
};

}  // namespace vosik::ssw
