#pragma once
// The seam between the dialog layer (ui.h, no window system) and its window system, which lives
// in its own shared library (libostrel_ui_qt.so) so that only programs that show dialogs load
// Qt. Only the layer itself and that library include this header.
//
// Every call comes from the dialog thread; the layer checks that before it calls.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/ui.h"

namespace platform::ui {

// One dialog's window and its controls. Control calls for an id the window does not hold do
// nothing and read as empty. The window reports user actions to its Dialog through
// Dialog::Notify (clicks, selection and text changes; Enter as a click of the focused push
// button, else of the default button, else of kIdOk; Escape and the close box as a click of
// kIdCancel) and timers through Dialog::FireTimer.
class Window {
 public:
  virtual ~Window() = default;

  virtual bool HasControl(int id) const = 0;
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, std::string_view text) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void Show(int id, bool shown) = 0;
  virtual bool IsShown(int id) const = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual int RadioIndex(int first_id) const = 0;
  virtual void SetRadioIndex(int first_id, int index) = 0;

  virtual int InsertEntry(int id, int index, std::string_view text) = 0;  // -1: at the end
  virtual void ResetEntries(int id) = 0;
  virtual int EntryCount(int id) const = 0;
  virtual std::string EntryText(int id, int index) const = 0;
  virtual int Selection(int id) const = 0;
  virtual void Select(int id, int index) = 0;

  virtual void SetRange(int id, int minimum, int maximum) = 0;
  virtual void SetPos(int id, int position) = 0;
  virtual int Pos(int id) const = 0;

  virtual void SetColumns(int id, const std::vector<Column>& columns) = 0;
  virtual int AddRow(int id, const std::vector<std::string>& cells) = 0;
  virtual int RowCount(int id) const = 0;
  virtual std::string CellText(int id, int row, int column) const = 0;

  virtual void SetColours(int id, const ControlColours& colours) = 0;
  virtual void SetFixedPitchFont(int id, int points) = 0;
  virtual void SetLimit(int id, int max_characters) = 0;
  virtual void SetFocus(int id) = 0;
  virtual int FocusedId() const = 0;

  virtual void SetCaption(std::string_view caption) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetIcon(std::string_view image_bytes) = 0;
  virtual void CentreOnOwner() = 0;
  virtual void EnableWindow(bool enabled) = 0;
  virtual bool IsWindowEnabled() const = 0;
  virtual void ShowWindow(bool shown) = 0;
  virtual bool IsWindowShown() const = 0;
  virtual void SetTimer(int timer_id, int interval_ms) = 0;
  virtual void KillTimer(int timer_id) = 0;
  virtual bool HasTimer(int timer_id) const = 0;
  virtual bool SaveImage(const std::string& png_path) const = 0;

  // A modal run's wait: blocks input to the other windows and runs a nested event loop until
  // ExitLoop (or the window is destroyed); returns ExitLoop's code.
  virtual int RunLoop() = 0;
  virtual void ExitLoop(int code) = 0;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;
  // Makes the application on the calling thread when there is none; false when this is not
  // the application's thread or no application can be made.
  virtual bool OnDialogThread() = 0;
  virtual std::unique_ptr<Window> MakeWindow(const DialogTemplate& dialog_template, Dialog& dialog,
                                             Window* owner, bool modal) = 0;
  virtual int ShowMessageBox(const MessageBoxRequest& request, Window* owner) = 0;
  virtual FolderChoice PickFolder(std::string_view title, Window* owner) = 0;
  virtual std::optional<std::string> PickFile(const FileRequest& request, Window* owner) = 0;
  virtual void PumpEvents() = 0;
  // Whether the process already has its application on the calling thread (never makes one).
  virtual bool HostApplicationHere() = 0;
};

// The window system library's one export; the layer finds it with dlsym.
using ToolkitEntry = Toolkit* (*)();
inline constexpr char kToolkitEntryName[] = "OstrelUiToolkit";
inline constexpr char kToolkitLibraryName[] = "libostrel_ui_qt.so";

// The window's owner window, for the toolkit (null without an owner or its window).
Window* WindowOf(const Dialog* dialog);

}  // namespace platform::ui
