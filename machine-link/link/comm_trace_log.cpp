/*
 * Turns the traffic on the machine line into lines of the daily trace file. WriteTrace drops what
 * is not to be logged, finds the command's name and passes the entry on as sent or received. A
 * sent ENQ is only held, and reaches the file when the reply to it differs from the one before.
 * WriteLine stamps and appends the text, keeping a few lines back when the file cannot be written.
 * The held poll, the EOT flag and the model 6 mark carry over between calls, so entries must
 * arrive in line order.
 */
#include "machine-link/link/comm_trace_log.h"

#include "machine-link/settings/machine_globals.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kDc1 = 0x11;
constexpr uint8_t kDle = 0x10;
// Widths are in CP932 bytes, where a full-width character takes two. The longest names in the
// table have 11 characters, exactly 22 bytes, and the longer category has 4, exactly 8.
constexpr size_t kNameWidth = 22;
constexpr size_t kCategoryWidth = 8;

// moves_cash only picks the category text. It is also set for reset and drawer open, so it does
// not prove that cash moves.
struct RawEntry {
  uint8_t code;
  const char8_t* name;
  bool moves_cash;
};

// GetCommandName takes the first match, so a second entry with the same code would never be found.
constexpr RawEntry kRawTable[] = {
    {0x00, u8"NUL", false},
    {0x04, u8"EOT", false},
    {0x05, u8"ENQ", false},
    {'0', u8"リセット", true},
    {'1', u8"金額指定放出", true},
    {'2', u8"精査", false},
    {'3', u8"メモリクリア", false},
    {'4', u8"メモリリード", false},
    {'5', u8"枚数指定放出", true},
    {'6', u8"モード切り換え", false},
    {'7', u8"日時設定", false},
    {'8', u8"回収", true},
    {':', u8"ＳＳＷ設定", false},
    {';', u8"状態リード", false},
    {'<', u8"補充枚数取得", false},
    {'=', u8"ログリード", false},
    {'>', u8"ＳＳＷリード", false},
    {'?', u8"拡張ＳＳＷ設定", false},
    {'E', u8"預かり金計数開始", true},
    {'F', u8"預かり金計数終了", true},
    {'G', u8"預かり金計数停止", true},
    {'H', u8"預かり金計数再開", true},
    {'I', u8"計数モード設定", false},
    {'K', u8"バージョンリード", false},
    {'L', u8"ローカル操作禁止", false},
    {'M', u8"エージング", true},
    {'P', u8"ドロアオープン", true},
    {'Q', u8"ブザー制御コマンド", false},
    {'R', u8"締め", false},
    {'S', u8"補充開始", true},
    {'T', u8"取引外入金開始", true},
    {'U', u8"取引外出金（金額指定）", true},
    {'V', u8"取引外出金（枚数指定）", true},
    {'W', u8"現金戻し開始", true},
    {'Y', u8"交代データ取得", false},
};

std::vector<CommandNameEntry> BuildTable() {
  std::vector<CommandNameEntry> table;
  for (const RawEntry& raw : kRawTable) {
    const std::string& category = raw.moves_cash ? platform::Sjis(u8"動作系")
                                                 : platform::Sjis(u8"非動作系");
    table.push_back({platform::PadRightBytes(platform::Sjis(raw.name), kNameWidth),
                     platform::PadRightBytes(category, kCategoryWidth), raw.code});
  }
  // The empty name ends the search in GetCommandName, so no real entry may have one.
  table.push_back({"", "", 0});
  return table;
}

// Model 6 uses '6' for its counter-clear command.
const std::string& Model6CounterClearName() {
  // This text bypasses the table, so it brings its own category and padding: 18 bytes of name and
  // 4 blanks give the usual 22.
  static const std::string name = platform::Sjis(u8"非動作系:累計カウンタクリア") + "    ";
  return name;
}

// Without bytes the value itself is shown: -1 gives " -", 0x06 gives " 06" and result code 107
// gives " 6B".
std::string ReplyText(const uint8_t* bytes, size_t count, int32_t value) {
  if (count == 0) {
    return value < 0 ? std::string(" -") : platform::Format(" %02X", value & 0xFF);
  }
  const std::string hex = CCOMMTRACELOG::MakeHexText(bytes, count);
  // The DLE was read on its own before the frame, so it is missing from the bytes and is put back
  // in front.
  return value == kDle ? " 10" + hex : hex;
}

}  // namespace

const std::vector<CommandNameEntry>& CommandNameTable() {
  static const std::vector<CommandNameEntry> table = BuildTable();
  return table;
}

std::string CCOMMTRACELOG::MakeHexText(const uint8_t* bytes, size_t count) {
  std::string text;
  text.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) text += platform::Format(" %02x", bytes[i]);
  return text;
}

// More than a lookup: on model 6 a call can change model6_dispense_mark_, so call it once per
// trace entry and in order.
std::string CCOMMTRACELOG::GetCommandName(uint8_t code, bool sent, const uint8_t* bytes,
                                          size_t count) {
  if (ModelType.load() == 6) {
    if (sent && count >= 2 && bytes[0] == 0x02 && bytes[1] != kDc1) {
      model6_dispense_mark_ = !model6_dispense_mark_;
      code = '1';
    } else if (!sent && model6_dispense_mark_) {
      // A reply does not show which kind of frame it answers; the mark left by the sent frame
      // gives it the same name, then is used up.
      model6_dispense_mark_ = false;
      code = '1';
    } else if (code == '6') {
      return Model6CounterClearName();
    }
  }
  for (const CommandNameEntry& entry : CommandNameTable()) {
    if (entry.name.empty()) break;
    if (entry.code == code) return entry.category + ":" + entry.name;
  }
  return "Unknown";
}

void CCOMMTRACELOG::WriteTrace(const platform::LocalTime& time, uint8_t code, bool sent,
                               const uint8_t* bytes, size_t count, int32_t value) {
  // Leaving before the name lookup also keeps these entries from touching the model 6 mark.
  if (!IsOn() || code == 'A' || code == '}') return;
  const std::string name = GetCommandName(code, sent, bytes, count);
  if (sent) {
    WriteSent(time, code, "W->" + name + "," + MakeHexText(bytes, count));
  } else {
    WriteReply(time, code, "R<-" + name + "," + ReplyText(bytes, count, value), value);
  }
}

void CCOMMTRACELOG::WriteSent(const platform::LocalTime& time, uint8_t code,
                              const std::string& line) {
  if (code == kEnq) {
    // Each poll overwrites the one before, so only the poll whose answer changed gets written,
    // with its own send time.
    held_enq_line_ = line;
    held_enq_time_ = time;
    return;
  }
  if (code == kEot) {
    if (eot_written_) return;
    WriteLine(time, line);
    eot_written_ = true;
    return;
  }
  WriteLine(time, line);
  eot_written_ = false;
}

void CCOMMTRACELOG::WriteReply(const platform::LocalTime& time, uint8_t code,
                               const std::string& line, int32_t value) {
  if (code == kEnq) {
    // With answers 06, 06, 14 the first and third are written, each after its ENQ, and the second
    // leaves no line.
    if (value == last_enq_reply_) return;
    if (!held_enq_line_.empty()) WriteLine(held_enq_time_, held_enq_line_);
    last_enq_reply_ = value;
    eot_written_ = false;
  }
  WriteLine(time, line);
}

std::string CCOMMTRACELOG::FileNameFor(const platform::LocalTime& time) const {
  // 31 January 2024 gives T240131.log.
  return platform::JoinPath(directory_, platform::Format("T%02d%02d%02d.log", time.year % 100,
                                                         time.month, time.day));
}

void CCOMMTRACELOG::WriteLine(const platform::LocalTime& time, const std::string& text) {
  if (directory_.empty()) return;
  const std::string line =
      platform::Format("%04d%02d%02d,%02d:%02d:%02d.%03d,", time.year, time.month, time.day,
                       time.hour, time.minute, time.second, time.millisecond) +
      text + "\r\n";
  // Lines kept back go first, so the order holds. They land in the file of the current line's
  // date, even if they were stamped before midnight.
  if (platform::AppendToFile(FileNameFor(time), pending_text_ + line, platform::FileUse::kLog)) {
    pending_text_.clear();
    pending_count_ = 0;
    return;
  }
  // Once five lines are waiting, newer ones are dropped and the oldest stay.
  if (pending_count_ < kMaxPendingLines) {
    pending_text_ += line;
    ++pending_count_;
  }
}
