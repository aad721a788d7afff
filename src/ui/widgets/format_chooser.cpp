/*
 * Runs the format box: a read-only line edit with a drop button that opens a FormatListWidget over
 * the window, and keeps the current format code and caption. Build reads them from the settings
 * INI and rebuilds the list. OpenList moves the list into the top-level window, places it with
 * PlaceFormatList and installs an application-wide OutsideWatcher. Choosing, Escape, tabbing away,
 * deactivation or a press elsewhere all end in CloseList, which removes that filter again.
 * formatChanged is emitted at every Build and after a choice that differs from the current one.
 */
#include "ui/widgets/format_chooser.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include "settings/app_settings.h"
#include "settings/format_catalogue.h"
#include "settings/ini_store.h"
#include "ui/widgets/category_pictures.h"
#include "ui/widgets/format_list_widget.h"

namespace zelvo {

namespace {

constexpr int kBoxWidth = 316;
constexpr int kBoxHeight = 22;

// The press landed on the list, the box or the drop button (or inside one).
bool IsChooserControl(QObject* object) {
  for (QObject* o = object; o != nullptr; o = o->parent()) {
    const QString name = o->objectName();
    if (name == "lst1" || name == "imgbtn1" || name == "edt1") return true;
    if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) break;
  }
  return false;
}

// Closes the list on a left-button press on any other control and when the
// application loses the focus.
class OutsideWatcher final : public QObject {
 public:
  OutsideWatcher(FormatChooser* chooser) : QObject(chooser), chooser_(chooser) {}

 protected:
  // Always returns false, so the press still reaches the control it was aimed at; the filter only
  // closes the list on the way.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (watched->isWidgetType() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            !IsChooserControl(watched))
          chooser_->CloseList();
        break;
      case QEvent::ApplicationDeactivate: chooser_->CloseList(); break;
      case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) chooser_->CloseList();
        break;
      default: break;
    }
    return false;
  }

 private:
  FormatChooser* chooser_;
};

}  // namespace

FormatChooser::FormatChooser(const GlobalObject& global, const ChooserOptions& options, QWidget* parent)
    : QWidget(parent), global_(global), options_(options) {
  label_ = new QLabel("Output Format:", this);
  label_->setObjectName("Label1");
  box_ = new QLineEdit(this);
  box_->setObjectName("edt1");
  box_->setReadOnly(true);
  box_->setFixedSize(kBoxWidth, kBoxHeight);
  // The box never takes the focus. Its presses reach ToggleList through eventFilter, which is
  // installed a few lines below.
  box_->setCursor(Qt::ArrowCursor);
  // Text margins of left 2, top 1 and right 17 keep the text clear of the 17-pixel-wide drop
  // button that sits over the box's right end.
  box_->setTextMargins(4 - 2, 2 - 1, 17, 0);  // the frame takes the rest of the 4 and 2 pixel insets
  box_->setFocusPolicy(Qt::NoFocus);
  QPalette p = box_->palette();
  p.setColor(QPalette::Base, QColor(0xF6, 0xF7, 0xF8));
  box_->setPalette(p);
  box_->installEventFilter(this);

  dropButton_ = new QToolButton(box_);
  dropButton_->setObjectName("imgbtn1");
  dropButton_->setFixedSize(17, 18);
  dropButton_->setIcon(QIcon(DropArrow(options_.Direction == ListDirection::Down)));
  dropButton_->setIconSize(QSize(10, 10));
  // A skin's button padding would leave no room for the arrow.
  dropButton_->setStyleSheet("QToolButton { padding: 0; border: 0; background: transparent; }");
  dropButton_->setAutoRaise(true);
  dropButton_->setFocusPolicy(Qt::NoFocus);
  // Puts the button at x 316 - 17 - 2 = 297 and y (22 - 18) / 2 = 2, so it sits inside the right
  // edge of the box.
  dropButton_->move(kBoxWidth - 17 - 2, (kBoxHeight - 18) / 2);
  connect(dropButton_, &QToolButton::clicked, this, [this] { ToggleList(true); });

  outsideWatcher_ = new OutsideWatcher(this);
  list_ = new FormatListWidget(this);
  // listAlive_ becomes null if the list is deleted. Once OpenList has reparented the list to the
  // window, the window can delete it before the chooser is destroyed.
  listAlive_ = list_;
  list_->hide();
  list_->setFixedWidth(kBoxWidth);
  list_->installEventFilter(this);
  connect(list_, &FormatListWidget::formatChosen, this, &FormatChooser::Choose);
  connect(list_, &FormatListWidget::closeRequested, this, &FormatChooser::CloseList);
  // The list's height depends on its row count, so an open list is placed again whenever
  // categories expand or collapse.
  connect(list_, &FormatListWidget::rowsChanged, this, [this] {
    if (IsListOpen()) PlaceList();
  });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label_);
  layout->addWidget(box_);
  layout->addStretch(1);
}

FormatChooser::~FormatChooser() {
  // The application filter is removed even if the list was still open. The list is deleted only
  // while it exists, because after the first opening it no longer belongs to the chooser.
  qApp->removeEventFilter(outsideWatcher_);
  if (listAlive_) delete list_;
}

void FormatChooser::Build() {
  // Build recreates every list item, so any open list is closed first.
  CloseList();
  const IniFile settings(global_.SettingsIniPath());
  const IniFile formats(global_.FormatIniPath());
  const AppSettings stored = ReadAppSettings(settings);
  code_ = stored.FormatCode;
  // The box must name the format a conversion uses: a stored name that is
  // not the caption of the stored code (a file written by hand, or by an
  // older version) gives way to the caption.
  const std::string caption = FormatCaption(code_);
  // An empty caption means the stored code is not in the catalogue; the stored name is then shown
  // as it was written.
  name_ = QString::fromStdString(caption.empty() ? stored.FormatName : caption);
  list_->Rebuild(settings, formats);
  box_->setText(name_);
  list_->SelectCaption(name_);
  // Emitted even when the format is unchanged, so the connected parameter panel loads its combos
  // for the format shown.
  emit formatChanged(code_);
}

bool FormatChooser::SaveListState() const {
  IniFile settings(global_.SettingsIniPath());
  return list_->SaveState(settings);
}

bool FormatChooser::IsListOpen() const { return listAlive_ && list_->isVisible(); }

void FormatChooser::ToggleList(bool resize) {
  if (IsListOpen())
    CloseList();
  else
    OpenList(resize);
}

void FormatChooser::OpenList(bool resize) {
  QWidget* host = window();
  // The list starts as the chooser's child and is moved into the window at its first opening, so
  // it can be drawn beyond the chooser's bounds.
  if (list_->parentWidget() != host) list_->setParent(host);
  const int row = list_->SelectCaption(name_);
  // A list that has never been placed is shorter than one row, so it is placed even when resize is
  // false.
  if (resize || list_->height() < kFormatRowHeight) PlaceList();
  list_->raise();
  list_->show();
  list_->setFocus(Qt::PopupFocusReason);
  qApp->installEventFilter(outsideWatcher_);
  // The pointer is moved only when the current caption matched a row; row is -1 otherwise.
  if (options_.WarpPointer && row >= 0) {
    const QRect r = list_->visualItemRect(list_->item(row));
    QCursor::setPos(list_->viewport()->mapToGlobal(r.center()));
  }
}

void FormatChooser::CloseList() {
  // The filter is removed before checking that the list is alive, so it never outlives a list the
  // window has already deleted.
  qApp->removeEventFilter(outsideWatcher_);
  if (!listAlive_) return;
  list_->hide();
}

void FormatChooser::PlaceList() {
  QWidget* host = list_->parentWidget();
  const QPoint boxTopLeft = box_->mapTo(host, QPoint(0, 0));
  // The box's corner is mapped into the list's parent's coordinates, because setGeometry uses the
  // parent's coordinates.
  const ListPlacement at = PlaceFormatList(options_.Direction, boxTopLeft.y(), boxTopLeft.y() + box_->height(),
                                           list_->count(), options_.MaxListHeight, host->height());
  list_->setGeometry(boxTopLeft.x(), at.Top, kBoxWidth, at.Height);
}

void FormatChooser::Choose(int code, const QString& caption) {
  // Must be computed before code_ and name_ are overwritten; a choice of the current format
  // changes nothing and emits no signal.
  const bool changed = code != code_ || caption != name_;
  code_ = code;
  name_ = caption;
  if (options_.WriteAtOnce) {
    IniFile settings(global_.SettingsIniPath());
    // In "write at once" mode the choice goes to the settings file immediately; otherwise only
    // code_ and name_ hold it until the owner stores them.
    WriteChosenFormat(settings, code, caption.toStdString());
  }
  box_->setText(caption);
  CloseList();
  if (changed) emit formatChanged(code);
}

bool FormatChooser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box_) {
    const bool press = event->type() == QEvent::MouseButtonPress;
    if ((press || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      ToggleList(press);  // a double click toggles without placing the list anew
    return false;
  }
  if (watched == list_ && event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Only keyboard focus moves close the list here. Focus lost to a mouse press elsewhere is
    // handled by OutsideWatcher.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) CloseList();
    return false;
  }
  return false;
}

}  // namespace zelvo
