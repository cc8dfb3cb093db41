// The dialog layer without its window system: dialog runs, handlers, data exchange, services,
// and the loading of the window system's library.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <mutex>
#include <thread>

#include "platform/text/text.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/ui.h"

namespace platform::ui {

namespace {

// ---------------------------------------------------------------------------------------------
// The window system and the dialog thread

std::atomic<Toolkit*> g_loaded{nullptr};
// MakeWindow reads this before it asks for the toolkit, so a forced failure does not load the
// window system.
std::atomic<bool> g_fail_creation{false};

// The four services are neither owned nor locked. A sink or picker that is set answers before the
// toolkit is looked up, so such a call needs no Qt and makes no thread check.
ModalRunner* g_runner = nullptr;
MessageBoxSink* g_sink = nullptr;
FolderPicker* g_folder_picker = nullptr;
FilePicker* g_file_picker = nullptr;

// The directory of the library (or program) that holds this code.
std::string OwnDirectory() {
  // dladdr names the loaded object that holds this function's own address, so the result does not
  // depend on the working directory.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  // "/opt/app/lib/libx.so" gives "/opt/app/lib"; a bare file name gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The window system's library: the copy the program links, else the one beside this library,
// never one found through a search path.
Toolkit* FindToolkit() {
  // A program that links the window system's library has the entry in its global scope. Asking
  // there first keeps a second copy from being loaded.
  void* entry = dlsym(RTLD_DEFAULT, kToolkitEntryName);
  if (entry == nullptr) {
    const std::string path = OwnDirectory() + "/" + kToolkitLibraryName;
    // The slash in the path makes dlopen take exactly this file. The handle is not closed, because
    // the toolkit's code has to stay mapped while its pointer is in use.
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) entry = dlsym(handle, kToolkitEntryName);
  }
  if (entry == nullptr) return nullptr;
  return reinterpret_cast<ToolkitEntry>(entry)();
}

// The static runs FindToolkit once, even when several threads arrive together, and it keeps a null
// result too: a failed load is not tried again. The copy in g_loaded lets PumpEvents see whether a
// toolkit is there without starting a load.
Toolkit* LoadToolkit() {
  static Toolkit* const toolkit = FindToolkit();
  g_loaded.store(toolkit);
  return toolkit;
}

// The toolkit when this is the dialog thread; null otherwise.
Toolkit* DialogThreadToolkit() {
  // OnDialogThread makes the application when there is none, so the first call that gets here also
  // settles which thread is the dialog thread.
  Toolkit* toolkit = LoadToolkit();
  return toolkit != nullptr && toolkit->OnDialogThread() ? toolkit : nullptr;
}

std::string ExecutableTitle() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the returned length alone bounds the text.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string name(buffer, static_cast<size_t>(n));
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  name = name.substr(name.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.c" gives "a.b". A dot in first place, as in ".tool", does
  // not start an extension.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Guards the title, its flag and the image table below.
std::mutex g_app_mutex;
std::string g_title;
bool g_title_set = false;
// The transparent comparison lets ImageBytes search with a string_view without building a string.
std::map<std::string, std::string, std::less<>> g_images;

}  // namespace

Window* WindowOf(const Dialog* dialog) { return dialog != nullptr ? dialog->window_.get() : nullptr; }

// ---------------------------------------------------------------------------------------------
// Dialog: running

Dialog::Dialog(DialogTemplate dialog_template, Dialog* owner)
    : template_(std::move(dialog_template)), owner_(owner) {}

// The subclass part is already gone here, so a virtual call made during the teardown reaches the
// base versions.
Dialog::~Dialog() { DropWindow(); }

bool Dialog::MakeWindow() {
  // A dialog holds one window at a time; a second run or Create fails here and leaves the live
  // window in place.
  if (window_ != nullptr || g_fail_creation.load()) return false;
  Toolkit* toolkit = DialogThreadToolkit();
  if (toolkit == nullptr) return false;
  // modal_ is passed on, so RunModal and Create must set it before they call this.
  window_ = toolkit->MakeWindow(template_, *this, WindowOf(owner_), modal_);
  if (window_ == nullptr) return false;
  // The state of an earlier run is reset only once the new window exists, and before OnInitDialog
  // runs. A failed attempt therefore leaves the last result readable, and an old end cannot stop
  // the new run.
  ended_ = false;
  result_ = kIdCancel;
  colours_.clear();
  return true;
}

// The member is emptied before the window is destroyed, so whatever the teardown calls back finds
// no window, and control calls then do nothing.
void Dialog::DropWindow() {
  if (window_ == nullptr) return;
  std::unique_ptr<Window> window = std::move(window_);
  window.reset();
}

int Dialog::RunModal() {
  modal_ = true;
  if (!MakeWindow()) {
    modal_ = false;
    return kRunFailed;
  }
  // While this is set EndDialog only records its code, because there is no loop to leave yet.
  in_init_ = true;
  // The return value is not used; only ended_ decides whether the dialog is shown.
  OnInitDialog();
  in_init_ = false;
  if (!ended_) {
    // Colours are asked for after OnInitDialog, so OnCtlColor can depend on what that set up, and
    // before the window shows.
    ResolveColours();
    window_->ShowWindow(true);
    if (g_runner != nullptr) {
      g_runner->Run(*this);
    } else {
      // The loop's own return value is dropped, since result_ already holds the code to return.
      window_->RunLoop();
    }
    // Covers a runner that returns, or a loop that stops, without EndDialog having been called.
    // After EndDialog(5) this call changes nothing and the run still returns 5.
    EndDialog(kIdCancel);  // keeps the code of an earlier end
  }
  const int code = result_;
  DropWindow();
  modal_ = false;
  return code;
}

void Dialog::EndDialog(int code) {
  // The first code wins, but a later call still goes on below, so it asks the loop to exit again
  // with that first code.
  if (!ended_) {
    ended_ = true;
    result_ = code;
  }
  // During OnInitDialog the record is enough: RunModal and Create look at ended_ when it returns.
  if (window_ == nullptr || in_init_) return;
  if (modal_) {
    window_->ExitLoop(result_);
  } else {
    window_->ShowWindow(false);
  }
}

bool Dialog::Create() {
  modal_ = false;
  if (!MakeWindow()) return false;
  in_init_ = true;
  OnInitDialog();
  in_init_ = false;
  ResolveColours();
  // EndDialog inside OnInitDialog skipped the hiding, so it is made up for here. The window still
  // exists and the result is true; a caller learns of the early end from Ended().
  if (ended_) window_->ShowWindow(false);
  return true;
}

void Dialog::Destroy() {
  // RunModal is still on the stack and uses window_ after its wait, so the window must not go away
  // under it.
  if (modal_) {
    EndDialog(kIdCancel);  // the run removes the window when its wait is over
    return;
  }
  DropWindow();
}

bool Dialog::UpdateData(bool save) {
  // Each pass has its own exchange and so starts with a clear failure flag. Only a refused number
  // while saving sets it, so UpdateData(false) returns true.
  DataExchange exchange(*this, save);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

bool Dialog::OnInitDialog() {
  // The window exists but is not shown by this layer yet. An override that does not call the base
  // must load the fields itself.
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
  // A refused number leaves the dialog open, though fields bound before it have already taken
  // their new values.
  if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

void Dialog::OnTimer(int) {}

ControlColours Dialog::OnCtlColor(int, ControlKind) { return {}; }

void Dialog::OnClick(int id, std::function<void()> handler) {
  // The key pairs the id with the kind of notification, so one control can have a click handler
  // and a text handler side by side.
  handlers_[{id, Notification::kClicked}] = std::move(handler);
}

void Dialog::OnSelectionChange(int id, std::function<void()> handler) {
  handlers_[{id, Notification::kSelectionChanged}] = std::move(handler);
}

void Dialog::OnTextChange(int id, std::function<void()> handler) {
  handlers_[{id, Notification::kTextChanged}] = std::move(handler);
}

void Dialog::Notify(int id, Notification notification) {
  const auto it = handlers_.find({id, notification});
  // A handler registered for kIdOk or kIdCancel takes the place of OnOK or OnCancel, so it must
  // call that itself when the usual ending is wanted too. Other notifications without a handler
  // are dropped.
  if (it != handlers_.end()) {
    const std::function<void()> handler = it->second;  // it may replace itself while it runs
    handler();
  } else if (notification == Notification::kClicked && id == kIdOk) {
    OnOK();
  } else if (notification == Notification::kClicked && id == kIdCancel) {
    OnCancel();
  }
}

void Dialog::FireTimer(int timer_id) {
  // The check drops a tick for a timer that is not set, or one that comes when there is no window.
  if (HasTimer(timer_id)) OnTimer(timer_id);
}

void Dialog::ResolveColours() {
  if (window_ == nullptr) return;
  for (const ControlTemplate& control : template_.controls) {
    const bool coloured = control.kind == ControlKind::kStatic || control.kind == ControlKind::kGroup ||
                          control.kind == ControlKind::kPicture;
    // Controls that carry kNoId cannot be addressed on their own, so they keep the default look.
    if (!coloured || control.id == kNoId) continue;
    const ControlColours colours = OnCtlColor(control.id, control.kind);
    // A default answer is skipped only when nothing was recorded for the control. If a label was
    // red and now answers the default, it has an entry, so the default is sent and clears the red.
    if (colours == ControlColours{} && !colours_.contains(control.id)) continue;
    colours_[control.id] = colours;
    window_->SetColours(control.id, colours);
  }
}

void Dialog::RefreshColours() { ResolveColours(); }

ControlColours Dialog::ResolvedColours(int id) const {
  const auto it = colours_.find(id);
  return it == colours_.end() ? ControlColours{} : it->second;
}

// ---------------------------------------------------------------------------------------------
// Dialog: controls. Each call goes to the window when there is one.

bool Dialog::HasControl(int id) const { return window_ && window_->HasControl(id); }
std::string Dialog::Text(int id) const { return window_ ? window_->Text(id) : std::string(); }
void Dialog::SetText(int id, std::string_view text) { if (window_) window_->SetText(id, text); }
void Dialog::Enable(int id, bool enabled) { if (window_) window_->Enable(id, enabled); }
bool Dialog::IsEnabled(int id) const { return window_ && window_->IsEnabled(id); }
void Dialog::Show(int id, bool shown) { if (window_) window_->Show(id, shown); }
bool Dialog::IsShown(int id) const { return window_ && window_->IsShown(id); }
void Dialog::SetCheck(int id, bool checked) { if (window_) window_->SetCheck(id, checked); }
bool Dialog::IsChecked(int id) const { return window_ && window_->IsChecked(id); }
int Dialog::RadioIndex(int first_id) const { return window_ ? window_->RadioIndex(first_id) : -1; }
void Dialog::SetRadioIndex(int first_id, int index) { if (window_) window_->SetRadioIndex(first_id, index); }

int Dialog::AddEntry(int id, std::string_view text) {
  const ControlTemplate* control = template_.Find(id);
  // The template is needed for the sorting flag, so an id it does not hold gives -1.
  if (window_ == nullptr || control == nullptr) return -1;
  if (!control->Has(kSorted)) return window_->InsertEntry(id, -1, text);
  int index = 0;
  // The scan stops at the first entry the new text sorts before. With entries A and C, adding B
  // passes 0, stops at 1 and goes in between; a text not less than an entry lands after it.
  const int count = window_->EntryCount(id);
  while (index < count && !EntryLess(text, window_->EntryText(id, index))) ++index;
  return window_->InsertEntry(id, index, text);
}

int Dialog::InsertEntry(int id, int index, std::string_view text) {
  // The index is passed on even for a sorted control. AddEntry relies on the existing order, so
  // entries placed out of order here shift where later ones land.
  return window_ ? window_->InsertEntry(id, index, text) : -1;
}
void Dialog::ResetEntries(int id) { if (window_) window_->ResetEntries(id); }
int Dialog::EntryCount(int id) const { return window_ ? window_->EntryCount(id) : 0; }
std::string Dialog::EntryText(int id, int index) const {
  return window_ ? window_->EntryText(id, index) : std::string();
}
int Dialog::Selection(int id) const { return window_ ? window_->Selection(id) : -1; }
void Dialog::Select(int id, int index) { if (window_) window_->Select(id, index); }

int Dialog::FindPrefix(int id, std::string_view prefix, int after) const {
  const int count = EntryCount(id);
  // The default -1 starts at entry 0, and anything lower is raised to 0 as well.
  for (int index = std::max(after + 1, 0); index < count; ++index) {
    const std::string entry = EntryText(id, index);
    // The length test comes first, so an entry shorter than the prefix cannot match. For prefix
    // "ab" the entry "ABC" is cut to "AB" and matches.
    if (entry.size() >= prefix.size() && EqualsIgnoreCase(std::string_view(entry).substr(0, prefix.size()), prefix))
      return index;
  }
  return -1;
}

int Dialog::SelectPrefix(int id, std::string_view prefix) {
  const int index = FindPrefix(id, prefix);
  if (index >= 0) Select(id, index);
  return index;
}

void Dialog::SetRange(int id, int minimum, int maximum) { if (window_) window_->SetRange(id, minimum, maximum); }
void Dialog::SetPos(int id, int position) { if (window_) window_->SetPos(id, position); }
int Dialog::Pos(int id) const { return window_ ? window_->Pos(id) : 0; }
void Dialog::SetColumns(int id, const std::vector<Column>& columns) { if (window_) window_->SetColumns(id, columns); }
int Dialog::AddRow(int id, const std::vector<std::string>& cells) { return window_ ? window_->AddRow(id, cells) : -1; }
int Dialog::RowCount(int id) const { return window_ ? window_->RowCount(id) : 0; }
std::string Dialog::CellText(int id, int row, int column) const {
  return window_ ? window_->CellText(id, row, column) : std::string();
}

void Dialog::SetBackground(int id, Rgb colour) {
  // Only the background changes; a recorded text colour stays and is sent along. MakeWindow clears
  // these records, so call this once the window exists, for example in OnInitDialog.
  colours_[id].background = colour;
  if (window_) window_->SetColours(id, colours_[id]);
}

void Dialog::SetFixedPitchFont(int id, int points) { if (window_) window_->SetFixedPitchFont(id, points); }
void Dialog::SetLimit(int id, int max_characters) { if (window_) window_->SetLimit(id, max_characters); }
void Dialog::SetFocus(int id) { if (window_) window_->SetFocus(id); }
int Dialog::FocusedId() const { return window_ ? window_->FocusedId() : kNoId; }

void Dialog::SetCaption(std::string_view caption) { if (window_) window_->SetCaption(caption); }
std::string Dialog::Caption() const { return window_ ? window_->Caption() : std::string(); }
void Dialog::SetIcon(std::string_view image_name) { if (window_) window_->SetIcon(ImageBytes(image_name)); }
void Dialog::CentreOnOwner() { if (window_) window_->CentreOnOwner(); }
void Dialog::EnableWindow(bool enabled) { if (window_) window_->EnableWindow(enabled); }
bool Dialog::IsWindowEnabled() const { return window_ && window_->IsWindowEnabled(); }
void Dialog::ShowWindow(bool shown) { if (window_) window_->ShowWindow(shown); }
bool Dialog::IsWindowShown() const { return window_ && window_->IsWindowShown(); }
void Dialog::SetTimer(int timer_id, int interval_ms) { if (window_) window_->SetTimer(timer_id, interval_ms); }
void Dialog::KillTimer(int timer_id) { if (window_) window_->KillTimer(timer_id); }
bool Dialog::HasTimer(int timer_id) const { return window_ && window_->HasTimer(timer_id); }
bool Dialog::SaveImage(const std::string& png_path) const { return window_ && window_->SaveImage(png_path); }

// ---------------------------------------------------------------------------------------------
// Data exchange

void DataExchange::Text(int id, std::string& text) {
  // After a refused number the remaining fields keep their old values, and the user gets one
  // prompt per exchange, not one for each bad box.
  if (failed_) return;
  if (saving_) {
    text = dialog_.Text(id);
  } else {
    dialog_.SetText(id, text);
  }
}

void DataExchange::EntryIndex(int id, int& index) {
  if (failed_) return;
  if (saving_) {
    index = dialog_.Selection(id);
  } else {
    dialog_.Select(id, index);
  }
}

void DataExchange::EntryText(int id, std::string& text) {
  if (failed_) return;
  const ControlTemplate* control = dialog_.Template().Find(id);
  // The text of a drop field may match none of its entries, so it is moved as plain text and not
  // through the selection.
  if (control != nullptr && control->kind == ControlKind::kDropField) {
    Text(id, text);
  } else if (saving_) {
    const int index = dialog_.Selection(id);
    text = index >= 0 ? dialog_.EntryText(id, index) : std::string();
  } else {
    // This matches by prefix: "10" selects an earlier "100" if the list has one. Without a match
    // the old selection stays.
    dialog_.SelectPrefix(id, text);
  }
}

void DataExchange::RadioIndex(int first_id, int& index) {
  if (failed_) return;
  if (saving_) {
    index = dialog_.RadioIndex(first_id);
  } else {
    dialog_.SetRadioIndex(first_id, index);
  }
}

void DataExchange::Check(int id, int& state) {
  if (failed_) return;
  if (saving_) {
    state = dialog_.IsChecked(id) ? 1 : 0;
  } else {
    // Every nonzero state checks the box, so a field holding 2 comes back as 1 after a save.
    dialog_.SetCheck(id, state != 0);
  }
}

void DataExchange::Number(int id, uint32_t& value) {
  if (failed_) return;
  if (!saving_) {
    dialog_.SetText(id, std::to_string(value));
  } else if (const std::optional<uint32_t> number = ParseUnsignedText(dialog_.Text(id))) {
    // The field is written only for a valid number; a refused text leaves its former value.
    value = *number;
  } else {
    Fail(id, UnsignedPrompt());
  }
}

void DataExchange::Number(int id, int32_t& value) {
  if (failed_) return;
  if (!saving_) {
    dialog_.SetText(id, std::to_string(value));
  } else if (const std::optional<int32_t> number = ParseSignedText(dialog_.Text(id))) {
    value = *number;
  } else {
    Fail(id, SignedPrompt());
  }
}

void DataExchange::Fail(int id, std::string_view prompt) {
  failed_ = true;
  MessageBox(&dialog_, prompt, {}, MessageIcon::kWarning);
  // The focus moves last, once the message box has closed, so the user lands on the box to
  // correct.
  dialog_.SetFocus(id);
}

namespace {

// Only blanks and tabs go. A line break stays and makes the number invalid. The result points into
// the caller's text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Sign and magnitude of a whole decimal number (saturated at 2^33, which is past every limit).
struct Parsed {
  bool negative = false;
  uint64_t magnitude = 0;
};

std::optional<Parsed> ParseDecimal(std::string_view text) {
  text = TrimBlanks(text);
  Parsed parsed;
  // The first character is kept before the sign is cut off, because the zero rule at the end needs
  // it.
  const char first = text.empty() ? '\0' : text.front();
  if (first == '+' || first == '-') {
    parsed.negative = first == '-';
    text.remove_prefix(1);
  }
  // Refuses an empty text, blanks alone and a sign with nothing after it.
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping after every digit keeps the product below 2^33 * 10 + 10, far inside 64 bits,
    // however long the text is. For 99999999999 the tenth digit passes 8589934592 and is cut to
    // it, and so is the eleventh.
    parsed.magnitude = std::min<uint64_t>(parsed.magnitude * 10 + static_cast<uint64_t>(c - '0'), 1ull << 33);
  }
  // "000" starts with a zero and reads as 0, while "+00" is refused; "+01" has a nonzero magnitude
  // and reads as 1.
  if (parsed.magnitude == 0 && first != '0') return std::nullopt;  // "+0" and "-0" read as no number
  return parsed;
}

}  // namespace

std::optional<uint32_t> ParseUnsignedText(std::string_view text) {
  const std::optional<Parsed> parsed = ParseDecimal(text);
  // "-5" is a whole number to ParseDecimal, so the sign is refused here.
  if (!parsed || parsed->negative) return std::nullopt;
  return static_cast<uint32_t>(std::min<uint64_t>(parsed->magnitude, UINT32_MAX));
}

std::optional<int32_t> ParseSignedText(std::string_view text) {
  const std::optional<Parsed> parsed = ParseDecimal(text);
  if (!parsed) return std::nullopt;
  // The negation is done in 64 bits because 2147483648, the magnitude of INT32_MIN, does not fit a
  // positive int32_t.
  if (parsed->negative) return static_cast<int32_t>(-std::min<int64_t>(static_cast<int64_t>(parsed->magnitude), 1ll << 31));
  return static_cast<int32_t>(std::min<uint64_t>(parsed->magnitude, INT32_MAX));
}

std::string UnsignedPrompt() { return Sjis(u8"正の整数を入力してください。"); }
std::string SignedPrompt() { return Sjis(u8"整数を入力してください。"); }

// ---------------------------------------------------------------------------------------------
// Message boxes and pickers

int MessageBox(const Dialog* owner, std::string_view text, std::string_view title, MessageIcon icon,
               MessageButtons buttons) {
  // The request is complete, default title included, before anyone sees it, so a sink records the
  // same one the toolkit would get.
  MessageBoxRequest request{std::string(text), title.empty() ? ApplicationTitle() : std::string(title), icon,
                            buttons, owner != nullptr ? owner->Template().id : 0};
  if (g_sink != nullptr) return g_sink->Show(request);
  Toolkit* toolkit = DialogThreadToolkit();
  return toolkit != nullptr ? toolkit->ShowMessageBox(request, WindowOf(owner)) : kIdCancel;
}

FolderChoice PickFolder(const Dialog* owner, std::string_view title) {
  if (g_folder_picker != nullptr) return g_folder_picker->Pick(title);
  Toolkit* toolkit = DialogThreadToolkit();
  // A default FolderChoice has the outcome kCancelled.
  return toolkit != nullptr ? toolkit->PickFolder(title, WindowOf(owner)) : FolderChoice{};
}

std::optional<std::string> PickFile(const Dialog* owner, const FileRequest& request) {
  if (g_file_picker != nullptr) return g_file_picker->Pick(request);
  Toolkit* toolkit = DialogThreadToolkit();
  return toolkit != nullptr ? toolkit->PickFile(request, WindowOf(owner)) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Application

void SetApplicationTitle(std::string_view title) {
  std::scoped_lock lock(g_app_mutex);
  g_title = title;
  // A flag and not a test for an empty title, so a title set to empty on purpose is not replaced
  // by the executable's name.
  g_title_set = true;
}

std::string ApplicationTitle() {
  std::scoped_lock lock(g_app_mutex);
  if (!g_title_set) {
    g_title = Utf8ToCp932(ExecutableTitle());
    g_title_set = true;
  }
  return g_title;
}

void RegisterImage(std::string_view name, std::string_view bytes) {
  std::scoped_lock lock(g_app_mutex);
  // The bytes are copied, so the caller's buffer need not outlive the call.
  g_images[std::string(name)] = std::string(bytes);
}

std::string_view ImageBytes(std::string_view name) {
  std::scoped_lock lock(g_app_mutex);
  const auto it = g_images.find(name);
  // The view points into the table's own copy and holds until the same name is registered again.
  return it == g_images.end() ? std::string_view() : std::string_view(it->second);
}

bool Available() { return DialogThreadToolkit() != nullptr; }

bool HostApplicationHere() {
  // A host with a window-system application has Qt loaded already; without it there is nothing
  // to ask, and nothing is loaded for the question.
  if (dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD) == nullptr) return false;
  Toolkit* toolkit = LoadToolkit();
  // The order matters: OnDialogThread would make an application where there is none, so it is
  // asked only after the toolkit has reported one.
  return toolkit != nullptr && toolkit->HostApplicationHere() && toolkit->OnDialogThread();
}

void PumpEvents() {
  // Reads g_loaded instead of calling LoadToolkit, so that pumping in a program without dialogs
  // loads nothing.
  Toolkit* toolkit = g_loaded.load();
  if (toolkit != nullptr && toolkit->OnDialogThread()) toolkit->PumpEvents();
}

// ---------------------------------------------------------------------------------------------
// Services

void SetModalRunner(ModalRunner* runner) { g_runner = runner; }
void SetMessageBoxSink(MessageBoxSink* sink) { g_sink = sink; }
void SetFolderPicker(FolderPicker* picker) { g_folder_picker = picker; }
void SetFilePicker(FilePicker* picker) { g_file_picker = picker; }
void FailDialogCreationForTesting(bool fail) { g_fail_creation.store(fail); }

void ScriptedModalRunner::Run(Dialog& dialog) {
  runs_.push_back(dialog.Template().id);
  if (scripts_.empty()) {
    ++unscripted_;
    // The dialog is left without an end here; RunModal then ends it with kIdCancel.
    return;
  }
  // The script leaves the queue before it runs, so a dialog it opens takes the following one. The
  // local keeps the running function alive after the pop.
  const Script script = std::move(scripts_.front());
  scripts_.pop_front();
  script(dialog);
}

int RecordingMessageBoxSink::Show(const MessageBoxRequest& request) {
  shown_.push_back(request);
  // A queued answer is returned as it is, without a check that the box has such a button.
  if (!answers_.empty()) {
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  switch (request.buttons) {
    case MessageButtons::kYesNo:
    case MessageButtons::kYesNoCancel:
      return kIdYes;
    case MessageButtons::kRetryCancel:
      return kIdRetry;
    case MessageButtons::kAbortRetryIgnore:
      return kIdAbort;
    // kOk and kOkCancel both have OK as their first button.
    default:
      return kIdOk;
  }
}

FolderChoice ScriptedFolderPicker::Pick(std::string_view title) {
  titles_.emplace_back(title);
  if (answers_.empty()) return {};
  FolderChoice choice = std::move(answers_.front());
  answers_.pop_front();
  return choice;
}

std::optional<std::string> ScriptedFilePicker::Pick(const FileRequest& request) {
  requests_.push_back(request);
  // A queued nullopt also means cancelled but uses up its place, so a test can cancel one request
  // and answer the next.
  if (answers_.empty()) return std::nullopt;
  std::optional<std::string> path = std::move(answers_.front());
  answers_.pop_front();
  return path;
}

ScopedTestServices::ScopedTestServices() {
  // The services are installed by address, which ties them to this object and is why it cannot be
  // copied.
  SetModalRunner(&runner);
  SetMessageBoxSink(&boxes);
  SetFolderPicker(&folders);
  SetFilePicker(&files);
}

// Puts back the window system's own services, not any that were set before this object was made.
ScopedTestServices::~ScopedTestServices() {
  SetModalRunner(nullptr);
  SetMessageBoxSink(nullptr);
  SetFolderPicker(nullptr);
  SetFilePicker(nullptr);
}

}  // namespace platform::ui
