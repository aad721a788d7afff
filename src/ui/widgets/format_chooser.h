// The format chooser: the read-only format box "edt1" with its drop button
// "imgbtn1" and the list "lst1" that opens over the window beside the box.
// It keeps the current format's code and name; in "write at once" mode a
// choice is stored as the settings' FormatName and FormatCode at once, in
// "write on Ok" mode only kept until the owner stores it.
//
// The list closes when a format is chosen, on Escape, when the application
// loses the focus, and on a left-button press on any control other than the
// list, the box and the drop button (told apart by those names). Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "settings/global_object.h"
#include "ui/widgets/format_list_widget.h"
#include "ui/widgets/format_rules.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace zelvo {


struct ChooserOptions {
  ListDirection Direction = ListDirection::Up;
  int MaxListHeight = 386;
  bool WriteAtOnce = true;
  bool WarpPointer = false;  // a click on the box puts the mouse pointer on the chosen row
};

class FormatChooser : public QWidget {
  Q_OBJECT

 public:
  FormatChooser(const GlobalObject& global, const ChooserOptions& options, QWidget* parent = nullptr);
  ~FormatChooser() override;

  // The current format from the settings INI, the list built with the stored
  // category states, the box showing the format; then formatChanged.
  void Build();
  // The list's category states under "lstformat".
  bool SaveListState() const;

  int CurrentCode() const { return code_; }
  const QString& CurrentName() const { return name_; }

  QLineEdit* Box() const { return box_; }
  QToolButton* DropButton() const { return dropButton_; }
  FormatListWidget* List() const { return list_; }

  bool IsListOpen() const;
  // Opens the list on the current format (resized and placed unless resize
  // is false), or closes it when it is open.
  void ToggleList(bool resize);
  void CloseList();

 signals:
  // The box shows another format (and at Build).
  void formatChanged(int code);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OpenList(bool resize);
  void PlaceList();
  void Choose(int code, const QString& caption);

  const GlobalObject& global_;
  ChooserOptions options_;
  QLabel* label_ = nullptr;
  QLineEdit* box_ = nullptr;
  QToolButton* dropButton_ = nullptr;
  // Shown over the window, so it is the window's child once opened; deleted
  // with the chooser unless the window went first (listAlive_ then is null).
  FormatListWidget* list_ = nullptr;
  QPointer<QObject> listAlive_;
  // Application-wide while the list is open: presses elsewhere, deactivation.
  QObject* outsideWatcher_ = nullptr;
  int code_ = 0;
  QString name_;
  bool boxPressOpened_ = false;  // the current box press opened the list
};

}  // namespace zelvo
