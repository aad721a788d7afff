/*
 * Builds the format options panel in one of two styles and wires its parts together. The chooser's
 * formatChanged loads the parameter panel for the new code, and the Default button resets the
 * parameters. Build only calls the chooser's Build; the formatChanged that this emits is what
 * first loads the parameters.
 */
#include "ui/widgets/format_options_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo {

FormatOptionsStyle MainWindowFormatStyle() {
  FormatOptionsStyle style;
  // Main window style: the list opens upward up to 386 pixels high, each choice is written at
  // once, and the pointer jumps to the chosen row.
  style.Chooser = ChooserOptions{ListDirection::Up, 386, true, true};
  style.Parameters.WriteAtOnce = true;
  style.Parameters.ZoomItems = {"Full Screen", "Letter Box", "Pan and Scan"};
  style.Parameters.Groups = Qt::Horizontal;
  style.Parameters.Columns = 1;
  style.DefaultCaption = "Default";
  return style;
}

FormatOptionsStyle SettingsDialogFormatStyle() {
  FormatOptionsStyle style;
  // Dialog style: the list opens downward up to 247 pixels high, nothing is written before Ok, and
  // the pointer is not moved.
  style.Chooser = ChooserOptions{ListDirection::Down, 247, false, false};
  style.Parameters.WriteAtOnce = false;
  style.Parameters.ZoomItems = {"Full screen", "Letterbox", "Pan and Scan"};
  style.Parameters.Groups = Qt::Vertical;
  style.Parameters.Columns = 2;
  style.DefaultCaption = "&Default";
  style.DefaultBesideChooser = false;
  return style;
}

FormatOptionsPanel::FormatOptionsPanel(const GlobalObject& global, const FormatOptionsStyle& style, QWidget* parent)
    : QWidget(parent) {
  chooser_ = new FormatChooser(global, style.Chooser, this);
  parameters_ = new FormatParameterPanel(global, style.Parameters, this);
  defaultButton_ = new QPushButton(style.DefaultCaption, this);
  defaultButton_->setObjectName("btnDefault");
  connect(chooser_, &FormatChooser::formatChanged, parameters_, &FormatParameterPanel::Load);
  connect(defaultButton_, &QPushButton::clicked, parameters_, &FormatParameterPanel::ResetToDefaults);

  auto* top = new QHBoxLayout;
  top->addWidget(chooser_);
  top->addStretch(1);
  // When the button is not placed beside the chooser, it stays a child of the panel outside any
  // layout until the owner places it.
  if (style.DefaultBesideChooser) top->addWidget(defaultButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addWidget(parameters_);
}

void FormatOptionsPanel::Build() { chooser_->Build(); }

}  // namespace zelvo
