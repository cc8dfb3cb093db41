/*
 * Moves the settings between the registry, the setting rules and the controls. Loading goes from
 * LoadSettings to values_, through ShowSettings to fields_, then to the controls; Execute takes
 * the reverse path, with CheckSettings before TakeSettings and SaveSettings. values_ holds the
 * stored state and is the base of the next save, while fields_ holds what the controls show. The
 * compatibility text stays in the other dialog and joins only at the load and the save.
 */
#include "configuration-tool/dialogs/ondara_dlg.h"

#include <algorithm>
#include <array>

#include "configuration-tool/dialogs/templates.h"
#include "platform/text/text.h"

namespace ondara {

using platform::Sjis;
using platform::ui::ControlColours;
using platform::ui::ControlKind;
using platform::ui::DataExchange;
using platform::ui::Rgb;

namespace {

// The lists and the option pairs that the data exchange moves by index, in its order; the other
// seven option pairs are set and read on their buttons.
constexpr std::array<int, 9> kExchangedLists = {1002, 1003, 1061, 1064, 1066, 1074, 1076, 1047, 1050};
// UpdateData does not reach these pairs, so LoadRegistry sets them and OnExecute reads them in
// loops over this list. An option pair belongs either here or in DoDataExchange.
constexpr std::array<int, 7> kDirectPairs = {1005, 1051, 1056, 1081, 1006, 1090, 1093};

constexpr Rgb kSettingLabelText{255, 255, 91};
constexpr Rgb kSettingLabelBack{0, 128, 255};
constexpr Rgb kHeadingBack{15, 15, 255};
constexpr Rgb kUnitBack{255, 255, 170};
constexpr Rgb kInformationBack{210, 255, 195};

bool Among(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

COndaraDlg::COndaraDlg(platform::Registry registry, CCompatDlg& compatibility)
    : Dialog(OndaraTemplate(102)),
      registry_(std::move(registry)),
      compatibility_(compatibility),
      information_(Sjis(u8"BELMI OPOSレジつり銭機コントロールソフトの各種設定を行います。\r\n各種設定はレジストリに反映されます。")),
      limits_(Sjis(u8"最大保存件数 : 2147483647件\r\n最大保存稼働日 : 14件\r\n")) {
  // Each browse button passes its box together with the field that DoDataExchange ties to that
  // same box; OnBrowse relies on the two matching.
  OnClick(1018, [this] { OnBrowse(1017, &fields_.log_save_dir); });
  OnClick(1029, [this] { OnBrowse(1028, &fields_.hard_log_save_dir); });
  OnClick(1019, [this] { OnExecute(); });
  OnClick(1020, [this] { EndDialog(0); });
  OnClick(1046, [this] { OnCompatibility(); });
}

bool COndaraDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetIcon("ondara");
  SetBackground(1014, kInformationBack);
  SetBackground(1000, kInformationBack);
  SetCaption("BELMI OPOS Setup");
  LoadRegistry();
  return true;
}

// Serves both directions: UpdateData(true) fills the fields from the controls, UpdateData(false)
// the controls from the fields. The index into choices adds an entry for a control that has none
// yet.
void COndaraDlg::DoDataExchange(DataExchange& exchange) {
  exchange.Text(1017, fields_.log_save_dir);
  exchange.Text(1001, fields_.logical_device_name);
  exchange.Text(1000, information_);
  exchange.Text(1014, limits_);
  for (const int list : kExchangedLists) exchange.EntryIndex(list, fields_.choices[list]);
  exchange.Number(1009, fields_.log_save_count);
  exchange.Number(1010, fields_.log_save_date);
  exchange.EntryIndex(1068, fields_.choices[1068]);
  exchange.RadioIndex(1084, fields_.choices[1084]);
  exchange.EntryIndex(1070, fields_.choices[1070]);
  exchange.RadioIndex(1099, fields_.choices[1099]);
  exchange.Text(1028, fields_.hard_log_save_dir);
  exchange.RadioIndex(1104, fields_.choices[1104]);
  exchange.RadioIndex(1108, fields_.choices[1108]);
}

// The logical name is shown even when the load fails, because LoadSettings fills it in before it
// looks for the class and device keys.
void COndaraDlg::LoadRegistry() {
  const LoadStatus status = LoadSettings(registry_, &values_, &compatibility_.Text());
  fields_.logical_device_name = values_.logical_device_name;
  SetText(1001, fields_.logical_device_name);
  if (status != LoadStatus::kOk) {
    ShowInstallError();
    return;
  }
  const ShownSettings shown = ShowSettings(values_);
  fields_ = shown.fields;
  // The insertion must come before UpdateData(false). A stored port outside the list, such as
  // COM12, has the index 0 in fields_, and that index means this port only once the entry stands
  // at the top.
  if (shown.new_port_entry) InsertEntry(1002, 0, *shown.new_port_entry);
  for (const int pair : kDirectPairs) SetRadioIndex(pair, fields_.choices[pair]);
  UpdateData(false);
  if (const std::optional<Message> notice = LoadNotice(shown)) Say(*notice);
}

// Nothing is written unless the exchange and then the checks pass. A refusal leaves the dialog
// open with the user's entries in place.
void COndaraDlg::OnExecute() {
  if (!UpdateData(true)) return;
  // The port is taken as text because its list index alone does not tell an inserted port's name.
  fields_.port = Text(1002);
  for (const int pair : kDirectPairs) fields_.choices[pair] = RadioIndex(pair);
  if (const std::optional<Message> refusal = CheckSettings(fields_, values_)) {
    Say(*refusal);
    return;
  }
  // Starts from values_, so that what the dialog does not show, such as the device key name, is
  // carried into the save.
  const CSettingValues values = TakeSettings(fields_, values_);
  if (SaveRegistry(values)) Say(SavedMessage());
}

// values_ moves forward only after the write succeeded; after a refused save it still describes
// what was last loaded or stored.
bool COndaraDlg::SaveRegistry(const CSettingValues& values) {
  const SaveStatus status = SaveSettings(registry_, values, compatibility_.Text());
  if (status == SaveStatus::kOk) {
    values_ = values;
    return true;
  }
  if (status == SaveStatus::kInstallError) {
    ShowInstallError();
  } else {
    Say(SaveRefusedMessage(status, values.logical_device_name));
  }
  return false;
}

// Reached from both the load and the save. Without its keys the tool has nothing to edit, so the
// dialog ends after the message.
void COndaraDlg::ShowInstallError() {
  Say(InstallErrorMessage());
  EndDialog(0);
}

void COndaraDlg::OnBrowse(int box, std::string* field) {
  const platform::ui::FolderChoice choice = platform::ui::PickFolder(this, Sjis(u8"フォルダの選択"));
  switch (choice.outcome) {
    case platform::ui::FolderChoice::Outcome::kCancelled:
      return;
    case platform::ui::FolderChoice::Outcome::kNoPath:
      platform::ui::MessageBox(this, Sjis(u8"参照できません。"), "ERROR");
      return;
    case platform::ui::FolderChoice::Outcome::kPath:
      // A full round trip keeps what was typed elsewhere; a box that holds no number keeps the
      // fields from going back, so then only the folder's box changes.
      if (UpdateData(true)) {
        *field = choice.path;
        UpdateData(false);
      } else {
        // *field stays as it was here; the next exchange that succeeds reads the folder back from
        // the box.
        SetText(box, choice.path);
      }
      return;
  }
}

// The owner is set just for the modal run, because the compatibility dialog outlives this one and
// must not keep a pointer to it. An OK there changes only the held text; Execute writes it to the
// registry.
void COndaraDlg::OnCompatibility() {
  compatibility_.SetOwner(this);
  compatibility_.RunModal();
  compatibility_.SetOwner(nullptr);
}

void COndaraDlg::Say(const Message& message) { platform::ui::MessageBox(this, message.text, message.title, message.icon); }

// Only labels are coloured, in three groups; the first group that names the control wins.
ControlColours COndaraDlg::OnCtlColor(int id, ControlKind kind) {
  if (kind != ControlKind::kStatic && kind != ControlKind::kGroup) return {};
  if (Among(id, {1028, 1034, 1058, 1059, 1063, 1065, 1073, 1075, 1032, 1033, 1098, 1088, 1089, 1035, 1036}))
    return {kSettingLabelText, kSettingLabelBack};
  if (Among(id, {1021, 1022, 1023, 1054, 1048, 1060, 1062, 1069, 1077, 1044, 1049, 1087, 1067, 1078, 1079, 1103, 1107, 1030}))
    return {kSettingLabelText, kHeadingBack};
  if (Among(id, {1024, 1025, 1042, 1041})) return {std::nullopt, kUnitBack};
  return {};
}

}  // namespace ondara
