/*
 * Builds a fixed-size modal preferences dialog whose controls mirror the snapshot, priority and
 * codec-thread keys in the settings section of the settings INI. ShowPreferences calls Load to
 * fill the controls from the INI and then runs the dialog. Ok calls Save, which writes the keys in
 * one Write call, and Cancel drops the edits. Default resets only the controls, while Brows stores
 * a newly chosen folder at once. The size check boxes and the format check boxes each form a pair
 * that always keeps one box ticked, and the JPEG quality spin box and slider move together and are
 * enabled only while JPG is ticked.
 */
#include "ui/main/preferences_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/app_settings.h"
#include "settings/global_object.h"
#include "settings/ini_store.h"
#include "settings/settings_keys.h"
#include "ui/main/folder_chooser.h"
#include "ui/main/system_actions.h"

namespace zelvo::ui {

namespace {
// Sets a widget's object name and returns the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}
}  // namespace

PreferencesDialog::PreferencesDialog(const GlobalObject& global, SystemActions& actions, FolderChooser& chooser,
                                     QWidget* owner)
    : QDialog(owner), global_(global), actions_(actions), chooser_(chooser) {
  setObjectName("frmPreference");
  setWindowTitle("Preference");
  setFixedSize(480, 390);

  auto* snap = Named(new QGroupBox("Snapshot"), "grpSnapshot");
  edFolder_ = Named(new QLineEdit, "edSnapDirectory");
  edFolder_->setReadOnly(true);
  auto* brows = Named(new QPushButton("&Brows"), "btnBrows");
  auto* open = Named(new QPushButton("&Open"), "btnOpen");
  ckFull_ = Named(new QCheckBox("Full Size"), "ckFullSize");
  ckSmall_ = Named(new QCheckBox("Small Size"), "ckSmallSize");
  ckBmp_ = Named(new QCheckBox("BMP"), "ckBmp");
  ckJpg_ = Named(new QCheckBox("JPG"), "ckJpg");
  spnQuality_ = Named(new QSpinBox, "spnQuality");
  spnQuality_->setRange(1, 100);
  trcQuality_ = Named(new QSlider(Qt::Horizontal), "trcQuality");
  trcQuality_->setRange(1, 100);
  auto* note = Named(new QLabel("(The higher the value, the better the image quality.)"), "lblQualityNote");
  // Each row: its caption, then its controls side by side.
  auto* grid = new QGridLayout(snap);
  // Lays out one row of the grid. stretchIndex names the widget that takes the spare width; for
  // example, 0 makes the folder edit grow beside its two buttons. A negative index adds a trailing
  // stretch instead, so the check boxes stay packed to the left.
  auto row = [grid](int r, const char* caption, std::initializer_list<QWidget*> widgets, int stretchIndex) {
    grid->addWidget(new QLabel(caption), r, 0);
    auto* line = new QHBoxLayout;
    int i = 0;
    for (QWidget* w : widgets) line->addWidget(w, i++ == stretchIndex ? 1 : 0);
    if (stretchIndex < 0) line->addStretch(1);
    grid->addLayout(line, r, 1);
  };
  row(0, "Snapshot folder:", {edFolder_, brows, open}, 0);
  row(1, "Snapshot size:", {ckFull_, ckSmall_}, -1);
  row(2, "Snapshot format:", {ckBmp_, ckJpg_}, -1);
  row(3, "Jpg Compression Quality:", {spnQuality_, trcQuality_}, 1);
  grid->addWidget(note, 4, 0, 1, 2);
  grid->setColumnStretch(1, 1);

  auto* work = Named(new QGroupBox("Work priority"), "rgPriority");
  auto* workRow = new QHBoxLayout(work);
  // The group is owned by the dialog and makes the four radio buttons exclusive. Each button's id
  // is its index, and that index is the number Save stores for the priority.
  auto* group = new QButtonGroup(this);
  const char* items[4] = {"Idle", "Normal", "Lower", "Lowest"};
  for (int i = 0; i < 4; ++i) {
    priority_[static_cast<size_t>(i)] = new QRadioButton(items[i]);
    priority_[static_cast<size_t>(i)]->setObjectName(QString("rbPriority%1").arg(i));
    group->addButton(priority_[static_cast<size_t>(i)], i);
    workRow->addWidget(priority_[static_cast<size_t>(i)]);
  }

  // Threads of each decoder and encoder of a conversion.
  auto* conversion = Named(new QGroupBox("Conversion"), "grpConversion");
  auto* conversionRow = new QHBoxLayout(conversion);
  spnThreads_ = Named(new QSpinBox, "spnThreads");
  // Zero is the minimum and shows the special text instead of a number; Save stores it as 0.
  spnThreads_->setRange(0, kMaxCodecThreads);
  spnThreads_->setSpecialValueText("Automatic");
  conversionRow->addWidget(new QLabel("Codec threads:"));
  conversionRow->addWidget(spnThreads_);
  conversionRow->addWidget(Named(new QLabel("(Automatic: the libraries choose.)"), "lblThreadsNote"), 1);

  auto* ok = Named(new QPushButton("&Ok"), "btnOk");
  auto* cancel = Named(new QPushButton("&Cancel"), "btnCancel");
  auto* defaults = Named(new QPushButton("&Default"), "btnDefault");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaults);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(snap);
  layout->addWidget(work);
  layout->addWidget(conversion);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // Each pair of check boxes guards its partner through KeepPartner, so a pair never ends with
  // both boxes unticked.
  connect(ckFull_, &QCheckBox::toggled, this, [this](bool on) { KeepPartner(ckFull_, ckSmall_, on); });
  connect(ckSmall_, &QCheckBox::toggled, this, [this](bool on) { KeepPartner(ckSmall_, ckFull_, on); });
  connect(ckBmp_, &QCheckBox::toggled, this, [this](bool on) { KeepPartner(ckBmp_, ckJpg_, on); });
  connect(ckJpg_, &QCheckBox::toggled, this, [this](bool on) {
    KeepPartner(ckJpg_, ckBmp_, on);
    SetQualityEnabled(ckJpg_->isChecked());
  });
  // The spin box and the slider share the 1..100 range and drive each other. Qt emits valueChanged
  // only when the value really changes, so the pair settles after one round instead of looping.
  connect(spnQuality_, &QSpinBox::valueChanged, trcQuality_, &QSlider::setValue);
  connect(trcQuality_, &QSlider::valueChanged, spnQuality_, &QSpinBox::setValue);
  connect(defaults, &QPushButton::clicked, this, &PreferencesDialog::SetDefaults);
  // Save runs before accept, so the INI already holds the new values when exec returns.
  connect(ok, &QPushButton::clicked, this, [this] {
    Save();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);
  connect(brows, &QPushButton::clicked, this, [this] {
    const QString folder = chooser_.Choose(edFolder_->text());
    // A cancelled choice or the same folder changes nothing. A new folder is written to the INI
    // right away, even if the dialog is later cancelled.
    if (folder.isEmpty() || folder == edFolder_->text()) return;
    IniFile settings(global_.SettingsIniPath());
    WriteString(settings, keys::kSettingsSection, keys::kSnapOutputDir, folder.toStdString());
    edFolder_->setText(folder);
  });
  connect(open, &QPushButton::clicked, this, [this] {
    // A folder text of two characters or fewer opens nothing. Otherwise the folder opened is the
    // one read back from the INI, not the edit's text.
    if (edFolder_->text().size() <= 2) return;
    const IniFile settings(global_.SettingsIniPath());
    actions_.OpenFolder(ReadAppSettings(settings).SnapOutputDir, true);
  });
}

int PreferencesDialog::ShowPreferences() {
  Load();
  return exec();
}

// Ticks a box again when the user unticks it while its partner is also unticked. For example, with
// Full ticked and Small not, unticking Full ticks Full again. Ticking a box never triggers a
// change here.
void PreferencesDialog::KeepPartner(QCheckBox* box, QCheckBox* partner, bool checked) {
  // One size and one format always stay ticked.
  if (!checked && !partner->isChecked()) box->setChecked(true);
}

void PreferencesDialog::SetQualityEnabled(bool on) {
  spnQuality_->setEnabled(on);
  trcQuality_->setEnabled(on);
}

void PreferencesDialog::Load() {
  const IniFile settings(global_.SettingsIniPath());
  const AppSettings s = ReadAppSettings(settings);
  edFolder_->setText(QString::fromStdString(s.SnapOutputDir));
  // Ticks first, so the partner rule never fights the stored values.
  const std::pair<QCheckBox*, bool> ticks[] = {
      {ckFull_, s.SnapFullSize}, {ckSmall_, s.SnapSmallSize}, {ckBmp_, s.SnapBmp}, {ckJpg_, s.SnapJpg}};
  // For example, with both sizes stored as 0, every box is ticked first. Unticking Full is then
  // allowed because Small is still ticked. Unticking Small finds Full unticked, so Small is ticked
  // again and the dialog shows Small.
  for (const auto& [box, on] : ticks) box->setChecked(true);
  for (const auto& [box, on] : ticks) box->setChecked(on);
  SetQualityEnabled(ckJpg_->isChecked());
  // The spin box's connection moves the slider too, and the spin box clamps a stored value to its
  // 1..100 range.
  spnQuality_->setValue(s.JpegQuality);
  // A missing priority selects index 1, Normal; a stored priority is used directly as the radio
  // button index.
  const int item = s.Priority ? static_cast<int>(*s.Priority) : 1;
  priority_[static_cast<size_t>(item)]->setChecked(true);
  spnThreads_->setValue(s.CodecThreads);
}

// Changes only the controls; the INI changes when Ok saves them. BMP and Full are ticked before
// their partners are unticked, so KeepPartner does not tick JPG or Small again.
void PreferencesDialog::SetDefaults() {
  edFolder_->setText(QString::fromStdString(DefaultOutputFolder()));
  ckBmp_->setChecked(true);
  ckJpg_->setChecked(false);
  ckFull_->setChecked(true);
  ckSmall_->setChecked(false);
  priority_[1]->setChecked(true);
  spnQuality_->setValue(20);
  spnThreads_->setValue(0);
}

void PreferencesDialog::Save() {
  IniFile settings(global_.SettingsIniPath());
  // An empty folder edit is saved as the default output folder.
  const QString folder = edFolder_->text().isEmpty() ? QString::fromStdString(DefaultOutputFolder()) : edFolder_->text();
  // Index 1 is kept when no radio button is checked.
  int item = 1;
  for (int i = 0; i < 4; ++i)
    if (priority_[static_cast<size_t>(i)]->isChecked()) item = i;
  // The switches are stored as "1" and "0", and the preview panel counts a switch as on only when
  // its value is 1.
  std::vector<IniEntry> entries = {
      {std::string(keys::kSnapOutputDir), folder.toStdString()},
      {std::string(keys::kSnapBmp), ckBmp_->isChecked() ? "1" : "0"},
      {std::string(keys::kSnapJpg), ckJpg_->isChecked() ? "1" : "0"},
      {std::string(keys::kSnapFullSize), ckFull_->isChecked() ? "1" : "0"},
      {std::string(keys::kSnapSmallSize), ckSmall_->isChecked() ? "1" : "0"},
      {std::string(keys::kPriority), std::to_string(item)},
      {std::string(keys::kCodecThreads), std::to_string(spnThreads_->value())},
  };
  if (spnQuality_->value() > 0) entries.push_back({std::string(keys::kJpegQuality), std::to_string(spnQuality_->value())});
  // All entries go to the settings section in a single Write call.
  settings.Write(keys::kSettingsSection, entries);
}

}  // namespace zelvo::ui
