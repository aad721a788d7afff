// The format chooser above the two parameter groups and the "Default" button,
// made once and used twice: in the main window's lower part (list opening
// upward, every change written at once) and in the format settings dialog
// (list opening downward, nothing written before Ok). Main thread.
#pragma once

#include <QWidget>

#include "settings/global_object.h"
#include "ui/widgets/format_chooser.h"
#include "ui/widgets/parameter_panel.h"

class QPushButton;

namespace zelvo {

struct FormatOptionsStyle {
  ChooserOptions Chooser;
  ParameterPanelOptions Parameters;
  const char* DefaultCaption = "Default";
  // The Default button beside the format box; otherwise the owner places it.
  bool DefaultBesideChooser = true;
};
// The main window's panel and the dialog's twin.
FormatOptionsStyle MainWindowFormatStyle();
FormatOptionsStyle SettingsDialogFormatStyle();

class FormatOptionsPanel : public QWidget {
  Q_OBJECT

 public:
  FormatOptionsPanel(const GlobalObject& global, const FormatOptionsStyle& style, QWidget* parent = nullptr);

  // The stored format shown, its list built and its combos loaded.
  void Build();
  bool SaveListState() const { return chooser_->SaveListState(); }

  FormatChooser* Chooser() const { return chooser_; }
  FormatParameterPanel* Parameters() const { return parameters_; }
  QPushButton* DefaultButton() const { return defaultButton_; }

 private:
  FormatChooser* chooser_ = nullptr;
  FormatParameterPanel* parameters_ = nullptr;
  QPushButton* defaultButton_ = nullptr;
};

}  // namespace zelvo
