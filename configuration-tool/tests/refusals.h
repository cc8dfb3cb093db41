#pragma once
// The messages with which the configuration tool refuses an Execute, as its tests expect them.

#include <ostream>

#include "configuration-tool/settings/setting_values.h"
#include "platform/text/text.h"

namespace ondara {

// A message as a failed expectation shows it: title, text and icon, readably.
inline void PrintTo(const Message& message, std::ostream* out) {
  *out << "{\"" << platform::Cp932ToUtf8(message.title) << "\", \"" << platform::Cp932ToUtf8(message.text)
       << "\", icon " << static_cast<int>(message.icon) << "}";
}

}  // namespace ondara

namespace ondara::testing {

struct Refusals {
  Message count;     // LogSaveCount outside the tool's range
  Message days;      // LogSaveDate outside the tool's range, or 0 while the log is on
  Message port;      // no PORT
  Message log_dir;   // no LogSaveDir
  Message hard_dir;  // no HardLogSaveDir on the two 710 models
};

inline Refusals ExpectedRefusals() {
  using platform::Sjis;
  using platform::ui::MessageIcon;
  return {
      {Sjis(u8"制限値外となっています\n制限値 : [0～2147483647]"), Sjis(u8"件数エラー"), MessageIcon::kNone},
      {Sjis(u8"制限値外となっています\n制限値は[0～14]です"), Sjis(u8"稼働日エラー"), MessageIcon::kNone},
      {Sjis(u8"PORTを入力してください"), "", MessageIcon::kWarning},
      {Sjis(u8"ログファイル格納先ディレクトリを入力してください"), "", MessageIcon::kWarning},
      {Sjis(u8"処理機ログファイル格納先ディレクトリを入力してください"), "", MessageIcon::kWarning},
  };
}

}  // namespace ondara::testing
