#pragma once
// Dialogs by template and control id, in place of the original platform's dialog classes.
//
// A Dialog is made from a DialogTemplate (dialog_template.h, templates as data in resources/).
// It runs modally (RunModal; runs nest: a handler may run another dialog) or modeless (Create,
// then Destroy). A subclass gives it its behaviour as the original's dialog classes did:
// OnInitDialog, DoDataExchange, OnOK, OnCancel, OnTimer and OnCtlColor are virtual, and
// clicks, selection changes and text changes reach handlers registered by control id. All
// else addresses controls by id: texts, enabled and visible states, checks, radio groups,
// list entries and selection, progress bars, report lists, colours, fonts, focus.
//
// Keep a dialog's rules (which values show, what a save writes) in classes without windows;
// the Dialog subclass only moves texts, indices and states between them and the controls.
//
// Texts are CP932 on this side of the layer; the window system gets Unicode.
//
// The window system is Qt Widgets, kept in its own shared library (libostrel_ui_qt.so, beside
// the platform library) that this layer loads the first time a window, a message box or a
// picker is needed. A library that never shows a dialog therefore never loads Qt; a program
// that links the Qt library uses it as it is. The first use makes the process's QApplication
// on the calling thread unless one exists (with the style "Fusion" and a Japanese font); that
// thread is the dialog thread. Every call of this header belongs on the dialog thread: from
// another thread RunModal and Create fail (kRunFailed, false), message boxes and pickers
// answer as cancelled, and control calls do nothing and read as empty. While a modal run waits
// for its end, the dialog thread's message queue (platform/messages) is still pumped.
//
// Tests replace the modal loop, the message boxes and the pickers (see "Services") and drive
// the real widgets offscreen (QT_QPA_PLATFORM=offscreen) through platform/ui/testing.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace platform::ui {

class Window;
class DataExchange;

// Results of a run and of message boxes (the original platform's button ids).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
// RunModal's result when the dialog cannot be made (and so was never shown).
inline constexpr int kRunFailed = -1;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// What OnCtlColor answers for one control: a text colour and a background, each optional
// (unset: the default look).
struct ControlColours {
  std::optional<Rgb> text;
  std::optional<Rgb> background;
  bool operator==(const ControlColours&) const = default;
};

// A column of a report list.
struct Column {
  std::string title;  // CP932
  int width = 80;     // pixels
};

// ---------------------------------------------------------------------------------------------
// Dialog

class Dialog {
 public:
  // The template is copied. The owner (may be null) is the dialog whose window this one's
  // window belongs to: a modal run blocks it, and CentreOnOwner centres on it.
  explicit Dialog(DialogTemplate dialog_template, Dialog* owner = nullptr);
  virtual ~Dialog();  // destroys a window that is still there
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const DialogTemplate& Template() const { return template_; }
  Dialog* Owner() const { return owner_; }
  void SetOwner(Dialog* owner) { owner_ = owner; }

  // -- Running ---------------------------------------------------------------------------------
  // Makes the window from the template, runs OnInitDialog and, unless that ended the dialog,
  // shows the window and waits until EndDialog; then the window is destroyed. Returns the code
  // given to EndDialog: when OnInitDialog ended the dialog, at once and without showing it.
  // kRunFailed when the window cannot be made: no window system can be loaded, this is not the
  // dialog thread, this object has a window already, or creation fails for a test.
  int RunModal();
  // Ends the dialog with a code. In a modal run the run returns it; a modeless window is hidden
  // (Destroy removes it). Ending twice keeps the first code.
  void EndDialog(int code);
  // Modeless: makes the window and runs OnInitDialog; ShowWindow shows it. False when the
  // window cannot be made.
  bool Create();
  // Removes the window (modeless, or a modal one from inside its own run: the run then returns
  // kIdCancel unless the dialog was ended). Nothing when there is none.
  void Destroy();
  bool HasWindow() const { return window_ != nullptr; }
  // Whether EndDialog was called since the window was made, and with which code.
  bool Ended() const { return ended_; }
  int ResultCode() const { return result_; }

  // Moves every field that DoDataExchange binds: from the controls to the fields (save) or
  // back. False when a control's text could not be taken (the exchange prompted the user and
  // put the focus on that control); the fields bound before it were moved.
  bool UpdateData(bool save = true);

  // -- Controls by id (nothing, empty or false for an id the template does not hold) -----------
  bool HasControl(int id) const;
  std::string Text(int id) const;  // multi-line boxes give "\r\n" line breaks
  void SetText(int id, std::string_view text);
  void Enable(int id, bool enabled = true);
  bool IsEnabled(int id) const;
  void Show(int id, bool shown = true);
  bool IsShown(int id) const;  // the control's own flag, whether or not the window is shown
  void SetCheck(int id, bool checked);
  bool IsChecked(int id) const;
  // The radio group that holds the radio button `first_id`: which of its buttons is on,
  // counted from 0 in template order (-1: none), and switching one on (-1: all off).
  int RadioIndex(int first_id) const;
  void SetRadioIndex(int first_id, int index);

  // Lists (drop lists, drop fields, list boxes). AddEntry puts the entry at its sorted place
  // when the control keeps its entries sorted, else at the end; both return the index.
  int AddEntry(int id, std::string_view text);
  int InsertEntry(int id, int index, std::string_view text);  // index -1: at the end
  void ResetEntries(int id);
  int EntryCount(int id) const;
  std::string EntryText(int id, int index) const;
  int Selection(int id) const;  // -1: none
  void Select(int id, int index);  // -1: none (a drop field keeps its field text)
  // The first entry after `after` whose text begins with `prefix`, ASCII letters compared
  // without case; an empty prefix finds the first entry. -1 when none does.
  int FindPrefix(int id, std::string_view prefix, int after = -1) const;
  // Selects FindPrefix(id, prefix) and returns it; no match leaves the selection as it was.
  int SelectPrefix(int id, std::string_view prefix);

  // Progress bars.
  void SetRange(int id, int minimum, int maximum);
  void SetPos(int id, int position);
  int Pos(int id) const;

  // Report lists: SetColumns replaces columns and rows; AddRow returns the row's index.
  void SetColumns(int id, const std::vector<Column>& columns);
  int AddRow(int id, const std::vector<std::string>& cells);
  int RowCount(int id) const;
  std::string CellText(int id, int row, int column) const;

  // Look. SetBackground gives a text box (edit) its background. Colours of labels and group
  // frames come from OnCtlColor: asked for each of them when the window is made and again on
  // RefreshColours. ResolvedColours is what was applied to a control (empty: the default).
  void SetBackground(int id, Rgb colour);
  void RefreshColours();
  ControlColours ResolvedColours(int id) const;
  void SetFixedPitchFont(int id, int points);
  void SetLimit(int id, int max_characters);
  void SetFocus(int id);
  int FocusedId() const;  // kNoId when no control of this dialog has the focus

  // -- The window --------------------------------------------------------------------------------
  void SetCaption(std::string_view caption);
  std::string Caption() const;
  // The window's icon, by name from the image table (RegisterImage).
  void SetIcon(std::string_view image_name);
  void CentreOnOwner();  // on the screen when there is no owner window
  void EnableWindow(bool enabled);
  bool IsWindowEnabled() const;
  void ShowWindow(bool shown);
  bool IsWindowShown() const;
  // Timers of this window: OnTimer(timer_id) every interval on the dialog thread while the
  // thread runs its event loop (a modal run, or PumpEvents). Setting an id again restarts it.
  void SetTimer(int timer_id, int interval_ms);
  void KillTimer(int timer_id);
  bool HasTimer(int timer_id) const;
  // Renders the window as it would show into a PNG file (shown or not). False on failure.
  bool SaveImage(const std::string& png_path) const;

  // What the window system calls; also how tests fire a control's notification as the widget
  // would. A click of kIdOk or kIdCancel without a handler of its own goes to OnOK / OnCancel.
  enum class Notification { kClicked, kSelectionChanged, kTextChanged };
  void Notify(int id, Notification notification);
  void FireTimer(int timer_id);  // as the timer does: OnTimer, when the timer is set

 protected:
  // The base moves the fields to the controls (UpdateData(false)) and returns true.
  virtual bool OnInitDialog();
  // Binds fields to controls (see DataExchange). The base binds nothing.
  virtual void DoDataExchange(DataExchange& exchange);
  // The base takes the controls into the fields and, when that worked, ends with kIdOk.
  virtual void OnOK();
  // The base ends with kIdCancel. Escape and the window's close box come here too.
  virtual void OnCancel();
  virtual void OnTimer(int timer_id);
  // Colours of a label, a picture or a group frame. The base answers the default look.
  virtual ControlColours OnCtlColor(int id, ControlKind kind);

  // Handlers by control id; registering again replaces the handler.
  void OnClick(int id, std::function<void()> handler);
  void OnSelectionChange(int id, std::function<void()> handler);
  void OnTextChange(int id, std::function<void()> handler);

 private:
  friend Window* WindowOf(const Dialog* dialog);
  bool MakeWindow();
  void DropWindow();
  void ResolveColours();

  DialogTemplate template_;
  Dialog* owner_;
  std::unique_ptr<Window> window_;
  bool ended_ = false;
  int result_ = kIdCancel;
  bool in_init_ = false;
  bool modal_ = false;
  std::map<std::pair<int, Notification>, std::function<void()>> handlers_;
  std::map<int, ControlColours> colours_;
};

// ---------------------------------------------------------------------------------------------
// Data exchange: DoDataExchange calls one of these per bound field, in order. When saving
// (controls to fields) and a number box holds no valid number, the user is prompted, the focus
// goes to that box, and every later call of the same exchange does nothing.

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  bool Saving() const { return saving_; }
  bool Failed() const { return failed_; }

  void Text(int id, std::string& text);
  // A list's selected entry index (-1: none).
  void EntryIndex(int id, int& index);
  // A drop list: the selected entry's text (saving) / selects the first entry that begins with
  // the text (loading). A drop field: its field text both ways.
  void EntryText(int id, std::string& text);
  // The radio group of `first_id`: which button is on (-1: none).
  void RadioIndex(int first_id, int& index);
  // A check box: 0 off, 1 on.
  void Check(int id, int& state);
  // A number box as the original platform's 32-bit numbers (see ParseUnsignedText and
  // ParseSignedText); loading writes the number in decimal.
  void Number(int id, uint32_t& value);
  void Number(int id, int32_t& value);

 private:
  void Fail(int id, std::string_view prompt);

  Dialog& dialog_;
  bool saving_;
  bool failed_ = false;
};

// How a number box's text reads as a number: blanks and tabs around the number are allowed;
// unsigned: an optional "+" and decimal digits, no "-", above 4294967295 gives 4294967295;
// signed: an optional sign, beyond the 32-bit range gives INT32_MIN or INT32_MAX. Anything
// else, and a zero not written with "0" first ("", "+0", "-0"), is not a number.
std::optional<uint32_t> ParseUnsignedText(std::string_view text);
std::optional<int32_t> ParseSignedText(std::string_view text);
// The prompts shown for a box that holds no number (CP932).
std::string UnsignedPrompt();
std::string SignedPrompt();

// ---------------------------------------------------------------------------------------------
// Message boxes and pickers

enum class MessageIcon { kNone, kInformation, kWarning, kQuestion, kStop };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore };

struct MessageBoxRequest {
  std::string text;   // CP932, "\n" or "\r\n" between lines
  std::string title;  // CP932; the application title when the caller gave none
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  int owner_template = 0;  // the owner dialog's template id, 0 without an owner
  bool operator==(const MessageBoxRequest&) const = default;
};

// Shows a modal message box and returns the id of the button pressed (kIdOk ...); closing it
// without a button gives kIdCancel (kIdOk when OK is its only button). An empty title means
// ApplicationTitle(). Off the dialog thread, or without a window system: kIdCancel.
int MessageBox(const Dialog* owner, std::string_view text, std::string_view title = {},
               MessageIcon icon = MessageIcon::kNone, MessageButtons buttons = MessageButtons::kOk);

// The folder picker's three outcomes.
struct FolderChoice {
  enum class Outcome { kCancelled, kPath, kNoPath };
  Outcome outcome = Outcome::kCancelled;
  std::string path;  // CP932, with kPath
  bool operator==(const FolderChoice&) const = default;
};
// Lets the user choose a file-system folder. A choice that is not an existing folder of the
// file system gives kNoPath.
FolderChoice PickFolder(const Dialog* owner, std::string_view title);

struct FileRequest {
  std::string title;  // CP932; empty: the window system's own
  // The original platform's filter text: "ini file(*.ini)|*.ini||" (name|pattern pairs).
  std::string filter;
  std::string default_extension;  // added to a typed name without one ("mot")
  std::string initial_path;
  bool operator==(const FileRequest&) const = default;
};
// Lets the user choose an existing file to open; the full path, or nullopt when cancelled.
std::optional<std::string> PickFile(const Dialog* owner, const FileRequest& request);

// ---------------------------------------------------------------------------------------------
// Application

// The title of message boxes that give none. Default: the executable's file name without its
// extension ("Ondara" for Ondara.EXE).
void SetApplicationTitle(std::string_view title);
std::string ApplicationTitle();

// Images by name, for pictures and window icons: the bytes of a PNG or XPM file.
void RegisterImage(std::string_view name, std::string_view bytes);
std::string_view ImageBytes(std::string_view name);  // "" when unknown

// Whether dialogs can be shown here: loads the window system on first call. False when it
// cannot be loaded or this is not the dialog thread.
bool Available();
// Whether the host program already runs its window-system application on this thread. Never
// makes one, and loads nothing while the process has no Qt in it: a library that shows a dialog
// inside a call of its host asks this first, so that it neither takes over the thread of a
// console program nor shows a dialog where no one set up a window system. When true, this
// thread is the dialog thread, and its posted messages are pumped while the host's event loop
// (or a modal run) waits.
bool HostApplicationHere();
// Handles the window system's waiting events (paints, timers, input) and the thread's posted
// messages, then returns. Nothing when no window system has been loaded.
void PumpEvents();

// ---------------------------------------------------------------------------------------------
// Services: what tests put in place of the modal loop, the message boxes and the pickers.
// Set one (a pointer the caller keeps alive) or null for the window system's own. Dialog thread.

class ModalRunner {
 public:
  virtual ~ModalRunner() = default;
  // Runs in place of the modal loop, with the dialog's window made, initialised and shown.
  // When it returns and the dialog has not been ended, the run ends it with kIdCancel.
  virtual void Run(Dialog& dialog) = 0;
};

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  virtual int Show(const MessageBoxRequest& request) = 0;
};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual FolderChoice Pick(std::string_view title) = 0;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  virtual std::optional<std::string> Pick(const FileRequest& request) = 0;
};

void SetModalRunner(ModalRunner* runner);
void SetMessageBoxSink(MessageBoxSink* sink);
void SetFolderPicker(FolderPicker* picker);
void SetFilePicker(FilePicker* picker);

// Makes every later window creation fail (or work again). Any thread.
void FailDialogCreationForTesting(bool fail);

// A modal runner that hands each run's live dialog to the next script in line; runs nest, so a
// script that opens another dialog hands that one to the following script. A run with no
// script left is ended with kIdCancel and counted in Unscripted().
class ScriptedModalRunner : public ModalRunner {
 public:
  using Script = std::function<void(Dialog&)>;
  void Then(Script script) { scripts_.push_back(std::move(script)); }
  void Run(Dialog& dialog) override;
  size_t Pending() const { return scripts_.size(); }
  int Unscripted() const { return unscripted_; }
  const std::vector<int>& RunTemplates() const { return runs_; }  // template ids, in run order

 private:
  std::deque<Script> scripts_;
  std::vector<int> runs_;
  int unscripted_ = 0;
};

// A message-box sink that records every request and answers from a queue of button ids; with
// the queue empty it answers the box's first button (kIdOk, kIdYes, kIdRetry or kIdAbort).
class RecordingMessageBoxSink : public MessageBoxSink {
 public:
  int Show(const MessageBoxRequest& request) override;
  void Answer(int button) { answers_.push_back(button); }
  const std::vector<MessageBoxRequest>& Shown() const { return shown_; }
  void Clear() { shown_.clear(); }

 private:
  std::vector<MessageBoxRequest> shown_;
  std::deque<int> answers_;
};

// Pickers that answer from queues (cancelled when empty) and record what they were asked.
class ScriptedFolderPicker : public FolderPicker {
 public:
  FolderChoice Pick(std::string_view title) override;
  void Answer(FolderChoice choice) { answers_.push_back(std::move(choice)); }
  const std::vector<std::string>& Titles() const { return titles_; }

 private:
  std::deque<FolderChoice> answers_;
  std::vector<std::string> titles_;
};

class ScriptedFilePicker : public FilePicker {
 public:
  std::optional<std::string> Pick(const FileRequest& request) override;
  void Answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
  const std::vector<FileRequest>& Requests() const { return requests_; }

 private:
  std::deque<std::optional<std::string>> answers_;
  std::vector<FileRequest> requests_;
};

// Installs a scripted runner, a recording sink and scripted pickers for its lifetime.
struct ScopedTestServices {
  ScopedTestServices();
  ~ScopedTestServices();
  ScopedTestServices(const ScopedTestServices&) = delete;
  ScopedTestServices& operator=(const ScopedTestServices&) = delete;

  ScriptedModalRunner runner;
  RecordingMessageBoxSink boxes;
  ScriptedFolderPicker folders;
  ScriptedFilePicker files;
};

}  // namespace platform::ui
