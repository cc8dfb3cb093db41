// The eighteen SSW pages. Every text is written as the unit's own wording and converted to
// CP932 once, when the tables are first built.
#include <utility>

#include "download-tool/ssw/page_spec.h"
#include "platform/text/text.h"

namespace vosik::ssw {

namespace {

using platform::Sjis;

// Choice texts are compared exactly when a page is applied, so both sides of a comparison have to
// go through this same conversion.
std::string T(const char8_t* utf8) { return Sjis(utf8); }

// The largest count one byte holds, and the largest the hundreds split writes from a typed
// number (one digit of hundreds, two of the rest).
constexpr int kByteMaximum = 255;
// The split reads one hundreds digit and two more, so 999 gives 9 and 99, while a fourth digit
// would be ignored.
constexpr int kHundredsMaximum = 999;

// Serves both as a display test (the bit is set) and as a write (set the bit). `bit` runs from 0
// to 7; bit 3 gives mask 8 and value 8.
BitField SetBit(Unit unit, int ssw, int bit) {
  return {unit, ssw, uint8_t(1u << bit), uint8_t(1u << bit)};
}
// The mask still names the bit while the value is 0, so as a test it holds when the bit is clear,
// and as a write it clears the bit and leaves the others.
BitField ClearBit(Unit unit, int ssw, int bit) { return {unit, ssw, uint8_t(1u << bit), 0}; }

// Mask and value stay 0 because ApplyPage reads just the unit and number of an item. The order
// given here is the order in which the writes are listed.
std::vector<BitField> Items(Unit unit, std::initializer_list<int> numbers) {
  std::vector<BitField> items;
  for (int n : numbers) items.push_back({unit, n, 0, 0});
  return items;
}

// Both ends are included: Range(16, 21) gives six numbers. A `last` below `first` gives an empty
// list.
std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

// `a` is taken by value, so the caller's list stays as it was and can be used again for another
// branch.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Also the base of the Hundreds, Amount and Choice builders, which overwrite the kind and the
// fields that differ. A new field common to all rows can be set here once.
RowSpec Count(const char8_t* label, int current_id, int new_id, int ssw, const char8_t* group = u8"") {
  RowSpec row;
  row.label = T(label);
  row.group = T(group);
  row.current_id = current_id;
  row.new_id = new_id;
  row.kind = RowKind::kCount;
  row.ssw = ssw;
  row.maximum = kByteMaximum;
  return row;
}

// `high` goes in as the count's switch and `low` is added beside it. Both numbers must also stand
// in the page's items, or one half of the count would not be written.
RowSpec Hundreds(const char8_t* label, int current_id, int new_id, int high, int low, HundredsForm form,
                 const char8_t* group = u8"") {
  RowSpec row = Count(label, current_id, new_id, high, group);
  row.kind = RowKind::kHundreds;
  row.ssw_low = low;
  row.form = form;
  row.maximum = kHundredsMaximum;
  return row;
}

// `maximum` is in units of the text, and `yen_scale` turns it into yen: 1700 at a scale of 1000
// stands for 1,700,000 yen.
RowSpec Amount(const char8_t* label, int current_id, int new_id, int high, int low, int maximum, int yen_scale,
               const char8_t* suffix) {
  RowSpec row = Count(label, current_id, new_id, high);
  row.kind = RowKind::kAmount;
  row.ssw_low = low;
  row.maximum = maximum;
  row.yen_scale = yen_scale;
  row.suffix = T(suffix);
  return row;
}

// Switch 0 is a filler, as a choice row reads and writes through its display cases and branches.
// The caller has to add those, or a shared rule for the display.
RowSpec Choice(const char8_t* label, int current_id, int new_id, std::initializer_list<const char8_t*> choices,
               const char8_t* group = u8"") {
  RowSpec row = Count(label, current_id, new_id, 0, group);
  row.kind = RowKind::kChoice;
  for (const char8_t* c : choices) row.choices.push_back(T(c));
  return row;
}

// A choice of two texts on one bit: `on` shows and writes the bit set, any other text clears it.
RowSpec BitChoice(const char8_t* label, int current_id, int new_id, std::initializer_list<const char8_t*> choices,
                  Unit unit, int ssw, int bit, const char8_t* on, const char8_t* off, const char8_t* group = u8"") {
  RowSpec row = Choice(label, current_id, new_id, choices, group);
  row.display = {{SetBit(unit, ssw, bit), T(on)}};
  row.display_otherwise = T(off);
  // `on` must be spelled as in `choices`; a mismatch would send the picked entry to `otherwise`
  // and clear the bit. When a setting's bit means "off", the caller passes the disabling text as
  // `on`.
  row.branches = {{T(on), {SetBit(unit, ssw, bit)}, {}}};
  row.otherwise.sets = {ClearBit(unit, ssw, bit)};
  return row;
}

// `sets` may touch several switches, and bits it leaves out keep their values. `drops` are switch
// numbers of the page's own unit that aren't sent when this text is chosen.
ChoiceBranch Branch(const char8_t* text, std::vector<BitField> sets, std::vector<int> drops = {}) {
  return {T(text), std::move(sets), std::move(drops)};
}
// The text stays empty because ApplyChoice compares the texts in `branches` and falls back to this
// branch without looking at its text.
ChoiceBranch Otherwise(std::vector<BitField> sets, std::vector<int> drops = {}) {
  return {"", std::move(sets), std::move(drops)};
}

// `row` is the position in the page's rows, so inserting or moving a row means adjusting the
// conditions that refer to it.
TextCondition Is(int row, std::initializer_list<const char8_t*> texts) {
  TextCondition condition{row, {}, true};
  for (const char8_t* t : texts) condition.texts.push_back(T(t));
  return condition;
}
// Holds for any text outside the list, an empty or unexpected one included.
TextCondition IsNot(int row, std::initializer_list<const char8_t*> texts) {
  TextCondition condition = Is(row, texts);
  condition.inside = false;
  return condition;
}

// Fills what identifies a page. The caller adds the rows, the items and any enable rules; the
// items are required, since ApplyPage reads the first one without a check.
PageSpec NewPage(PageId id, const char* class_name, int template_id, const char8_t* title, int button,
              const char8_t* menu_label, Unit unit, const char8_t* failure) {
  PageSpec page;
  page.id = id;
  page.class_name = class_name;
  page.template_id = template_id;
  page.title = T(title);
  page.menu_button = button;
  page.menu_label = T(menu_label);
  page.unit = unit;
  page.failure_message = T(failure);
  return page;
}

// Short names for the tables below, where nearly every bit field names its unit.
constexpr Unit kBill = Unit::kBill;
constexpr Unit kCoin = Unit::kCoin;

// These lists live at namespace scope so that the arrays behind them last as long as the program.
// The entries must match the branch texts in the row builders below character for character.
const std::initializer_list<const char8_t*> kResetChoices = {u8"リセット後、放出を再度実行しない",
                                                             u8"リセット後、放出を再度実行する"};
const std::initializer_list<const char8_t*> kReplenishChoices = {u8"無効", u8"在高表示中のみ有効",
                                                                 u8"待機中、在高表示中有効"};
const std::initializer_list<const char8_t*> kPayoutChoices = {u8"無効", u8"有効：モード錠「運用」「管理」",
                                                              u8"有効：モード錠「管理」のみ"};

// Bit 0 set means the release runs again after a reset. The builder serves bill switch 6 and coin
// switch 13, and the shared rule supplies the current text from the images of both units.
RowSpec ResetRow(int current_id, int new_id, Unit unit, int ssw) {
  RowSpec row = Choice(u8"放出エラー時の設定", current_id, new_id, kResetChoices);
  row.shared = SharedRule::kReset;
  row.branches = {Branch(u8"リセット後、放出を再度実行する", {SetBit(unit, ssw, 0)})};
  row.otherwise = Otherwise({ClearBit(unit, ssw, 0)});
  return row;
}

// "無効" sets the disabling bit and keeps the other; "在高表示中のみ有効" the reverse; any other
// text clears both.
RowSpec ReplenishKeyRow(int current_id, int new_id, BitField disabled, BitField shown_only) {
  RowSpec row = Choice(u8"補充キーの設定", current_id, new_id, kReplenishChoices);
  row.shared = SharedRule::kReplenishKey;
  // The caller passes both fields as SetBit, and the copies with value 0 turn them into clears of
  // the same bits. Working on whole fields lets the two bits lie in different switches, as they do
  // on the bill page (30.1 and 7.3).
  BitField clear_disabled = disabled, set_shown = shown_only, clear_shown = shown_only;
  clear_disabled.value = 0;
  clear_shown.value = 0;
  row.branches = {Branch(u8"無効", {disabled}), Branch(u8"在高表示中のみ有効", {clear_disabled, set_shown})};
  row.otherwise = Otherwise({clear_disabled, clear_shown});
  return row;
}

// The two "有効" texts switch the key on (the second also restricts it to 「管理」); any other
// text switches it off, keeps the restriction bit and drops the pattern counts.
RowSpec PayoutKeyRow(int current_id, int new_id, Unit unit, int ssw, std::vector<int> counts) {
  RowSpec row = Choice(u8"払出キーの設定", current_id, new_id, kPayoutChoices);
  row.shared = SharedRule::kPayoutKey;
  // Starting from 0, the first text gives 3 and the second gives 1. Choosing "無効" when the byte is
  // 3 leaves 2, so the restriction is still there when the bits are read again.
  row.branches = {Branch(u8"有効：モード錠「管理」のみ", {SetBit(unit, ssw, 0), SetBit(unit, ssw, 1)}),
                  Branch(u8"有効：モード錠「運用」「管理」", {SetBit(unit, ssw, 0), ClearBit(unit, ssw, 1)})};
  row.otherwise = Otherwise({ClearBit(unit, ssw, 0)}, std::move(counts));
  return row;
}

// Fits settings where a set bit means "有効"; any other text clears it. A key with the opposite
// sense, such as coin 29.7, needs its own branches.
RowSpec SharedBitRow(const char8_t* label, int current_id, int new_id, SharedRule rule, Unit unit, int ssw,
                     int bit) {
  RowSpec row = Choice(label, current_id, new_id, {u8"有効", u8"無効"});
  row.shared = rule;
  row.branches = {Branch(u8"有効", {SetBit(unit, ssw, bit)})};
  row.otherwise = Otherwise({ClearBit(unit, ssw, bit)});
  return row;
}

// ---------------------------------------------------------------------------------------------
// Bill pages

PageSpec BillNearEmpty() {
  PageSpec page = NewPage(PageId::kBillNearEmpty, "CBillNearEmpty", 137, u8"紙幣部　ニアエンプティ枚数設定", 1030,
                       u8"ニアエンプティ設定", kBill, u8"紙幣：ニアエンプティ枚数設定に失敗しました。");
  // The four switches are not consecutive, so each row names its own: 2, 41, 1 and 31. The items
  // repeat them in row order.
  page.rows = {Count(u8"千券", 1063, 1067, 2), Count(u8"二千券", 1064, 1068, 41), Count(u8"五千券", 1065, 1069, 1),
               Count(u8"万券", 1066, 1070, 31)};
  page.items = Items(kBill, {2, 41, 1, 31});
  return page;
}

PageSpec BillNearFull() {
  PageSpec page = NewPage(PageId::kBillNearFull, "CBillNearFull", 138, u8"紙幣部　ニアフル枚数設定", 1031,
                       u8"ニアフル設定", kBill, u8"紙幣：ニアフル枚数設定に失敗しました。");
  // The first row covers switches 47 and 48, so five rows make six items. In padded form the bytes
  // 1 and 5 show as "105", and 0 and 5 as "005".
  page.rows = {Hundreds(u8"千券", 1071, 1075, 47, 48, HundredsForm::kPadded), Count(u8"二千券", 1072, 1076, 42),
               Count(u8"五千券", 1073, 1077, 4), Count(u8"万券", 1074, 1078, 32),
               Count(u8"カセット", 1079, 1080, 3)};
  page.items = Items(kBill, {47, 48, 42, 4, 32, 3});
  return page;
}

PageSpec BillReset() {
  PageSpec page = NewPage(PageId::kBillReset, "CBillReset", 139, u8"紙幣部　リセット処理設定", 1032,
                       u8"リセット処理設定", kBill, u8"紙幣：リセット処理設定に失敗しました。");
  // Control ids are reused between pages: 1080 is a box here and another one on the near-full
  // page. An id therefore has a meaning only together with its page.
  page.rows = {ResetRow(1080, 1081, kBill, 6)};
  page.items = Items(kBill, {6});
  return page;
}

PageSpec BillHojyu() {
  PageSpec page = NewPage(PageId::kBillHojyu, "CBiiHojyu", 140, u8"紙幣部　補充処理設定", 1033, u8"補充処理設定",
                       kBill, u8"紙幣：補充枚数処理設定に失敗しました。");
  const char8_t* reject = u8"リジェクト紙幣の行き先設定";
  // The first two rows have opposite senses: 7.0 set means "払出部", while 7.1 set means "RJ部". Four
  // rows share switch 7, each changing its own bit, and the byte is listed once after all of them
  // have run.
  page.rows = {
      BitChoice(u8"つり銭機モード時", 1088, 1092, {u8"RJ部", u8"払出部"}, kBill, 7, 0, u8"払出部", u8"RJ部", reject),
      BitChoice(u8"預かり金計数機モード時", 1090, 1083, {u8"RJ部", u8"払出部"}, kBill, 7, 1, u8"RJ部", u8"払出部",
                reject),
      BitChoice(u8"万券補充時の警告音設定", 1067, 1084, {u8"無効", u8"有効"}, kBill, 7, 2, u8"有効", u8"無効"),
      ReplenishKeyRow(1068, 1085, SetBit(kBill, 30, 1), SetBit(kBill, 7, 3)),
      BitChoice(u8"出金優先モード", 1070, 1089, {u8"無効", u8"有効"}, kBill, 30, 0, u8"有効", u8"無効"),
      Count(u8"万券フル枚数設定", 1091, 1082, 45)};
  page.items = Items(kBill, {7, 30, 45});
  return page;
}

PageSpec BillSyukkin() {
  PageSpec page = NewPage(PageId::kBillSyukkin, "CBillSyukkin", 142, u8"紙幣部　払出処理設定", 1034,
                       u8"払出処理設定", kBill, u8"紙幣：放出数処理設定に失敗しました。");
  const char8_t* pattern = u8"パターン放出枚数設定";
  // The drop list repeats the switches of the four pattern rows below, with both bytes of the
  // 1000-yen count. A pattern row added later belongs in this list, in the items and in the enable
  // rule.
  page.rows = {PayoutKeyRow(1093, 1094, kBill, 8, {49, 50, 43, 9, 33}),
               Hundreds(u8"千券", 1099, 1103, 49, 50, HundredsForm::kSum, pattern),
               Count(u8"二千券", 1100, 1104, 43, pattern),
               Count(u8"五千券", 1101, 1105, 9, pattern),
               Count(u8"万券", 1102, 1106, 33, pattern),
               BitChoice(u8"放出順序設定", 1097, 1098, {u8"高額券が先", u8"低額券が先"}, kBill, 8, 4, u8"低額券が先",
                         u8"高額券が先")};
  page.items = Items(kBill, {8, 49, 50, 43, 9, 33});
  // Row 0 is the payout key. The pattern boxes are locked under "無効", the same choice that drops
  // their switches; the release order in 8.4 stays editable.
  page.enable_rules = {{{1103, 1104, 1105, 1106}, {IsNot(0, {u8"無効"})}}};
  return page;
}

PageSpec BillKaisyu() {
  PageSpec page = NewPage(PageId::kBillKaisyu, "CBillKaisyu", 144, u8"紙幣部　回収処理設定", 1035, u8"回収処理設定",
                       kBill, u8"紙幣：回収数処理設定に失敗しました。");
  const char8_t* remain = u8"残置枚数設定";
  const char8_t* priority = u8"優先度設定";
  // The remaining-count switches, shared by the drop lists of several branches below. 55 and 56
  // are the two bytes of the 1000-yen row.
  const std::vector<int> counts = {55, 56, 44, 12, 34};

  RowSpec remain_key = Choice(u8"残置回収キーの設定", 1232, 1231, {u8"有効", u8"無効"});
  remain_key.shared = SharedRule::kRemainCollectKey;  // written by the coin collection page
  // The row has no branches and an empty `otherwise`, so applying this page changes nothing for
  // it. The alias points at row 2 of the coin page, which means that row must keep its position
  // there.
  remain_key.alias_page = int(PageId::kCoinKaisyuAll);
  remain_key.alias_row = 2;

  RowSpec function = Choice(u8"回収機能の設定", 1227, 1228, {u8"全回収", u8"枚数残置回収", u8"金額残置回収", u8"売上金回収"});
  // Order matters: bit 1 clear decides first, then bit 2, then bit 6. A byte of 0x46 has all three
  // set and shows "枚数残置回収", because bit 2 is tested before bit 6.
  function.display = {{ClearBit(kBill, 11, 1), T(u8"全回収")},
                      {SetBit(kBill, 11, 2), T(u8"枚数残置回収")},
                      {SetBit(kBill, 11, 6), T(u8"売上金回収")}};
  function.display_otherwise = T(u8"金額残置回収");
  // Each branch sets or clears all three bits, so no remnant of an earlier choice can change the
  // text shown next. From 0, "売上金回収" gives 0x42. The last two branches also drop the remaining
  // counts, which they don't use.
  function.branches = {
      Branch(u8"枚数残置回収", {SetBit(kBill, 11, 1), SetBit(kBill, 11, 2), ClearBit(kBill, 11, 6)}),
      Branch(u8"売上金回収", {SetBit(kBill, 11, 1), ClearBit(kBill, 11, 2), SetBit(kBill, 11, 6)}, counts),
      Branch(u8"金額残置回収", {SetBit(kBill, 11, 1), ClearBit(kBill, 11, 2), ClearBit(kBill, 11, 6)}, counts)};
  // Clearing bit 1 is enough to show "全回収", so bits 2 and 6 keep their values. The drops cover
  // counts, priorities and amount, which leaves switches 11 and 30 to be sent.
  function.otherwise = Otherwise({ClearBit(kBill, 11, 1)}, Join(counts, {54, 53, 52, 51, 14, 15}));

  RowSpec destination = Choice(u8"個別回収の搬送先設定", 1101, 1102, {u8"カセット", u8"払出部", u8"個別回収無効"});
  destination.shared = SharedRule::kBillIndividualDestination;
  // Either destination clears 30.4, which turns individual collection on for the bill side, and
  // 30.3 picks between the two. The `otherwise` branch sets 30.4 and keeps the destination in
  // 30.3.
  destination.branches = {Branch(u8"払出部", {SetBit(kBill, 30, 3), ClearBit(kBill, 30, 4)}),
                          Branch(u8"カセット", {ClearBit(kBill, 30, 3), ClearBit(kBill, 30, 4)})};
  destination.otherwise = Otherwise({SetBit(kBill, 30, 4)});

  // The order is relied on below: the enable rules judge row 2, the collection function. Switch 30
  // is also written by the replenishment page, which uses bits 0 and 1 where this page uses bits 2
  // to 4, so masked changes to the same images don't disturb each other.
  page.rows = {SharedBitRow(u8"全回収キーの設定", 1226, 1225, SharedRule::kFullCollectKey, kBill, 11, 0),
               remain_key,
               function,
               SharedBitRow(u8"在高異常時の残置回収", 1229, 1230, SharedRule::kErrorRemain, kBill, 11, 7),
               Hundreds(u8"千券", 1107, 1111, 55, 56, HundredsForm::kSum, remain),
               Count(u8"二千券", 1108, 1112, 44, remain),
               Count(u8"五千券", 1109, 1113, 12, remain),
               Count(u8"万券", 1110, 1114, 34, remain),
               Count(u8"千券", 1123, 1127, 54, priority),
               Count(u8"二千券", 1124, 1128, 53, priority),
               Count(u8"五千券", 1125, 1129, 52, priority),
               Count(u8"万券", 1126, 1130, 51, priority),
               Amount(u8"残置金額設定", 1131, 1132, 14, 15, 1700, 1000, u8"，000 円"),
               BitChoice(u8"全回収の搬送先設定", 1099, 1100, {u8"カセット", u8"払出部"}, kBill, 30, 2, u8"払出部",
                         u8"カセット"),
               destination};
  page.items = Items(kBill, {11, 55, 56, 44, 12, 34, 54, 53, 52, 51, 14, 15, 30});
  // Priorities, amount and the error setting are open for everything but "全回収". The second rule
  // excludes the other three choices, so of the four entries "枚数残置回収" alone opens the count boxes.
  page.enable_rules = {{{1230, 1127, 1128, 1129, 1130, 1132}, {IsNot(2, {u8"全回収"})}},
                       {{1111, 1112, 1113, 1114}, {IsNot(2, {u8"全回収", u8"金額残置回収", u8"売上金回収"})}}};
  return page;
}

PageSpec BillSyunou() {
  PageSpec page = NewPage(PageId::kBillSyunou, "CBillSyunou", 148, u8"紙幣部　収納金種設定", 1037, u8"収納金種設定",
                       kBill, u8"紙幣：収納金種設定に失敗しました。");
  RowSpec kind = Choice(u8"収納庫金種設定", 1115, 1116, {u8"５千券収納設定", u8"２千券収納設定"});
  // The mask 0x7F takes the low seven bits as one number, 1 or 2, and leaves bit 7 to the next
  // row. Choosing "２千券収納設定" turns 0x81 into 0x82.
  const BitField five = {kBill, 35, 0x7F, 1}, two = {kBill, 35, 0x7F, 2};
  // There is no fallback text, so any other number in the low seven bits shows as empty. A text
  // that matches neither branch changes nothing, as `otherwise` has no bits to set.
  kind.display = {{five, T(u8"５千券収納設定")}, {two, T(u8"２千券収納設定")}};
  kind.branches = {Branch(u8"５千券収納設定", {five}), Branch(u8"２千券収納設定", {two})};
  page.rows = {kind, BitChoice(u8"旧券対応設定", 1238, 1239, {u8"新券収納／旧券カセット", u8"新券／旧券混合収納"}, kBill,
                               35, 7, u8"新券収納／旧券カセット", u8"新券／旧券混合収納")};
  page.items = Items(kBill, {35});
  // The page has one item, so the comparison in ApplyPage is between the old and new value of this
  // same switch. Both rows have run by then, and a change in either makes the byte go out.
  page.write_only_if_changed = true;
  return page;
}

PageSpec BillZanchi() {
  PageSpec page = NewPage(PageId::kBillZanchi, "CBillZanchi", 152, u8"紙幣部　残置基準値設定", 1039,
                       u8"残置基準値設定", kBill, u8"紙幣：残置基準値設定に失敗しました。");
  // The switches run downwards here, from 60 for the 1000-yen note to 57 for the 10,000-yen note.
  page.rows = {Count(u8"千券", 1118, 1122, 60), Count(u8"二千券", 1119, 1123, 59), Count(u8"五千券", 1120, 1124, 58),
               Count(u8"万券", 1121, 1125, 57)};
  page.items = Items(kBill, {60, 59, 58, 57});
  return page;
}

// ---------------------------------------------------------------------------------------------
// Coin pages

const char8_t* const kCoinLabels[6] = {u8"500円", u8"100円", u8"50円", u8"10円", u8"5円", u8"1円"};

// Six one-byte counts of 500 down to 1 yen on consecutive switches from `first`.
std::vector<RowSpec> CoinCounts(const int (&ids)[6][2], int first, const char8_t* group = u8"") {
  std::vector<RowSpec> rows;
  // With `first` 16, the 500-yen row gets switch 16 and the 1-yen row gets 21. The id pairs must
  // follow the same order as the labels.
  for (int i = 0; i < 6; ++i) rows.push_back(Count(kCoinLabels[i], ids[i][0], ids[i][1], first + i, group));
  return rows;
}

// Takes the second id of each pair, the edit box; the first is the read-only current text, which
// enable rules leave alone.
std::vector<int> NewIds(const int (&ids)[6][2]) {
  std::vector<int> out;
  for (const auto& pair : ids) out.push_back(pair[1]);
  return out;
}

// Shared by the three coin pages that consist of nothing but six counts. Rows and items both run
// from `first` to `first` + 5, so they stay in step.
PageSpec CoinSixCounts(PageId id, const char* class_name, int template_id, const char8_t* title, int button,
                       const char8_t* menu_label, const char8_t* failure, const int (&ids)[6][2], int first) {
  PageSpec page = NewPage(id, class_name, template_id, title, button, menu_label, kCoin, failure);
  page.rows = CoinCounts(ids, first);
  // Items takes a literal list and Range returns a vector, so the list starts empty and the loop
  // adds the numbers.
  page.items = Items(kCoin, {});
  for (int n : Range(first, first + 5)) page.items.push_back({kCoin, n, 0, 0});
  return page;
}

PageSpec CoinNearEmpty() {
  // The ids of the 5-yen and 1-yen rows don't continue the sequence of the other four, so the
  // pairs are listed and not computed.
  static const int ids[6][2] = {{1126, 1127}, {1128, 1129}, {1130, 1131}, {1132, 1133}, {1071, 1073}, {1072, 1074}};
  return CoinSixCounts(PageId::kCoinNearEmpty, "CCoinNearEmpty", 153, u8"硬貨部　ニアエンプティ枚数設定", 1040,
                       u8"ニアエンプティ設定", u8"硬貨：ニアエンプティ枚数設定に失敗しました。", ids, 1);
}

// Covers switches 7 to 12, directly after the near-empty counts in 1 to 6.
PageSpec CoinNearFull() {
  static const int ids[6][2] = {{1134, 1135}, {1136, 1137}, {1138, 1139}, {1140, 1141}, {1142, 1143}, {1144, 1145}};
  return CoinSixCounts(PageId::kCoinNearFull, "CCoinNearFull", 154, u8"硬貨部　ニアフル枚数設定", 1041,
                       u8"ニアフル設定", u8"硬貨：ニアフル枚数設定に失敗しました。", ids, 7);
}

// Covers switches 61 to 66. The menu shows this page after the exchange page, so its place here
// differs from its place in PageId.
PageSpec CoinZanchi() {
  static const int ids[6][2] = {{1207, 1211}, {1208, 1212}, {1209, 1213}, {1210, 1214}, {1126, 1128}, {1127, 1129}};
  return CoinSixCounts(PageId::kCoinZanchi, "CCoinZanchi", 164, u8"硬貨部　残置基準値設定", 1048,
                       u8"残置基準値設定", u8"硬貨：残置基準値設定に失敗しました。", ids, 61);
}

PageSpec CoinReset() {
  PageSpec page = NewPage(PageId::kCoinReset, "CCoinReset", 155, u8"硬貨部　リセット処理設定", 1042,
                       u8"リセット処理設定", kCoin, u8"硬貨：リセット処理設定に失敗しました。");
  // Same row as on the bill page, on bit 0 of coin switch 13.
  page.rows = {ResetRow(1146, 1147, kCoin, 13)};
  page.items = Items(kCoin, {13});
  return page;
}

PageSpec CoinHojyu() {
  PageSpec page = NewPage(PageId::kCoinHojyu, "CCoinHojyu", 156, u8"硬貨部　補充処理設定", 1043, u8"補充処理設定",
                       kCoin, u8"硬貨：補充処理設定に失敗しました。");
  // Both bits lie in switch 14 here, so one write carries them. Choosing "無効" turns 0x01 into
  // 0x21: bit 5 disables the key and bit 0 is kept.
  page.rows = {ReplenishKeyRow(1148, 1149, SetBit(kCoin, 14, 5), SetBit(kCoin, 14, 0))};
  page.items = Items(kCoin, {14});
  return page;
}

PageSpec CoinSyukkin() {
  static const int ids[6][2] = {{1221, 1160}, {1222, 1161}, {1223, 1162}, {1224, 1163}, {1107, 1109}, {1108, 1110}};
  PageSpec page = NewPage(PageId::kCoinSyukkin, "CCoinSyukkin", 158, u8"硬貨部　払出処理設定", 1044,
                       u8"払出処理設定", kCoin, u8"硬貨：放出処理設定に失敗しました。");
  // The payout key has to be row 0, because the enable rule judges that row. Its drops, 16 to 21,
  // are the six count switches that the loop appends.
  page.rows = {PayoutKeyRow(1154, 1155, kCoin, 15, Range(16, 21))};
  for (RowSpec& row : CoinCounts(ids, 16, u8"パターン放出枚数設定")) page.rows.push_back(row);
  page.items = Items(kCoin, {15, 16, 17, 18, 19, 20, 21});
  page.enable_rules = {{NewIds(ids), {IsNot(0, {u8"無効"})}}};
  return page;
}

PageSpec CoinKaisyuKobetsu() {
  static const int ids[6][2] = {{1168, 1169}, {1170, 1171}, {1172, 1173}, {1174, 1175}, {1176, 1177}, {1178, 1179}};
  PageSpec page = NewPage(PageId::kCoinKaisyuKobetsu, "CCoinKaisyu_Kobetsu", 159, u8"硬貨部　個別回収処理設定", 1045,
                       u8"個別回収処理設定", kCoin, u8"硬貨：個別回収処理設定に失敗しました。");
  RowSpec enabled = Choice(u8"個別回収の設定", 1164, 1165, {u8"無効", u8"有効"});
  enabled.shared = SharedRule::kIndividualCollect;
  enabled.branches = {Branch(u8"有効", {SetBit(kCoin, 22, 0)})};
  // Turning individual collection off drops the six stop counts, so just switch 22 is sent.
  enabled.otherwise = Otherwise({ClearBit(kCoin, 22, 0)}, Range(23, 28));
  RowSpec tray = BitChoice(u8"放出トレイフル検知機能設定", 1166, 1167, {u8"有効", u8"無効"}, kCoin, 22, 1, u8"有効",
                           u8"無効");
  // Branch 0 is the `on` branch of BitChoice: with full-tray detection active the stop counts are
  // dropped. The row above may list the same numbers too, which does no harm because ApplyPage
  // merely looks for a match.
  tray.branches[0].drops = Range(23, 28);
  page.rows = {enabled, tray};
  for (RowSpec& row : CoinCounts(ids, 23, u8"個別回収停止枚数設定")) page.rows.push_back(row);
  page.items = Items(kCoin, {22, 23, 24, 25, 26, 27, 28});
  // The detection choice needs individual collection on. The stop counts need that and detection
  // not on, which matches the two drop lists above.
  page.enable_rules = {{{1167}, {IsNot(0, {u8"無効"})}},
                       {NewIds(ids), {IsNot(0, {u8"無効"}), IsNot(1, {u8"有効"})}}};
  return page;
}

PageSpec CoinKaisyuAll() {
  static const int counts[6][2] = {{1187, 1191}, {1188, 1192}, {1189, 1193}, {1190, 1194}, {1115, 1117}, {1116, 1118}};
  static const int priorities[6][2] = {{1195, 1199}, {1196, 1200}, {1197, 1201}, {1198, 1202}, {1133, 1135}, {1134, 1136}};
  PageSpec page = NewPage(PageId::kCoinKaisyuAll, "CCoinKaisyu_All", 160, u8"硬貨部　回収処理設定", 1046,
                       u8"回収処理設定", kCoin, u8"硬貨：回収処理設定に失敗しました。");
  const std::vector<int> count_items = Range(30, 35);
  // Unlike on the bill page, the priorities belong with the amount: they are dropped and locked
  // together with it. Numbers 38 to 43 are the priorities, 36 and 37 the amount's two bytes.
  const std::vector<int> priority_amount = Join(Range(38, 43), {36, 37});

  RowSpec remain_key = Choice(u8"残置回収キーの設定", 1256, 1257, {u8"有効", u8"無効"});
  remain_key.shared = SharedRule::kRemainCollectKey;
  // The sense is reversed: a set 29.7 disables the key. That is why the row has branches of its
  // own and doesn't use SharedBitRow.
  remain_key.branches = {Branch(u8"有効", {ClearBit(kCoin, 29, 7)})};
  remain_key.otherwise = Otherwise({SetBit(kCoin, 29, 7)});

  RowSpec function = Choice(u8"回収機能の設定", 1184, 1185, {u8"全回収", u8"枚数残置回収", u8"金額残置回収"});
  // Bit 2 clear means "全回収" whatever bit 3 holds; with bit 2 set, bit 3 separates counts from
  // amount.
  function.display = {{ClearBit(kCoin, 29, 2), T(u8"全回収")}, {SetBit(kCoin, 29, 3), T(u8"枚数残置回収")}};
  function.display_otherwise = T(u8"金額残置回収");
  // Each choice drops what it doesn't use: counts drop the priorities and the amount, the amount
  // drops the counts, and "全回収" drops both groups, leaving switch 29 alone to be sent.
  function.branches = {Branch(u8"枚数残置回収", {SetBit(kCoin, 29, 2), SetBit(kCoin, 29, 3)}, priority_amount),
                       Branch(u8"金額残置回収", {SetBit(kCoin, 29, 2), ClearBit(kCoin, 29, 3)}, count_items)};
  function.otherwise = Otherwise({ClearBit(kCoin, 29, 2)}, Join(count_items, priority_amount));

  // The first row passes "無効" as its `on` text, since a set 29.6 disables the key. The third row
  // must stay at index 2 for the bill page's alias, and the function at index 3 for the enable
  // rules.
  page.rows = {BitChoice(u8"回収キーの設定", 1180, 1181, {u8"有効", u8"無効"}, kCoin, 29, 6, u8"無効", u8"有効"),
               SharedBitRow(u8"全回収キーの設定", 1254, 1255, SharedRule::kFullCollectKey, kCoin, 29, 0),
               remain_key,
               function,
               SharedBitRow(u8"在高異常時の残置回収", 1186, 1245, SharedRule::kErrorRemain, kCoin, 29, 4)};
  for (RowSpec& row : CoinCounts(counts, 30, u8"残置枚数設定")) page.rows.push_back(row);
  for (RowSpec& row : CoinCounts(priorities, 38, u8"優先度設定")) page.rows.push_back(row);
  // The limit 7686 splits into 76 and 86. With a scale of 10 it stands for 76,860 yen, which the
  // suffix shows by adding a 0 after the box.
  page.rows.push_back(Amount(u8"残置金額設定", 1203, 1204, 36, 37, 7686, 10, u8"0 円"));
  page.items = Items(kCoin, {29, 30, 31, 32, 33, 34, 35, 38, 39, 40, 41, 42, 43, 36, 37});
  std::vector<int> priority_edits = NewIds(priorities);
  priority_edits.push_back(1204);
  // The rules follow the drops: the count boxes open for "枚数残置回収", while priorities and the amount
  // box 1204 open for "金額残置回収". The error setting is open for both.
  page.enable_rules = {{{1245}, {IsNot(3, {u8"全回収"})}},
                       {NewIds(counts), {IsNot(3, {u8"全回収", u8"金額残置回収"})}},
                       {priority_edits, {Is(3, {u8"金額残置回収"})}}};
  return page;
}

PageSpec CoinChange() {
  PageSpec page = NewPage(PageId::kCoinChange, "CCoinChange", 162, u8"硬貨部　両替設定", 1047, u8"両替設定", kCoin,
                       u8"硬貨：両替設定に失敗しました。");
  RowSpec key = Choice(u8"両替キーの設定", 1205, 1206, {u8"有効", u8"無効"});
  key.shared = SharedRule::kExchangeKey;
  // The two units use opposite senses: "有効" sets coin 44.0 and clears bill 18.0, and any other
  // text does the reverse. In coin-only mode ApplyPage skips the bill half and changes the coin
  // bit alone.
  key.branches = {Branch(u8"有効", {SetBit(kCoin, 44, 0), ClearBit(kBill, 18, 0)})};
  key.otherwise = Otherwise({ClearBit(kCoin, 44, 0), SetBit(kBill, 18, 0)});
  page.rows = {key};
  // Written out in full because Items builds a list for a single unit. The bill switch must be
  // listed too, or its changed bit would stay in the image and not be sent.
  page.items = {{kCoin, 44, 0, 0}, {kBill, 18, 0, 0}};
  return page;
}

PageSpec CoinKaisyuKani() {
  PageSpec page = NewPage(PageId::kCoinKaisyuKani, "CCoinKaisyu_kani", 165, u8"硬貨部　途中回収設定", 1049,
                       u8"途中回収設定", kCoin, u8"硬貨：途中回収処理設定に失敗しました。");
  RowSpec enabled = BitChoice(u8"途中回収設定", 1215, 1216, {u8"有効", u8"無効"}, kCoin, 47, 0, u8"有効", u8"無効");
  // Both choices can drop switch 48, so the count is sent when collection is on and the mode is
  // "固定枚数". BitChoice leaves `drops` empty, so they are added afterwards.
  enabled.otherwise.drops = {48};
  RowSpec mode = BitChoice(u8"回収モード設定", 1217, 1218, {u8"固定枚数", u8"適量枚数"}, kCoin, 47, 1, u8"固定枚数",
                           u8"適量枚数");
  mode.otherwise.drops = {48};
  page.rows = {enabled, mode, Count(u8"回収枚数設定", 1219, 1220, 48)};
  page.items = Items(kCoin, {47, 48});
  // The mode opens when collection is on; the count also needs "固定枚数" in row 1, the same
  // combination that keeps switch 48 from being dropped.
  page.enable_rules = {{{1218}, {IsNot(0, {u8"無効"})}},
                       {{1220}, {IsNot(0, {u8"無効"}), Is(1, {u8"固定枚数"})}}};
  return page;
}

}  // namespace

// The order must be that of PageId, since Page uses the id as an index. The local static is built
// on the first call, and C++ guarantees that concurrent first calls wait for it to finish.
const std::vector<PageSpec>& Pages() {
  static const std::vector<PageSpec> pages = {
      BillNearEmpty(), BillNearFull(),  BillReset(),   BillHojyu(),         BillSyukkin(),
      BillKaisyu(),    BillSyunou(),    BillZanchi(),  CoinNearEmpty(),     CoinNearFull(),
      CoinReset(),     CoinHojyu(),     CoinSyukkin(), CoinKaisyuKobetsu(), CoinKaisyuAll(),
      CoinChange(),    CoinZanchi(),    CoinKaisyuKani()};
  return pages;
}

// The index isn't checked, so `id` has to be one of the PageId values. The reference stays valid
// because the table isn't changed after it is built.
const PageSpec& Page(PageId id) { return Pages()[size_t(id)]; }

}  // namespace vosik::ssw
