/*
 * Drives a dialog's live Qt widgets as a user's mouse and keyboard would. The helpers that take a
 * control id look up its widget, cast it where the kind of control matters, and then send
 * synthetic events or call the widget directly. A failed lookup or cast ends in false or an empty
 * result. Events are delivered before a helper returns, so a test can check the outcome on its
 * next line.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include "platform/text/text.h"
#include "platform/ui/qt_access.h"
#include "platform/ui/testing/ui_testing.h"

namespace platform::ui::testing {
namespace {

// Dialog tests run without a display; QT_QPA_PLATFORM set by hand (xcb) shows them instead.
[[maybe_unused]] const bool kOffscreen = [] { return ::setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0; }();

// isEnabled() is also false when a parent is disabled, but isHidden() does not look at the
// parents: a control can be reachable in a window that is not on screen.
QWidget* Reachable(Dialog& dialog, int id) {
  QWidget* w = qt::ControlWidget(dialog, id);
  return w != nullptr && w->isEnabled() && !w->isHidden() ? w : nullptr;
}

// Key by key; characters beyond ASCII come as key events that carry only their text, as an
// input method delivers them.
void TypeInto(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(w, c.toLatin1());
      continue;
    }
    // The events live on the stack because sendEvent() delivers them at once and takes no
    // ownership; postEvent() would need heap objects.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
}

}  // namespace

bool Click(Dialog& dialog, int id) {
  QWidget* w = Reachable(dialog, id);
  if (w == nullptr) return false;
  const bool box = qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr;
  // Qt reacts to clicks on the indicator and its label, not on the empty space beyond. A check box
  // 100 by 20 is therefore clicked at (6, 10), since its centre at x = 50 could lie past a short
  // label.
  const QPoint at = box ? QPoint(6, w->height() / 2) : w->rect().center();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
  return true;
}

bool Choose(Dialog& dialog, int id, int index) {
  QWidget* w = Reachable(dialog, id);
  // qobject_cast gives nullptr for a null widget, so an unreachable control falls through both
  // branches to false, as does an index out of range.
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && index >= 0 && index < combo->count()) {
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user, so
    // it is emitted by hand for handlers that listen to it.
    emit combo->activated(index);
    return true;
  }
  if (auto* list = qobject_cast<QListWidget*>(w); list && index >= 0 && index < list->count()) {
    list->setCurrentRow(index);
    return true;
  }
  return false;
}

bool Type(Dialog& dialog, int id, std::string_view text) {
  QWidget* w = Reachable(dialog, id);
  // The field of an editable list is a line edit of its own. A list without a field stays a combo
  // box, matches neither branch below and gives false.
  if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) w = combo->lineEdit();
  const QString typed = QString::fromStdU16String(Cp932ToUtf16(text));
  if (auto* line = qobject_cast<QLineEdit*>(w); line && !line->isReadOnly()) {
    line->setFocus();
    // Selecting everything and pressing Delete empties the box even when `text` is empty and no
    // further key follows.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Delete);
    TypeInto(line, typed);
    return true;
  }
  if (auto* box = qobject_cast<QPlainTextEdit*>(w); box && !box->isReadOnly()) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    TypeInto(box, typed);
    return true;
  }
  return false;
}

bool Press(Dialog& dialog, Key key, int id) {
  // With kNoId the key goes to the window widget itself, and the focus stays where it was.
  QWidget* target = id == kNoId ? qt::WindowWidget(dialog) : Reachable(dialog, id);
  if (target == nullptr) return false;
  if (id != kNoId) target->setFocus();
  const Qt::Key qt_key = key == Key::kEnter ? Qt::Key_Return : key == Key::kEscape ? Qt::Key_Escape : Qt::Key_Space;
  QTest::keyClick(target, qt_key);
  return true;
}

bool CloseBox(Dialog& dialog) {
  QWidget* window = qt::WindowWidget(dialog);
  if (window == nullptr) return false;
  window->close();
  return true;
}

std::optional<Rgb> PixelOf(Dialog& dialog, int id, int x, int y) {
  QWidget* window = qt::WindowWidget(dialog);
  QWidget* w = qt::ControlWidget(dialog, id);
  if (window == nullptr || w == nullptr) return std::nullopt;
  const QImage image = window->grab().toImage();
  // The grabbed image is in device pixels: at a ratio of 2, a control at (10, 10) asked for its
  // pixel (1, 1) is read at (22, 22). The check below is against the window's image, not the
  // control's edges.
  const QPoint at = w->mapTo(window, QPoint(x, y)) * image.devicePixelRatio();
  if (!image.rect().contains(at)) return std::nullopt;
  const QColor colour = image.pixelColor(at);
  return Rgb{static_cast<uint8_t>(colour.red()), static_cast<uint8_t>(colour.green()), static_cast<uint8_t>(colour.blue())};
}

}  // namespace platform::ui::testing
