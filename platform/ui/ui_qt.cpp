// The dialog layer's window system: Qt Widgets. Built as its own shared library, which the layer
// loads when the first window, message box or picker is needed.

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/messages/messages.h"
#include "platform/text/text.h"
#include "platform/ui/qt_access.h"
#include "platform/ui/toolkit.h"

namespace platform::ui {
namespace {

// Turns dialog templates into Qt widgets and carries user actions back to the Dialog that owns
// them. OstrelUiToolkit hands out one QtToolkit, whose OnDialogThread sets up the QApplication
// before windows, message boxes or pickers are made. MakeWindow builds a QtWindow, which creates a
// DialogWidget and its child controls and finds them again by id. A Qt signal passes through
// QtWindow::Notify and DialogWidget::Send to the Dialog; timers and the dialog keys enter at
// DialogWidget directly. Strings are CP932 outside and QString inside, so text is converted at
// this border in both directions.
QString ToQt(std::string_view cp932) { return QString::fromStdU16String(Cp932ToUtf16(cp932)); }
std::string FromQt(const QString& text) { return Utf16ToCp932(text.toStdU16String()); }

// Multi-line boxes keep "\n" inside Qt and give "\r\n" out, as the original's edit boxes did.
QString ToQtLines(std::string_view cp932) { return ToQt(cp932).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// Takes the text by value because replace() changes it in place.
std::string FromQtLines(QString text) { return FromQt(text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"))); }

// Buttons and frames show an "&" as it is: the templates carry no keyboard mnemonics.
QString Literal(std::string_view cp932) { return ToQt(cp932).replace(QStringLiteral("&"), QStringLiteral("&&")); }
// Undoes Literal: "R&D" is stored in the widget as "R&&D" and comes back as "R&D". Text read from
// a button or frame must pass through here, or the doubled sign would reach the dialog.
std::string FromLiteral(QString text) { return FromQt(text.replace(QStringLiteral("&&"), QStringLiteral("&"))); }

QColor ToColour(Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

constexpr int kListLineHeight = 24;

// The top-level widget of one dialog. User actions go to the Dialog while it is attached; the
// window detaches it before it goes, so that nothing reaches a dialog that is gone.
class DialogWidget final : public QDialog {
 public:
  // The dialog is borrowed, not owned; the pointer is used until Detach clears it.
  DialogWidget(Dialog* dialog, QWidget* parent) : QDialog(parent), dialog_(dialog) {}

  // The handler may destroy the QtWindow that owns this widget. The raised depth makes that
  // destructor postpone the widget's deletion, so the decrement after the call still touches a
  // live object.
  void Send(int id, Dialog::Notification notification) {
    if (dialog_ == nullptr) return;
    ++depth_;
    dialog_->Notify(id, notification);
    --depth_;
  }
  // Counts depth as Send does, since a timer handler can also end and destroy its window.
  void SendTimer(int timer_id) {
    if (dialog_ == nullptr) return;
    ++depth_;
    dialog_->FireTimer(timer_id);
    --depth_;
  }
  void Detach() { dialog_ = nullptr; }
  // The depth is a count because handlers nest: one that runs a loop or pumps events can let a
  // second notification in before it returns.
  bool InCallback() const { return depth_ > 0; }

  std::function<int()> enter_target;  // which click Enter makes (kNoId: none)

 protected:
  // Escape and Enter become clicks on ids here, so QDialog's own handling of them never runs.
  // Other keys go to QWidget's handler, passing over QDialog's version.
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape:
        Send(kIdCancel, Dialog::Notification::kClicked);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Without an enter_target Enter means kIdOk. A target that answers kNoId swallows the key,
        // for example when the default button is disabled.
        if (const int id = enter_target ? enter_target() : kIdOk; id != kNoId) Send(id, Dialog::Notification::kClicked);
        return;
      default:
        QWidget::keyPressEvent(event);
    }
  }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the dialog decides; ending it hides the window
    Send(kIdCancel, Dialog::Notification::kClicked);
  }
  // QDialog's own reject() and accept() would hide the window and set a result. Here they turn
  // into clicks, so the Dialog alone decides whether to close.
  void reject() override { Send(kIdCancel, Dialog::Notification::kClicked); }
  void accept() override { Send(kIdOk, Dialog::Notification::kClicked); }

 private:
  // Null once detached; Send and SendTimer then do nothing.
  Dialog* dialog_;
  int depth_ = 0;
};

// The Qt group enforces that one radio is on at a time; the vector keeps template order, which
// gives each radio its index.
struct RadioGroup {
  QButtonGroup* buttons = nullptr;
  std::vector<QRadioButton*> radios;
};

// One dialog's window, addressed by control id. Calls that name an unknown id, or a control of the
// wrong kind, do nothing or return an empty value such as "", 0 or -1, so callers need not check
// the kind first.
class QtWindow final : public Window {
 public:
  // The controls are added last because they become children of widget_ and some register
  // themselves in the maps and groups. The size is fixed since the controls sit at absolute
  // positions from the template.
  QtWindow(const DialogTemplate& t, Dialog& dialog, QWidget* owner, bool modal)
      : template_(t), widget_(new DialogWidget(&dialog, owner)) {
    widget_->setWindowTitle(ToQt(t.caption));
    widget_->setFixedSize(t.width, t.height);
    if (!t.font_face.empty()) widget_->setFont(QFont(QString::fromStdString(t.font_face), t.font_points));
    if (modal) widget_->setWindowModality(Qt::ApplicationModal);
    widget_->enter_target = [this] { return EnterTarget(); };
    for (const ControlTemplate& control : t.controls) AddControl(control);
  }

  // The order matters: timers stop and a running loop is told to exit with kIdCancel, then the
  // dialog is detached, so that hiding or deleting the widget cannot call back into it. The timers
  // and controls are children of the widget and go with it.
  ~QtWindow() override {
    for (auto& [id, timer] : timers_) timer->stop();
    if (loop_.isRunning()) loop_.exit(kIdCancel);
    widget_->Detach();
    widget_->hide();
    if (widget_->InCallback()) {
      widget_->deleteLater();  // a handler of this window is still on the stack
    } else {
      delete widget_.data();
    }
  }

  // -- controls ---------------------------------------------------------------------------------
  bool HasControl(int id) const override { return Find(id) != nullptr; }

  // The conversion must mirror the one in SetText: buttons and frames undouble "&", multi-line
  // boxes restore "\r\n". A combo gives its current text, which for an editable one is whatever
  // stands in the field.
  std::string Text(int id) const override {
    QWidget* w = Find(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return FromQt(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(w)) return FromLiteral(group->title());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return FromLiteral(button->text());
    if (auto* line = qobject_cast<QLineEdit*>(w)) return FromQt(line->text());
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) return FromQtLines(box->toPlainText());
    if (auto* combo = qobject_cast<QComboBox*>(w)) return FromQt(combo->currentText());
    if (auto* list = qobject_cast<QListWidget*>(w)) return list->currentItem() ? FromQt(list->currentItem()->text()) : "";
    return "";
  }

  void SetText(int id, std::string_view text) override {
    const Quiet quiet(this);
    QWidget* w = Find(id);
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(ToQtLines(text));
    if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(Literal(text));
    if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(Literal(text));
    if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(ToQt(text));
    if (auto* box = qobject_cast<QPlainTextEdit*>(w)) box->setPlainText(ToQtLines(text));
    // A plain drop list has no free text; its shown text follows its selection, so it is left
    // alone here.
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) combo->setEditText(ToQt(text));
  }

  void Enable(int id, bool enabled) override {
    if (QWidget* w = Find(id)) w->setEnabled(enabled);
  }
  // Qt counts a control as disabled while its window is disabled, so this is also false for each
  // control after EnableWindow(false).
  bool IsEnabled(int id) const override {
    QWidget* w = Find(id);
    return w != nullptr && w->isEnabled();
  }
  void Show(int id, bool shown) override {
    if (QWidget* w = Find(id)) w->setVisible(shown);
  }
  bool IsShown(int id) const override {
    QWidget* w = Find(id);
    // isHidden() reads the control's own state. isVisible() would also turn false when the whole
    // window is hidden.
    return w != nullptr && !w->isHidden();
  }

  void SetCheck(int id, bool checked) override {
    auto* button = qobject_cast<QAbstractButton*>(Find(id));
    if (button == nullptr) return;
    const Quiet quiet(this);
    // Radios are the only controls with a group; check boxes and other buttons take the plain
    // branch.
    RadioGroup* group = GroupOf(id);
    if (group != nullptr && !checked) {
      group->buttons->setExclusive(false);  // an exclusive group cannot switch its last button off
      button->setChecked(false);
      group->buttons->setExclusive(true);
    } else {
      button->setChecked(checked);
    }
  }
  bool IsChecked(int id) const override {
    auto* button = qobject_cast<QAbstractButton*>(Find(id));
    return button != nullptr && button->isChecked();
  }

  // Any radio of the group may be named, not just the first, because each id maps to its group.
  // The result is the position in template order, or -1 when none is on.
  int RadioIndex(int first_id) const override {
    const RadioGroup* group = GroupOf(first_id);
    if (group == nullptr) return -1;
    for (size_t i = 0; i < group->radios.size(); ++i) {
      if (group->radios[i]->isChecked()) return static_cast<int>(i);
    }
    return -1;
  }
  void SetRadioIndex(int first_id, int index) override {
    RadioGroup* group = GroupOf(first_id);
    if (group == nullptr) return;
    const Quiet quiet(this);
    // Exclusivity is lifted so that the loop can leave the whole group off. Index 1 of three
    // radios gives off, on, off; -1 or an index past the end gives off, off, off.
    group->buttons->setExclusive(false);
    for (size_t i = 0; i < group->radios.size(); ++i) group->radios[i]->setChecked(static_cast<int>(i) == index);
    group->buttons->setExclusive(true);
  }

  // -- lists ------------------------------------------------------------------------------------
  int InsertEntry(int id, int index, std::string_view text) override {
    const Quiet quiet(this);
    QWidget* w = Find(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // Saved before the insert because the index changes below can overwrite what the user typed.
      const QString field = combo->isEditable() ? combo->currentText() : QString();
      // A negative index or one past the end appends: with 3 entries, -1 and 5 both become 3.
      const int at = index < 0 || index > combo->count() ? combo->count() : index;
      combo->insertItem(at, ToQt(text));
      int& selected = selections_[id];
      // Keeps the selection on the same entry. With entry 2 selected, an insert at 1 moves it to
      // 3, while an insert at 3 leaves it at 2. No selection (-1) stays -1, as the insert position
      // is at least 0.
      if (selected >= at) ++selected;
      combo->setCurrentIndex(selected);  // Qt selects the first entry of an empty list; we do not
      if (combo->isEditable()) combo->setEditText(field);  // nor does an insert change the field
      return at;
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) {
      const int at = index < 0 || index > list->count() ? list->count() : index;
      list->insertItem(at, ToQt(text));
      return at;
    }
    return -1;
  }
  // Emptying a combo drops its entries and selection but keeps the text in an editable field,
  // which clear() would otherwise wipe.
  void ResetEntries(int id) override {
    const Quiet quiet(this);
    QWidget* w = Find(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      const QString field = combo->isEditable() ? combo->currentText() : QString();
      combo->clear();
      selections_[id] = -1;
      if (combo->isEditable()) combo->setEditText(field);
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) list->clear();
  }
  int EntryCount(int id) const override {
    QWidget* w = Find(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->count();
    if (auto* list = qobject_cast<QListWidget*>(w)) return list->count();
    return 0;
  }
  std::string EntryText(int id, int index) const override {
    QWidget* w = Find(id);
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && index >= 0 && index < combo->count())
      return FromQt(combo->itemText(index));
    if (auto* list = qobject_cast<QListWidget*>(w); list && index >= 0 && index < list->count())
      return FromQt(list->item(index)->text());
    return "";
  }
  // Combos answer from selections_ and not from Qt's current index, which can still name an entry
  // after the user has typed something else into the field.
  int Selection(int id) const override {
    QWidget* w = Find(id);
    if (qobject_cast<QComboBox*>(w) != nullptr) return selections_.contains(id) ? selections_.at(id) : -1;
    if (auto* list = qobject_cast<QListWidget*>(w)) return list->currentRow();
    return -1;
  }
  void Select(int id, int index) override {
    const Quiet quiet(this);
    QWidget* w = Find(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      const bool valid = index >= 0 && index < combo->count();
      selections_[id] = valid ? index : -1;
      // Qt empties the field when the index becomes -1, so an editable combo gets its text back.
      // With a valid index the field takes that entry's text instead.
      const QString field = combo->currentText();
      combo->setCurrentIndex(valid ? index : -1);
      if (combo->isEditable() && !valid) combo->setEditText(field);
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) list->setCurrentRow(index);
  }

  // -- progress and report lists --------------------------------------------------------------------
  void SetRange(int id, int minimum, int maximum) override {
    if (auto* bar = qobject_cast<QProgressBar*>(Find(id))) bar->setRange(minimum, maximum);
  }
  void SetPos(int id, int position) override {
    if (auto* bar = qobject_cast<QProgressBar*>(Find(id))) bar->setValue(position);
  }
  int Pos(int id) const override {
    auto* bar = qobject_cast<QProgressBar*>(Find(id));
    return bar != nullptr ? bar->value() : 0;
  }
  // Starts the list afresh: existing rows are removed along with the old headings.
  void SetColumns(int id, const std::vector<Column>& columns) override {
    auto* view = qobject_cast<QTreeWidget*>(Find(id));
    if (view == nullptr) return;
    view->clear();
    QStringList titles;
    for (const Column& column : columns) titles << ToQt(column.title);
    view->setColumnCount(static_cast<int>(columns.size()));
    view->setHeaderLabels(titles);
    for (size_t i = 0; i < columns.size(); ++i) view->setColumnWidth(static_cast<int>(i), columns[i].width);
  }
  // Returns the new row's index, which CellText takes: the first row after SetColumns is 0.
  int AddRow(int id, const std::vector<std::string>& cells) override {
    auto* view = qobject_cast<QTreeWidget*>(Find(id));
    if (view == nullptr) return -1;
    QStringList texts;
    for (const std::string& cell : cells) texts << ToQt(cell);
    view->addTopLevelItem(new QTreeWidgetItem(texts));
    return view->topLevelItemCount() - 1;
  }
  int RowCount(int id) const override {
    auto* view = qobject_cast<QTreeWidget*>(Find(id));
    return view != nullptr ? view->topLevelItemCount() : 0;
  }
  std::string CellText(int id, int row, int column) const override {
    auto* view = qobject_cast<QTreeWidget*>(Find(id));
    // topLevelItem gives null for a row out of range, which ends up as "".
    QTreeWidgetItem* item = view != nullptr ? view->topLevelItem(row) : nullptr;
    return item != nullptr ? FromQt(item->text(column)) : "";
  }

  // -- look -----------------------------------------------------------------------------------------
  void SetColours(int id, const ControlColours& colours) override {
    QWidget* w = Find(id);
    if (w == nullptr) return;
    // Starts from the window's palette, not the control's, so a colour missing from this call
    // falls back to the window's and does not linger from an earlier call.
    QPalette palette = widget_->palette();
    const bool box = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
    if (colours.text) {
      palette.setColor(QPalette::WindowText, ToColour(*colours.text));
      palette.setColor(QPalette::Text, ToColour(*colours.text));
    }
    if (colours.background) {
      // Edit boxes paint their own background from Base. Other controls use Window, and need
      // auto-fill turned on to paint it.
      palette.setColor(box ? QPalette::Base : QPalette::Window, ToColour(*colours.background));
      w->setAutoFillBackground(!box);
    } else {
      w->setAutoFillBackground(false);
    }
    w->setPalette(palette);
  }
  void SetFixedPitchFont(int id, int points) override {
    QWidget* w = Find(id);
    if (w == nullptr) return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(points);
    w->setFont(font);
  }
  void SetLimit(int id, int max_characters) override {
    // Zero or less lifts the limit to 32767, which is also QLineEdit's default. Controls other
    // than single-line edits are left as they are.
    if (auto* line = qobject_cast<QLineEdit*>(Find(id))) line->setMaxLength(max_characters > 0 ? max_characters : 32767);
  }
  void SetFocus(int id) override {
    if (QWidget* w = Find(id)) w->setFocus(Qt::OtherFocusReason);
  }
  int FocusedId() const override {
    // Focus may rest on a widget inside a control, so the search climbs through the parents until
    // one is a registered control or the dialog itself is reached.
    for (QWidget* w = widget_->focusWidget(); w != nullptr && w != widget_; w = w->parentWidget()) {
      for (const auto& [id, control] : controls_) {
        if (control == w) return id;
      }
    }
    return kNoId;
  }

  // -- the window ------------------------------------------------------------------------------------
  void SetCaption(std::string_view caption) override { widget_->setWindowTitle(ToQt(caption)); }
  std::string Caption() const override { return FromQt(widget_->windowTitle()); }
  void SetIcon(std::string_view image_bytes) override {
    QPixmap pixmap;
    // Bytes that Qt cannot decode leave the previous icon in place.
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(image_bytes.data()), static_cast<uint>(image_bytes.size())))
      widget_->setWindowIcon(QIcon(pixmap));
  }
  void CentreOnOwner() override {
    QWidget* owner = widget_->parentWidget();
    QRect area = owner != nullptr ? owner->window()->frameGeometry() : QRect();
    // Without an owner, or with an owner whose frame is empty, the free area of the screen is
    // used.
    if (area.isEmpty() && widget_->screen() != nullptr) area = widget_->screen()->availableGeometry();
    QRect frame = widget_->frameGeometry();
    // For an owner frame of 800x600 at (100, 50) the centre is (499, 349); a dialog frame of
    // 300x200 then lands at (350, 250).
    frame.moveCenter(area.center());
    widget_->move(frame.topLeft());
  }
  void EnableWindow(bool enabled) override { widget_->setEnabled(enabled); }
  bool IsWindowEnabled() const override { return widget_->isEnabled(); }
  void ShowWindow(bool shown) override {
    widget_->setVisible(shown);
    if (shown) widget_->activateWindow();
  }
  bool IsWindowShown() const override { return widget_->isVisible(); }
  // One QTimer serves each id. Setting the id again restarts it with the new interval, and the
  // signal is connected just once, so a timer never fires twice per interval.
  void SetTimer(int timer_id, int interval_ms) override {
    QTimer*& timer = timers_[timer_id];
    if (timer == nullptr) {
      timer = new QTimer(widget_);
      // The slot holds the widget and not this, because the widget can outlive the QtWindow when
      // its deletion is postponed; SendTimer then finds no dialog and returns.
      DialogWidget* widget = widget_;
      QObject::connect(timer, &QTimer::timeout, widget, [widget, timer_id] { widget->SendTimer(timer_id); });
    }
    // At least 1 ms: a QTimer at 0 would fire on each pass of the event loop, and a negative
    // interval is not valid.
    timer->start(std::max(interval_ms, 1));
  }
  void KillTimer(int timer_id) override {
    // The stopped timer stays in the map for SetTimer to reuse, which is why HasTimer asks
    // isActive() and not just whether the id is present.
    if (const auto it = timers_.find(timer_id); it != timers_.end()) it->second->stop();
  }
  bool HasTimer(int timer_id) const override {
    const auto it = timers_.find(timer_id);
    return it != timers_.end() && it->second->isActive();
  }
  bool SaveImage(const std::string& png_path) const override {
    widget_->ensurePolished();
    return widget_->grab().save(QString::fromStdString(png_path), "PNG");
  }

  DialogWidget* Widget() const { return widget_; }
  QWidget* Control(int id) const { return Find(id); }

  // Blocks until ExitLoop or the destructor ends the loop, and returns the code given there.
  int RunLoop() override { return loop_.exec(); }
  void ExitLoop(int code) override {
    widget_->hide();
    loop_.exit(code);
  }

 private:
  // Programmatic changes raise no notification, as on the original platform's lists.
  struct Quiet {
    // A count and not a flag, so that nested scopes work: notifications resume when the outermost
    // one ends. This matters most for list boxes, whose currentRowChanged fires for program
    // changes too; the other signals connected here report user actions.
    explicit Quiet(const QtWindow* window) : window_(const_cast<QtWindow*>(window)) { ++window_->quiet_; }
    ~Quiet() { --window_->quiet_; }
    QtWindow* window_;
  };

  QWidget* Find(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
  }

  // The map holds indexes and not pointers, because groups_ may move its elements while it grows
  // during construction.
  RadioGroup* GroupOf(int id) const {
    const auto it = radio_group_of_.find(id);
    return it == radio_group_of_.end() ? nullptr : const_cast<RadioGroup*>(&groups_[it->second]);
  }

  // A focused, enabled push button wins. Next comes the first button marked kDefault in the
  // template; if that is disabled, Enter does nothing. With no default button the answer is kIdOk.
  int EnterTarget() const {
    auto* focused = qobject_cast<QPushButton*>(widget_->focusWidget());
    if (focused != nullptr && focused->isEnabled()) {
      for (const auto& [id, control] : controls_) {
        if (control == focused) return id;
      }
    }
    for (const ControlTemplate& control : template_.controls) {
      if (control.kind == ControlKind::kButton && control.Has(kDefault))
        return IsEnabled(control.id) ? control.id : kNoId;
    }
    return kIdOk;
  }

  void Notify(int id, Dialog::Notification notification) {
    // User actions raised by the controls pass through here, where Quiet can hold them back.
    if (quiet_ == 0) widget_->Send(id, notification);
  }

  void AddControl(const ControlTemplate& c) {
    QWidget* w = MakeControl(c);
    w->setGeometry(c.x, c.y, c.width, c.height);
    if (c.Has(kDisabled)) w->setEnabled(false);
    if (c.Has(kHidden)) w->setVisible(false);
    // The first control with an id keeps it; later ones with the same id, and those with kNoId,
    // are shown but cannot be looked up.
    if (c.id != kNoId && !controls_.contains(c.id)) controls_[c.id] = w;
    if (c.Has(kGroupStart)) open_group_ = -1;  // any control with the flag ends the group before
    // Must follow the kGroupStart check, so that a radio carrying the flag opens a new group
    // instead of joining the old one. Controls without the flag may stand between radios without
    // splitting their group.
    if (c.kind == ControlKind::kRadio) JoinRadioGroup(c.id, static_cast<QRadioButton*>(w));
  }

  // Opens a group when none is open. For radios 10 (flagged), 11 and 12 (flagged), the groups
  // become {10, 11} and {12}.
  void JoinRadioGroup(int id, QRadioButton* radio) {
    if (open_group_ < 0) {
      groups_.push_back({new QButtonGroup(widget_), {}});
      open_group_ = static_cast<int>(groups_.size()) - 1;
    }
    RadioGroup& group = groups_[static_cast<size_t>(open_group_)];
    group.buttons->addButton(radio);
    group.radios.push_back(radio);
    if (id != kNoId) radio_group_of_[id] = static_cast<size_t>(open_group_);
  }

  QWidget* MakeControl(const ControlTemplate& c) {
    switch (c.kind) {
      case ControlKind::kStatic:
        return MakeLabel(c);
      case ControlKind::kGroup:
        return new QGroupBox(Literal(c.text), widget_);
      case ControlKind::kPicture:
        return MakePicture(c);
      case ControlKind::kButton:
      case ControlKind::kCheckBox:
      case ControlKind::kRadio:
        return MakeButton(c);
      case ControlKind::kEdit:
        return c.Has(kMultiLine) ? MakeTextBox(c) : MakeLineEdit(c);
      case ControlKind::kDropList:
      case ControlKind::kDropField:
        return MakeCombo(c);
      case ControlKind::kListBox:
        return MakeList(c);
      case ControlKind::kProgress:
        return MakeProgress();
      case ControlKind::kListView:
        return MakeReport();
    }
    // A kind outside the switch still gets an empty widget, so AddControl never handles a null
    // pointer.
    return new QWidget(widget_);
  }

  Qt::Alignment AlignmentOf(const ControlTemplate& c) const {
    // Right alignment wins if both flags are set; left is the default.
    const Qt::Alignment across = c.Has(kAlignRight) ? Qt::AlignRight : c.Has(kAlignCentre) ? Qt::AlignHCenter : Qt::AlignLeft;
    return across | (c.Has(kMultiLine) ? Qt::AlignTop : Qt::AlignVCenter);
  }

  QWidget* MakeLabel(const ControlTemplate& c) {
    auto* label = new QLabel(ToQtLines(c.text), widget_);
    // Qt would otherwise guess the format and could render text that looks like markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(AlignmentOf(c));
    if (c.Has(kBorder)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
  }

  QWidget* MakePicture(const ControlTemplate& c) {
    auto* label = new QLabel(widget_);
    QPixmap pixmap;
    const std::string_view bytes = ImageBytes(c.image);
    // An image that cannot be decoded leaves an empty label of the template's size.
    if (pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size())))
      label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    return label;
  }

  QWidget* MakeButton(const ControlTemplate& c) {
    QAbstractButton* button = nullptr;
    if (c.kind == ControlKind::kButton) {
      auto* push = new QPushButton(Literal(c.text), widget_);
      push->setAutoDefault(false);  // Enter is the dialog's (see EnterTarget)
      // Qt's default flag marks the button on screen; EnterTarget reads kDefault from the template
      // to decide what Enter does.
      push->setDefault(c.Has(kDefault));
      button = push;
    } else if (c.kind == ControlKind::kCheckBox) {
      button = new QCheckBox(Literal(c.text), widget_);
    } else {
      button = new QRadioButton(Literal(c.text), widget_);
    }
    // The id is copied for the slot because c belongs to the caller's template, which need not
    // outlive construction.
    const int id = c.id;
    QObject::connect(button, &QAbstractButton::clicked, widget_, [this, id] { Notify(id, Dialog::Notification::kClicked); });
    return button;
  }

  QWidget* MakeLineEdit(const ControlTemplate& c) {
    auto* line = new QLineEdit(ToQt(c.text), widget_);
    line->setReadOnly(c.Has(kReadOnly));
    line->setAlignment(AlignmentOf(c));
    if (c.limit > 0) line->setMaxLength(c.limit);
    // The pattern also accepts an empty field. It restrains what the user enters; setText bypasses
    // a validator, so SetText can still put in other characters.
    if (c.Has(kDigitsOnly)) line->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), line));
    const int id = c.id;
    // textEdited and not textChanged: it stays silent when the program sets the text.
    QObject::connect(line, &QLineEdit::textEdited, widget_, [this, id] { Notify(id, Dialog::Notification::kTextChanged); });
    return line;
  }

  QWidget* MakeTextBox(const ControlTemplate& c) {
    auto* box = new QPlainTextEdit(ToQtLines(c.text), widget_);
    box->setReadOnly(c.Has(kReadOnly));
    const Qt::ScrollBarPolicy bars = c.Has(kScrollBars) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // With scroll bars, long lines run on and are scrolled; without them, lines wrap at the box's
    // width.
    box->setLineWrapMode(c.Has(kScrollBars) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    box->setHorizontalScrollBarPolicy(bars);
    box->setVerticalScrollBarPolicy(bars);
    return box;
  }

  QWidget* MakeCombo(const ControlTemplate& c) {
    auto* combo = new QComboBox(widget_);
    combo->setEditable(c.kind == ControlKind::kDropField);
    // Stops Qt from adding the typed text as a new entry when Enter is pressed in the field.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& entry : c.entries) combo->addItem(ToQt(entry));
    // Qt selects the first entry added to an empty combo. This undoes that, and must come before
    // the field text is set because it clears the field.
    combo->setCurrentIndex(-1);
    if (combo->isEditable()) combo->setEditText(ToQt(c.text));
    const int id = c.id;
    selections_[id] = -1;
    QObject::connect(combo, &QComboBox::activated, widget_, [this, id](int index) {
      // Recorded before the notification, so that a handler calling Selection() sees the new
      // index, and because the handler may destroy this window.
      selections_[id] = index;
      Notify(id, Dialog::Notification::kSelectionChanged);
    });
    if (combo->isEditable()) {
      QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, widget_, [this, id] {
        selections_[id] = -1;  // typing leaves the entries, as the original's field did
        Notify(id, Dialog::Notification::kTextChanged);
      });
    }
    return combo;
  }

  QWidget* MakeList(const ControlTemplate& c) {
    auto* list = new QListWidget(widget_);
    for (const std::string& entry : c.entries) list->addItem(ToQt(entry));
    const int id = c.id;
    // Connected after the entries are added, so filling the list raises no notification.
    QObject::connect(list, &QListWidget::currentRowChanged, widget_, [this, id] { Notify(id, Dialog::Notification::kSelectionChanged); });
    return list;
  }

  QWidget* MakeProgress() {
    auto* bar = new QProgressBar(widget_);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
  }

  QWidget* MakeReport() {
    auto* view = new QTreeWidget(widget_);
    view->setRootIsDecorated(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->header()->setSectionsClickable(false);
    // One untitled column until SetColumns sets the real ones.
    view->setColumnCount(1);
    view->setHeaderLabels({QString()});
    return view;
  }

  // Kept as a copy because EnterTarget still needs the control flags after construction.
  DialogTemplate template_;
  QPointer<DialogWidget> widget_;
  std::map<int, QWidget*> controls_;
  std::vector<RadioGroup> groups_;
  std::map<int, size_t> radio_group_of_;
  // Index in groups_ of the group that the next radio joins; -1 when the next radio must open one.
  int open_group_ = -1;
  std::map<int, int> selections_;  // combo selections as the user or the program left them
  std::map<int, QTimer*> timers_;
  QEventLoop loop_;
  int quiet_ = 0;
};

// -----------------------------------------------------------------------------------------------

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return QMessageBox::Ok;
    case MessageButtons::kOkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::kYesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::kYesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::kRetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageButtons::kAbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kNone:
      return QMessageBox::NoIcon;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kWarning:
      return QMessageBox::Warning;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kStop:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

// Cancel, and any result without a case of its own, counts as kIdCancel.
int IdOf(int standard_button) {
  switch (standard_button) {
    case QMessageBox::Ok:
      return kIdOk;
    case QMessageBox::Yes:
      return kIdYes;
    case QMessageBox::No:
      return kIdNo;
    case QMessageBox::Retry:
      return kIdRetry;
    case QMessageBox::Abort:
      return kIdAbort;
    case QMessageBox::Ignore:
      return kIdIgnore;
    default:
      return kIdCancel;
  }
}

// "name|pattern|name|pattern||" to Qt's "name (pattern);;name (pattern)".
QString QtFilter(std::string_view filter) {
  // "Text|*.txt;*.log|All|*.*||" splits into name and pattern pairs and becomes "Text (*.txt
  // *.log);;All (*.*)". The empty name after the last pair ends the loop, and a name without a
  // pattern is dropped.
  const QStringList parts = ToQt(filter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  }
  return filters.join(";;");
}

QWidget* QtWidgetOf(Window* window);

class QtToolkit final : public Toolkit {
 public:
  bool OnDialogThread() override {
    // The first call settles for the whole process whether dialogs are possible. If it has to make
    // the application, the calling thread becomes the dialog thread. ready_ is tested first so
    // that qApp is not dereferenced when there is none.
    std::call_once(once_, [this] { ready_ = MakeApplication(); });
    return ready_ && QThread::currentThread() == qApp->thread();
  }

  std::unique_ptr<Window> MakeWindow(const DialogTemplate& t, Dialog& dialog, Window* owner, bool modal) override {
    return std::make_unique<QtWindow>(t, dialog, QtWidgetOf(owner), modal);
  }

  int ShowMessageBox(const MessageBoxRequest& r, Window* owner) override {
    QMessageBox box(IconOf(r.icon), ToQt(r.title), ToQtLines(r.text), ButtonsOf(r.buttons), QtWidgetOf(owner));
    const int pressed = box.exec();
    // With a single button there is one possible answer, however the box was closed.
    if (r.buttons == MessageButtons::kOk) return kIdOk;
    return IdOf(pressed);
  }

  FolderChoice PickFolder(std::string_view title, Window* owner) override {
    QString start = QDir::home().filePath("Desktop");
    if (!QFileInfo(start).isDir()) start = QDir::homePath();
    const QString path = QFileDialog::getExistingDirectory(QtWidgetOf(owner), ToQt(title), start, QFileDialog::ShowDirsOnly);
    // An empty path means the user cancelled, which is reported by a default FolderChoice. kNoPath
    // is for a choice that is not an existing directory.
    if (path.isEmpty()) return {};
    if (!QFileInfo(path).isDir()) return {FolderChoice::Outcome::kNoPath, ""};
    return {FolderChoice::Outcome::kPath, FromQt(QDir::toNativeSeparators(path))};
  }

  std::optional<std::string> PickFile(const FileRequest& r, Window* owner) override {
    QFileDialog picker(QtWidgetOf(owner), ToQt(r.title), ToQt(r.initial_path), QtFilter(r.filter));
    picker.setFileMode(QFileDialog::ExistingFile);
    picker.setDefaultSuffix(ToQt(r.default_extension));
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return std::nullopt;
    return FromQt(picker.selectedFiles().front());
  }

  void PumpEvents() override {
    // Windows released with deleteLater wait for this event, which processEvents() does not
    // deliver when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  // Asks without making an application, unlike OnDialogThread. A plain QCoreApplication does not
  // count, because it cannot show widgets.
  bool HostApplicationHere() override {
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app != nullptr && QThread::currentThread() == app->thread();
  }

 private:
  // The process's application: the host's own when there is one, else one made here, on the
  // calling thread. Without a display and without a named platform Qt would end the process,
  // so then no application is made and no dialog can be shown.
  bool MakeApplication() {
    if (QCoreApplication::instance() != nullptr) {
      // The host's own: its thread's posted messages must still be pumped while a dialog waits.
      if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
      // The queue is looked up for the current thread, so it is watched only if that is the
      // application's own. On another thread this still reports success, and OnDialogThread then
      // answers false through its thread comparison.
      if (QThread::currentThread() == qApp->thread()) WatchMessageQueue();
      return true;
    }
    // A variable that is set but empty counts as missing.
    const auto set = [](const char* name) { const char* v = std::getenv(name); return v != nullptr && v[0] != '\0'; };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "ostrel";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QFont font;
    font.setFamilies({"IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "VL Gothic"});
    font.setPixelSize(12);
    QApplication::setFont(font);
    WatchMessageQueue();
    return true;
  }

  // Posted window messages of the dialog thread are handled while its event loop runs.
  static void WatchMessageQueue() {
    const int fd = MessageQueue::Current().WakeFd();
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    // With qApp as context the slot runs on the application's thread, so Current() there is the
    // same queue whose descriptor is watched.
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { MessageQueue::Current().PumpPending(); });
  }

  std::once_flag once_;
  bool ready_ = false;
};

// The cast relies on each Window given to this toolkit having come from its own MakeWindow, which
// makes nothing but QtWindows.
QWidget* QtWidgetOf(Window* window) {
  return window != nullptr ? static_cast<QtWindow*>(window)->Widget() : nullptr;
}

}  // namespace

namespace qt {

QWidget* WindowWidget(const Dialog& dialog) { return QtWidgetOf(WindowOf(&dialog)); }

// Null when the dialog has no window or the window has no such control. The widget stays owned by
// its window, so callers must not delete it or keep it beyond that.
QWidget* ControlWidget(const Dialog& dialog, int id) {
  Window* window = WindowOf(&dialog);
  return window != nullptr ? static_cast<QtWindow*>(window)->Control(id) : nullptr;
}

}  // namespace qt
}  // namespace platform::ui

// C linkage and default visibility let the symbol be found by its plain name in the shared
// library. The static toolkit is built on the first call and shared by all callers, who must not
// delete it.
extern "C" __attribute__((visibility("default"))) platform::ui::Toolkit* OstrelUiToolkit() {
  static platform::ui::QtToolkit toolkit;
  return &toolkit;
}
