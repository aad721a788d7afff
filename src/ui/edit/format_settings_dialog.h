// The format settings dialog "Settings": the twin of the main window's format
// panel that stores nothing until Ok, which writes every choice of the shown
// format, makes it the current format and saves the list's category states.
// Each showing rebuilds the list and reloads the combos from the two INI
// files, so nothing of a cancelled showing survives. Main thread.
#pragma once

#include <QDialog>

#include "settings/global_object.h"

class QPushButton;

namespace zelvo {

class FormatOptionsPanel;

class FormatSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FormatSettingsDialog(const GlobalObject& global, QWidget* parent = nullptr);

  FormatOptionsPanel* Panel() const { return panel_; }
  QPushButton* OkButton() const { return okButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Ok();

  const GlobalObject& global_;
  FormatOptionsPanel* panel_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace zelvo
