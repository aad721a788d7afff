/*
 * Builds the Settings dialog around a format options panel and saves its choices only on Ok. The
 * panel is rebuilt on each show the program requests. Ok first checks the typed values, then
 * writes the chosen format's entries, the list's state and the chosen format to the settings INI
 * file. Cancel writes nothing. A failed write keeps the dialog open and shows a warning.
 */
#include "ui/edit/format_settings_dialog.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "settings/app_settings.h"
#include "settings/format_catalogue.h"
#include "settings/ini_store.h"
#include "ui/widgets/format_options_panel.h"
#include "ui/widgets/format_rules.h"

namespace zelvo {

FormatSettingsDialog::FormatSettingsDialog(const GlobalObject& global, QWidget* parent)
    : QDialog(parent), global_(global) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  setFixedSize(475, 370);
  panel_ = new FormatOptionsPanel(global, SettingsDialogFormatStyle(), this);
  okButton_ = new QPushButton("&Ok", this);
  okButton_->setObjectName("btnOk");
  // Auto-default is turned off on both buttons, so a button that merely has focus is not pressed
  // when Enter is typed in the panel's editors.
  okButton_->setAutoDefault(false);
  cancelButton_ = new QPushButton("&Cancel", this);
  cancelButton_->setObjectName("btnCancel");
  cancelButton_->setAutoDefault(false);
  connect(okButton_, &QPushButton::clicked, this, &FormatSettingsDialog::Ok);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(panel_->DefaultButton());
  buttons->addStretch(1);
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel_);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

void FormatSettingsDialog::showEvent(QShowEvent* event) {
  // Only a show the program requests rebuilds the panel. A spontaneous show from the window system
  // keeps whatever the user has chosen but not yet saved.
  if (!event->spontaneous()) panel_->Build();
  QDialog::showEvent(event);
}

void FormatSettingsDialog::Ok() {
  FormatParameterPanel* parameters = panel_->Parameters();
  // A typed value the combos refuse (or correct) stops Ok, with its message shown.
  if (!parameters->CheckTypedValues()) return;
  const int code = panel_->Chooser()->CurrentCode();
  const std::string name = panel_->Chooser()->CurrentName().toStdString();
  IniFile settings(global_.SettingsIniPath());
  const IniFile formats(global_.FormatIniPath());
  // The three writes run in order and stop at the first failure: if the section cannot be written,
  // the list state and the chosen format are not saved either.
  const bool written = settings.Write(FormatSection(code), DialogOkEntries(formats, code, name, parameters->Choices())) &&
                       panel_->SaveListState() && WriteChosenFormat(settings, code, name);
  if (!written) {
    QMessageBox::warning(this, windowTitle(),
                         QString::fromStdString("The settings could not be saved to " + global_.SettingsIniPath() + "."));
    return;
  }
  accept();
}

}  // namespace zelvo
