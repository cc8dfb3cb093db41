/*
 * Drives one modal window whose choices live mostly in the tool's globals: the list, browse and
 * Execute handlers set g_PortName, g_BaudRate, g_Target, g_IniPath and g_MotPath, and the
 * GuiFunctions object works from them. Start-up fills the lists, enables the groups of the chosen
 * function and loads the files the globals already name. Execute takes port and rate first, then
 * hands over to the method of the selected function. An empty path global means that no usable
 * file is chosen, and error words travel in g_ErrorCode.
 */
#include "download-tool/gui/gui_dlg.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "download-tool/app/help_dialog.h"
#include "download-tool/app/vosik_app.h"
#include "download-tool/core/error_word.h"
#include "download-tool/core/tool_logs.h"
#include "download-tool/core/tool_state.h"
#include "download-tool/gui/gui_progress.h"
#include "download-tool/gui/gui_rules.h"
#include "download-tool/gui/gui_templates.h"
#include "platform/text/text.h"

namespace vosik::gui {

namespace {

using platform::Sjis;
using platform::ui::Dialog;

constexpr int kPortList = 1003, kBaudList = 1039, kTargetList = 1027;
constexpr int kUpdateRadio = 1042, kLogRadio = 1043, kSswRadio = 1044, kVersionRadio = 1046;
constexpr int kIniFile = 1028, kMotFile = 1010, kSum = 1013, kId = 1014, kForce = 1011;
constexpr int kLogTitles = 1045, kOutput = 1251, kSswList = 1049, kDirect = 1037;
constexpr int kSswNumber = 1053, kSswValue = 1054, kSswMenu = 1030;
constexpr int kPortSlots = 256;
constexpr const char* kPortKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Unit 1 with cause 0x0A, fixed because there is no selected target from which MakeErrorCode could
// take the unit.
constexpr uint32_t kNoTargetWord = 0x1000A;
constexpr uint32_t kIniNotFoundWord = 0x10;
constexpr uint32_t kCausePortNotChosen = 8, kCauseBaudNotChosen = 9, kCauseWrongTarget = 10;
constexpr uint32_t kCauseNoMotFile = 0x0C;

// Controls that ApplyGroups switches together. kSswNumber and kSswValue are left out of the SSW
// group because they also depend on the direct box.
const std::vector<int> kIniGroup = {1005, 1259, 1007, kIniFile};
const std::vector<int> kImageGroup = {1029, 1009, kForce, kMotFile, 1062, kSum, kId};
const std::vector<int> kLogGroup = {1056, kLogTitles, 1040, 1058};
const std::vector<int> kSswGroup = {1055, kSswList, kDirect, 1057, 1050, 1051, 1052, kSswMenu};

// Serial devices that the port key does not name: USB and modem-class adapters as they come
// and go. Listed after the key's names.
std::vector<std::string> PresentDevices(const std::vector<std::string>& named) {
  std::vector<std::string> devices;
  std::error_code error;
  // With the error_code argument a /dev that cannot be opened gives an empty range instead of an
  // exception, so the port list is then just the key's names.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) != 0 && name.rfind("ttyACM", 0) != 0) continue;
    const std::string path = entry.path().string();
    // The key's value names are device paths, so an adapter that the key already maps to a port
    // name is not listed twice.
    if (std::find(named.begin(), named.end(), path) == named.end()) devices.push_back(path);
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

}  // namespace

CGuiDlg::CGuiDlg(GuiFunctions& functions, platform::Registry& registry, int function, int log_index)
    : Dialog(GuiTemplate()), functions_(functions), registry_(registry), function_(function), log_index_(log_index) {
  for (int id : {kUpdateRadio, kLogRadio, kSswRadio, kVersionRadio}) OnClick(id, [this] { SelectFunction(RadioIndex(kUpdateRadio)); });
  OnClick(kDirect, [this] { OnDirectInput(); });
  OnSelectionChange(kTargetList, [this] { OnSelchangeTarget(); });
  OnSelectionChange(kLogTitles, [this] { OnSelchangeLogTitle(); });
  OnClick(1007, [this] { OnBrowseIni(); });
  OnClick(1009, [this] { OnBrowseMot(); });
  OnClick(1000, [this] { OnExecute(); });
  OnClick(1001, [this] { OnExit(); });
  OnClick(1035, [this] {
    CHelpDlg help(this);
    help.RunModal();
  });
  OnClick(kSswMenu, [this] { OnSswMenu(); });
}

// The order matters: radio_ selects the parser that LoadStartFiles uses, and ApplyGroups enables
// the force box with its whole group, after which ShowFirmwareInfo sets it by whether an image
// loaded.
bool CGuiDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  FillPorts();
  FillLists();
  SetRadioIndex(kUpdateRadio, RadioOfFunction(function_));
  radio_ = RadioOfFunction(function_);
  ApplyGroups();
  LoadStartFiles();
  g_ErrorCode = 0;  // what the loads at start found is not reported
  return true;
}

// Each registry value maps a device path (its name) to a port name (its data), such as
// "/dev/ttyS0" to "COM1". Only the port names go through the numeric sort; the other devices
// follow as paths.
void CGuiDlg::FillPorts() {
  std::vector<std::string> slots, named;
  if (auto key = registry_.OpenKey(platform::RegistryRoot::kLocalMachine, kPortKey)) {
    std::vector<platform::RegistryValue> values;
    key->EnumValues(&values);
    for (const platform::RegistryValue& value : values) {
      if (int(slots.size()) == kPortSlots) break;
      named.push_back(value.name);
      slots.push_back(value.type == platform::kRegString ? value.Text() : std::string());
    }
  }
  for (const std::string& name : SortedPortNames(slots)) AddEntry(kPortList, name);
  for (const std::string& device : PresentDevices(named)) AddEntry(kPortList, device);
  Select(kPortList, FindPrefix(kPortList, g_PortName));
}

void CGuiDlg::FillLists() {
  for (const char* baud : kBaudTexts) AddEntry(kBaudList, baud);
  Select(kBaudList, FindPrefix(kBaudList, platform::Format("%d", g_BaudRate)));
  for (const char* target : kTargetTexts) AddEntry(kTargetList, target);
  Select(kTargetList, ItemOfTargetCode(g_Target));
}

void CGuiDlg::LoadStartFiles() {
  ShowIniInfo(ReadIniForFunction(g_IniPath));
  // The index may equal the title count, which means no selection. With two titles, 0 and 1
  // select, 2 deselects, and 3 or -1 changes nothing.
  if (log_index_ >= 0 && log_index_ <= int(g_LogTitles.size())) {
    Select(kLogTitles, log_index_ < int(g_LogTitles.size()) ? log_index_ : -1);
    OnSelchangeLogTitle();
  }
  if (!functions_.CheckMotFile()) g_MotPath.clear();
  if (functions_.LoadFirmwareImage()) {
    ShowFirmwareInfo(true);
    // Set after ShowFirmwareInfo, which unchecks the box.
    SetCheck(kForce, g_ForceWrite);
  } else {
    ShowFirmwareInfo(false);
  }
}

void CGuiDlg::SelectFunction(int radio) {
  radio_ = radio;
  ApplyGroups();
}

void CGuiDlg::ApplyGroups() {
  const GroupStates groups = GroupsOf(radio_);
  auto enable = [this](const std::vector<int>& ids, bool on) {
    for (int id : ids) Enable(id, on);
  };
  enable(kIniGroup, groups.ini);
  Enable(kTargetList, groups.target);
  enable(kImageGroup, groups.image);
  enable(kLogGroup, groups.log);
  enable(kSswGroup, groups.ssw);
  // Both conditions count, since the direct box keeps its check while another function is
  // selected.
  Enable(kSswNumber, groups.ssw && IsChecked(kDirect));
  Enable(kSswValue, groups.ssw && IsChecked(kDirect));
}

void CGuiDlg::OnDirectInput() {
  Enable(kSswNumber, IsChecked(kDirect));
  Enable(kSswValue, IsChecked(kDirect));
}

// The chosen files were read and checked for the previous target, so both are dropped and must be
// picked again. Item 4 gives code 5, as code 4 has no item.
void CGuiDlg::OnSelchangeTarget() {
  g_Target = TargetCodeOfItem(Selection(kTargetList));
  ShowIniInfo(false);
  ShowFirmwareInfo(false);
}

void CGuiDlg::OnSelchangeLogTitle() {
  const int title = Selection(kLogTitles);
  if (title < 0 || title >= int(g_LogTitles.size())) return;
  output_path_ = g_LogTitles[size_t(title)].output;
  SetText(kOutput, output_path_);
}

// radio_ chooses the parser, so it must be current before the call. Radios other than update and
// log collection go to the SSW reader.
bool CGuiDlg::ReadIniForFunction(const std::string& path) {
  if (radio_ == kUpdate) return ReadDownloadIni(g_Target, path);
  ResetEntries(kLogTitles);
  if (radio_ == kLogCollection) return ReadLogDefIni(g_Target, path);
  return ReadSswIni(g_Target, path);
}

// On false only the path and its label go; g_SswTable and its list are not touched, which is why
// ExecuteSswSetting tests g_IniPath as well as the table. On true both lists are rebuilt from the
// globals, whichever parser ran.
void CGuiDlg::ShowIniInfo(bool shown) {
  if (!shown) {
    g_IniPath.clear();
    SetText(kIniFile, "FILE:");
    return;
  }
  SetText(kIniFile, "FILE:" + platform::Utf8ToCp932(g_IniPath));
  ResetEntries(kLogTitles);
  for (const LogTitleEntry& entry : g_LogTitles) AddEntry(kLogTitles, entry.title);
  ResetEntries(kSswList);
  for (const auto& [number, value] : g_SswTable) AddEntry(kSswList, SswListLine(number, value));
}

// Either way the force box is unchecked, so a newly picked image does not inherit the choice made
// for the last one. Clearing g_MotPath is what makes ExecuteUpdate refuse to run.
void CGuiDlg::ShowFirmwareInfo(bool shown) {
  if (shown) {
    SetText(kMotFile, "FILE:" + platform::Utf8ToCp932(g_MotPath));
    SetText(kSum, platform::Format("SUM : %04X", functions_.ImageSum()));
    SetText(kId, "ID : " + functions_.CheckData());
  } else {
    g_MotPath.clear();
    SetText(kMotFile, "FILE:");
    SetText(kSum, "SUM :");
    SetText(kId, "ID :");
  }
  SetCheck(kForce, false);
  Enable(kForce, shown);
}

// Paths keep their case: the file system tells "a.mot" from "A.MOT". The picker gives CP932
// text, as every dialog text is; the tool holds file names as the file system knows them (as
// the command line gives them), so the picked name is its UTF-8 form and is shown as CP932.
std::string CGuiDlg::BrowseFile(const char* filter) {
  platform::ui::FileRequest request;
  request.filter = filter;
  request.default_extension = "mot";
  const std::optional<std::string> picked = platform::ui::PickFile(this, request);
  return picked ? platform::FileSystemName(*picked) : std::string();
}

void CGuiDlg::ShowError() {
  platform::ui::MessageBox(this, ErrorBoxText(g_ErrorCode), "Vosik", platform::ui::MessageIcon::kStop);
}

void CGuiDlg::Message(const std::string& text) { platform::ui::MessageBox(this, text); }

std::string CGuiDlg::SelectedText(int id) const {
  const int selected = Selection(id);
  return selected < 0 ? std::string() : EntryText(id, selected);
}

void CGuiDlg::OnBrowseIni() {
  radio_ = RadioIndex(kUpdateRadio);
  if (radio_ != kLogCollection && Selection(kTargetList) < 0) {
    g_ErrorCode = kNoTargetWord;
    ShowError();
    return;
  }
  const std::string path = BrowseFile("ini file(*.ini)|*.ini||");
  if (path.empty()) return;
  // Stored before the read because ShowIniInfo(true) displays g_IniPath rather than an argument.
  g_IniPath = path;
  if (!FileExists(path)) {
    ShowIniInfo(false);
    g_ErrorCode = kIniNotFoundWord;
    ShowError();
    return;
  }
  if (ReadIniForFunction(path)) {
    ShowIniInfo(true);
    return;
  }
  ShowIniInfo(false);
  ShowError();
}

void CGuiDlg::OnBrowseMot() {
  if (Selection(kTargetList) < 0) {
    g_ErrorCode = kNoTargetWord;
    ShowError();
    return;
  }
  const std::string path = BrowseFile("mot file(*.mot)|*.mot|");
  if (path.empty()) return;
  g_MotPath = path;
  // The tests run in order: image name, parameter file, image load. The first failure shows its
  // word and stops the rest, and the file it concerns is dropped.
  if (!functions_.CheckMotFile()) {
    ShowFirmwareInfo(false);
    ShowError();
  } else if (!ReadDownloadIni(g_Target, g_IniPath)) {
    ShowIniInfo(false);
    ShowError();
  } else if (!functions_.LoadFirmwareImage()) {
    ShowFirmwareInfo(false);
    ShowError();
  } else {
    ShowFirmwareInfo(true);
  }
}

// Shared by OnExecute and OnSswMenu. The port is stored before the rate is checked, so a refusal
// for the rate still leaves the new g_PortName. For COIN MAIN the two refusals give 0x030008 and
// 0x030009.
bool CGuiDlg::TakePortAndBaud() {
  if (Selection(kPortList) < 0) {
    g_ErrorCode = MakeErrorCode(g_Target, 0, kCausePortNotChosen);
    ShowError();
    return false;
  }
  g_PortName = SelectedText(kPortList);
  if (Selection(kBaudList) < 0) {
    g_ErrorCode = MakeErrorCode(g_Target, 0, kCauseBaudNotChosen);
    ShowError();
    return false;
  }
  g_BaudRate = platform::AtoL32(SelectedText(kBaudList));
  return true;
}

void CGuiDlg::OnExecute() {
  radio_ = RadioIndex(kUpdateRadio);
  // CommonEnd judges the run by g_ErrorCode, so a word left by an earlier failure must not survive
  // into this one.
  g_ErrorCode = 0;
  if (!TakePortAndBaud()) return;
  switch (radio_) {
    case kUpdate: ExecuteUpdate(); break;
    case kLogCollection: ExecuteLogCollection(); break;
    case kSswSetting: ExecuteSswSetting(); break;
    case kVersionCheck: ExecuteVersionCheck(); break;
    default: break;
  }
}

// Only the first missing input is reported, in the order target, parameter file, image. With BILL
// MAIN and no parameter file the word is 0x01010B.
void CGuiDlg::ExecuteUpdate() {
  uint32_t word = 0;
  if (Selection(kTargetList) < 0) {
    word = kNoTargetWord;
  } else if (g_IniPath.empty()) {
    word = MakeErrorCode(g_Target, kStepFileOpen, kCauseNoIniFile);
  } else if (g_MotPath.empty()) {
    word = MakeErrorCode(g_Target, kStepFileOpen, kCauseNoMotFile);
  }
  if (word != 0) {
    g_ErrorCode = word;
    ShowError();
    return;
  }
  g_ForceWrite = IsChecked(kForce);
  WriteEventLog("Interactive[Execute]", UpdateEventText(SelectedText(kTargetList), g_PortName,
                                                        SelectedText(kBaudList), g_IniPath, g_MotPath, g_ForceWrite));
  if (g_DownloadParams.debug_log == 1 || g_DownloadParams.debug_log == 2) WriteDebugLog("", Sjis(u8"\nDL開始"));
  if (!functions_.RunUpdate(*this)) {
    // Nothing was written: the word names the unit that was not updated (there is no cause for
    // a window that cannot be made), and the message says why.
    g_ErrorCode = MakeErrorCode(g_Target, 0, 0);
    Message("Dialog box could not be created!");
    return;
  }
  CommonEnd();
}

void CGuiDlg::ExecuteLogCollection() {
  const int title = Selection(kLogTitles);
  if (title < 0 || title >= int(g_LogTitles.size())) {
    Message("Invalid Log Title. ");
    return;
  }
  const std::string output = Trim(output_path_);
  if (output.empty()) {
    Message("No output file specified.");
    return;
  }
  const std::string title_text = SelectedText(kLogTitles);
  WriteEventLog("Interactive[Execute]", LogEventText(SelectedText(kTargetList), g_PortName, SelectedText(kBaudList),
                                                     g_IniPath, title_text));
  {
    // The inner block ends the progress window and enables this dialog again before CommonEnd
    // opens a box on it.
    DialogProgress progress(*this, DialogProgress::Kind::kCounter);
    functions_.CollectLog(g_LogTitles[size_t(title)], MakeDatedLogName(output));
  }
  CommonEnd();
}

void CGuiDlg::ExecuteSswSetting() {
  if (g_Target != kTargetBillMain && g_Target != kTargetCoinMain) {
    g_ErrorCode = MakeErrorCode(g_Target, 0, kCauseWrongTarget);
    ShowError();
    Message("Choose 'BILL MAIN' or 'COIN MAIN'.");
    return;
  }
  const bool direct = IsChecked(kDirect);
  const std::string number_text = Text(kSswNumber), value_text = Text(kSswValue);
  // WriteSswTable sends whatever g_SswTable holds, so a direct input replaces the table for the
  // run, for example with {200: 0}. The copy is put back afterwards, keeping the file's table for
  // the next run.
  std::map<int, int> saved = g_SswTable;
  if (direct) {
    const auto number = ParseSswNumber(number_text);
    if (!number) {
      Message("Invalid SSW No.");
      SetFocus(kSswNumber);
      return;
    }
    const auto value = ParseSswValue(value_text);
    if (!value) {
      Message("Invalid SSW value.");
      SetFocus(kSswValue);
      return;
    }
    g_SswTable = {{*number, *value}};
  } else if (g_IniPath.empty() || g_SswTable.empty()) {
    g_ErrorCode = MakeErrorCode(g_Target, kStepFileOpen, g_IniPath.empty() ? kCauseNoIniFile : kCauseIniRead);
    ShowError();
    return;
  }
  // The event takes the typed texts, not the parsed numbers: an empty value is written as 0 but
  // logged as "VALUE=".
  WriteEventLog("Interactive[Execute]", SswEventText(SelectedText(kTargetList), g_PortName, SelectedText(kBaudList),
                                                     g_IniPath, direct, number_text, value_text));
  {
    DialogProgress progress(*this, DialogProgress::Kind::kCounter);
    functions_.WriteSswTable();
  }
  if (direct) g_SswTable = saved;
  CommonEnd();
}

// Does not end in CommonEnd: on success the version window takes the place of "Complete". No
// target is checked here.
void CGuiDlg::ExecuteVersionCheck() {
  WriteEventLog("Interactive[Execute]", VersionEventText(SelectedText(kTargetList), g_PortName, SelectedText(kBaudList)));
  bool read = false;
  {
    DialogProgress progress(*this, DialogProgress::Kind::kVersionRead);
    read = functions_.ReadVersions();
  }
  if (read) {
    functions_.ShowVersions(*this);
  } else {
    ShowError();
  }
}

// The closing debug line is written only for a run that left no error word, under the same
// debug_log values as the opening one in ExecuteUpdate.
void CGuiDlg::CommonEnd() {
  if (g_ErrorCode != 0) {
    ShowError();
    return;
  }
  if (g_DownloadParams.debug_log == 1 || g_DownloadParams.debug_log == 2) WriteDebugLog("", Sjis(u8"DL終了"));
  Message("Complete");
}

void CGuiDlg::OnSswMenu() {
  if (!TakePortAndBaud()) return;
  Enable(kSswMenu, false);
  const int result = functions_.RunSswMenu(*this);
  Enable(kSswMenu, true);
  if (result == platform::ui::kRunFailed) Message("Dialog box could not be created!");
}

// The one place in this class that ends the dialog, since OnOK and OnCancel are empty. Its result
// is kIdCancel.
void CGuiDlg::OnExit() {
  WriteEventLog("GUI[Exit]", "");
  EndDialog(platform::ui::kIdCancel);
}

}  // namespace vosik::gui
