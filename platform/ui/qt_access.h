#pragma once
// The Qt widgets behind a dialog, for code that links the Qt library itself (the testing
// helpers, a screenshot tool). Dialog code never needs them. Dialog thread only.

class QWidget;

namespace platform::ui {
class Dialog;
namespace qt {

// The dialog's top-level widget; nullptr while it has no window.
QWidget* WindowWidget(const Dialog& dialog);
// The widget of a control by id; nullptr when the window or the control is missing.
QWidget* ControlWidget(const Dialog& dialog, int id);

}  // namespace qt
}  // namespace platform::ui
