#include "download-tool/ssw/ssw_menu.h"

#include "download-tool/ssw/page_engine.h"
#include "platform/text/text.h"

namespace vosik::ssw {

namespace {

using platform::Sjis;

// What the user is told when a number was changed on OK: the amount in yen, or the count with
// the row it belongs to.
std::string ClampMessage(const RowSpec& row, int value) {
  if (row.kind == RowKind::kAmount) {
    return platform::Format(Sjis(u8"残置金額を%d円で設定しなおします").c_str(), value * row.yen_scale);
  }
  const std::string name = row.group.empty() ? row.label : row.group + Sjis(u8"　") + row.label;
  return platform::Format(Sjis(u8"「%s」を%dで設定しなおします").c_str(), name.c_str(), value);
}

}  // namespace

SswMenu::SswMenu(SswUnits& units, SswTexts& texts, MessageSink message)
    : units_(units), texts_(texts), message_(std::move(message)) {}

bool SswMenu::ReadUnit(Unit unit) {
  SswImage& image = images_.Of(unit);
  image.fill(0);
  return units_.ReadUnitSsw(unit == Unit::kBill ? kBillReadUnit : kCoinReadUnit, image.data(), image.size());
}

bool SswMenu::Start() {
  const bool bill = ReadUnit(Unit::kBill);
  const bool coin = ReadUnit(Unit::kCoin);
  images_.coin_only = images_.Bit(Unit::kCoin, 149, 0);
  if (!bill || !coin) {
    message_(Sjis(u8"SSW読み込み失敗"));
    return false;
  }
  needs_reading_ = false;
  if (images_.coin_only) {
    ShowCoin();
  } else {
    ShowAll();
  }
  return true;
}

void SswMenu::ShowPage(PageId page) { texts_.SetCurrentTexts(page, RenderPage(Page(page), images_)); }

void SswMenu::ShowAll() {
  for (int page = 0; page < kPageCount; ++page) ShowPage(PageId(page));
}

void SswMenu::ShowCoin() {
  for (int page = kBillPageCount; page < kPageCount; ++page) ShowPage(PageId(page));
}

void SswMenu::OpenPage(PageId page) {
  for (int row = 0; row < int(Page(page).rows.size()); ++row) texts_.New(page, row) = texts_.Current(page, row);
}

// A number that the page cannot write as typed is changed here, before anything is written,
// and the user is told the value that will be written.
void SswMenu::AcceptPage(PageId page) {
  const PageSpec& spec = Page(page);
  for (int row = 0; row < int(spec.rows.size()); ++row) {
    const RowSpec& r = spec.rows[size_t(row)];
    std::string& text = texts_.New(page, row);
    if (r.kind != RowKind::kChoice && AcceptNumberText(r, &text)) message_(ClampMessage(r, std::stoi(text)));
    texts_.Current(page, row) = text;
  }
}

// The settings that both units hold follow the page that was accepted last.
void SswMenu::Couple(PageId page) {
  auto set = [&](PageId to, int to_row, PageId from, int from_row) {
    texts_.Current(to, to_row) = texts_.New(from, from_row);
  };
  switch (page) {
    case PageId::kBillReset: set(PageId::kCoinReset, 0, page, 0); break;
    case PageId::kCoinReset: set(PageId::kBillReset, 0, page, 0); break;
    case PageId::kBillHojyu: set(PageId::kCoinHojyu, 0, page, 3); break;
    case PageId::kCoinHojyu: set(PageId::kBillHojyu, 3, page, 0); break;
    case PageId::kBillSyukkin: set(PageId::kCoinSyukkin, 0, page, 0); break;
    case PageId::kCoinSyukkin: set(PageId::kBillSyukkin, 0, page, 0); break;
    case PageId::kBillKaisyu: {
      set(PageId::kCoinKaisyuAll, 1, page, 0);
      set(PageId::kCoinKaisyuAll, 4, page, 3);
      const bool off = texts_.New(page, 14) == Sjis(u8"個別回収無効");
      texts_.Current(PageId::kCoinKaisyuKobetsu, 0) = off ? Sjis(u8"無効") : Sjis(u8"有効");
      break;
    }
    case PageId::kCoinKaisyuAll:
      set(PageId::kBillKaisyu, 0, page, 1);
      set(PageId::kBillKaisyu, 3, page, 4);
      break;
    case PageId::kCoinKaisyuKobetsu: {
      std::string& destination = texts_.Current(PageId::kBillKaisyu, 14);
      if (texts_.New(page, 0) != Sjis(u8"有効")) {
        destination = Sjis(u8"個別回収無効");
      } else {
        destination = images_.Bit(Unit::kBill, 30, 3) ? Sjis(u8"払出部") : Sjis(u8"カセット");
      }
      break;
    }
    default:
      break;
  }
}

bool SswMenu::OpenPort() {
  units_.SetErrorCode(0);
  units_.CloseTransferPort();
  if (units_.OpenTransferPort()) return true;
  units_.SetErrorCode(kSetPortErrorWord);
  message_(Sjis(u8"SSWの設定変更に失敗しました。"));
  return false;
}

bool SswMenu::ApplyOne(PageId page) {
  const PageSpec& spec = Page(page);
  for (const SswItem& item : ApplyPage(spec, texts_.CurrentTexts(page), &images_)) {
    if (item.send && !units_.SendSswWrite(item.target, item.number, item.value)) {
      message_(spec.failure_message);
      return false;
    }
  }
  return true;
}

bool SswMenu::ApplyPages(int first, int last) {
  for (int page = first; page < last; ++page) {
    if (!ApplyOne(PageId(page))) return false;
  }
  return true;
}

bool SswMenu::ApplyBill() { return ApplyPages(0, kBillPageCount); }
bool SswMenu::ApplyCoin() { return ApplyPages(kBillPageCount, kPageCount); }

bool SswMenu::ApplyBoth() {
  if (!OpenPort()) return false;
  const bool done = ApplyBill() && ApplyCoin();
  units_.CloseTransferPort();
  if (done) message_(Sjis(u8"SSWの設定変更が完了しました。"));
  return done;
}

// After a failed write the pages show what the units hold, so that what the user sees is what
// the next Set writes; when the units cannot be read, nothing is shown from zeroed images.
void SswMenu::ReadAgain(bool bill_too) {
  bool read = ReadUnit(Unit::kCoin);
  if (bill_too) read = ReadUnit(Unit::kBill) && read;
  needs_reading_ = !read;
  if (!read) {
    message_(Sjis(u8"SSW読み込み失敗"));
    return;
  }
  if (bill_too) {
    ShowAll();
  } else {
    ShowCoin();
  }
}

// A Set after a failed reading first reads the units; when that works the pages show what the
// units hold and the user sets again from there.
bool SswMenu::ReadBeforeSet() {
  if (!needs_reading_) return true;
  ReadAgain(!images_.coin_only);
  if (!needs_reading_) message_(Sjis(u8"SSWを読み込み直しました。設定値を確認してから、もう一度設定してください。"));
  return false;
}

void SswMenu::Set() {
  if (images_.coin_only) {
    SetCoinOnly();
    return;
  }
  if (!ReadBeforeSet()) return;
  if (!ApplyBoth()) ReadAgain(true);
}

void SswMenu::SetCoinOnly() {
  if (!ReadBeforeSet()) return;
  if (!OpenPort()) return;
  const bool done = ApplyCoin();
  units_.CloseTransferPort();
  if (done) {
    message_(Sjis(u8"SSWの設定変更が完了しました。"));
  } else {
    ReadAgain(false);
  }
}

}  // namespace vosik::ssw
