// Preferences: the snapshot folder, sizes, formats and JPEG quality, the
// work priority of conversions and their codec threads. Reads the settings INI when shown and writes
// it only on Ok. Created once by the main window and reused.
//
// Threads: main thread.
#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace zelvo {
class GlobalObject;
}

namespace zelvo::ui {

class FolderChooser;
class SystemActions;

class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  PreferencesDialog(const GlobalObject& global, SystemActions& actions, FolderChooser& chooser, QWidget* owner);
  // Loads the controls from the settings and shows the dialog modally.
  int ShowPreferences();

 private:
  void Load();
  void SetDefaults();
  void Save();
  void KeepPartner(QCheckBox* box, QCheckBox* partner, bool checked);
  void SetQualityEnabled(bool on);

  const GlobalObject& global_;
  SystemActions& actions_;
  FolderChooser& chooser_;
  QLineEdit* edFolder_;
  QCheckBox* ckFull_;
  QCheckBox* ckSmall_;
  QCheckBox* ckBmp_;
  QCheckBox* ckJpg_;
  QSpinBox* spnQuality_;
  QSlider* trcQuality_;
  std::array<QRadioButton*, 4> priority_{};
  QSpinBox* spnThreads_;
};

}  // namespace zelvo::ui
