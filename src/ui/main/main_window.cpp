/*
 * Implements the converter's main window: a file list backed by BatchListModel, a preview host,
 * the format options panel, an output-folder row and a hidden log. The constructor reads the
 * settings and skin, builds the layout and menus, and creates RunControl over the shared converter
 * and model. It then connects the commands and, last, makes MainWindowEdits, which needs the
 * finished window. Commands run through Guarded, so exceptions reach the application's error
 * display instead of leaving a Qt slot. During a run the window locks whatever could change the
 * rows. Closing asks first, and the destructor shuts the run down before the edit windows are
 * destroyed.
 */
#include "ui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "media/library_loader.h"
#include "settings/app_settings.h"
#include "settings/format_catalogue.h"
#include "settings/ini_store.h"
#include "settings/settings_keys.h"
#include "ui/main/about_dialog.h"
#include "ui/main/application.h"
#include "ui/main/batch_files.h"
#include "ui/main/batch_list_delegate.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/file_info_dialog.h"
#include "ui/main/folder_chooser.h"
#include "ui/main/main_edits.h"
#include "ui/main/message_boxes.h"
#include "ui/main/preferences_dialog.h"
#include "ui/main/run_control.h"
#include "ui/main/skins.h"
#include "ui/main/system_actions.h"
#include "ui/edit/format_settings_dialog.h"
#include "ui/widgets/format_chooser.h"
#include "ui/widgets/format_options_panel.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

namespace {

// Starting width of each batch column; SetColumnWidths may widen them to fit the desktop font.
constexpr int kColumnWidths[kBatchColumnCount] = {140, 65, 90, 120, 60};
// Adding more files than this shows a progress dialog.
constexpr int kQuietAddCount = 20;

// Runs a command; what it raises is shown by the application's error display.
template <typename F>
void Guarded(QWidget* parent, F&& f) {
  // catch (...) takes every exception, not only std::exception, so none escapes the slot that
  // called it.
  try {
    f();
  } catch (...) {
    ShowApplicationError(parent, std::current_exception());
  }
}

}  // namespace

MainWindow::MainWindow(SystemActions& actions, const std::string& settingsIniPath, QWidget* parent)
    : QMainWindow(parent), systemActions_(actions) {
  setObjectName("frmMain");
  InitializeGlobalObject(global_);
  // The given path overrides the default settings file only when it is not empty.
  if (!settingsIniPath.empty()) global_.SetSettingsIniPath(settingsIniPath);
  setWindowTitle(QString::fromStdString(global_.ProductName()));
  {
    const IniFile settings(global_.SettingsIniPath());
    // Applied before any widget is built, so the widgets start in the stored skin.
    ApplySkin(*qApp, ReadAppSettings(settings).SkinIndex);
  }
  model_ = new BatchListModel(this);
  BuildLayout();
  // Made after BuildLayout and before ConnectCommands, which connects to RunControl's signals.
  run_ = new RunControl(converter_, *model_, global_, systemActions_, this);
  ConnectCommands();
  {
    const IniFile settings(global_.SettingsIniPath());
    // The delegate exists only after BuildLayout, so its skin is set here from a second read of
    // the settings.
    delegate_->SetSkinIndex(ReadAppSettings(settings).SkinIndex);
  }
  std::string error;
  // The player libraries load only if they are not already loaded; a failure is only written to
  // the log, and the window stays usable.
  if (!IsMediaLibraryLoaded(kPlayerLibraries) && !LoadMediaLibraries(DefaultLibraryFolder(), kPlayerLibraries, error))
    memoLog_->appendPlainText(QString::fromStdString(error));
  setAcceptDrops(true);
  // Made last because it uses the preview host, the log, the actions, the file list and
  // RunControl.
  edits_ = new MainWindowEdits(*this, systemActions_);
}

MainWindow::~MainWindow() {
  // The run control uses the component, which goes with this object's members.
  run_->Shutdown();
  delete run_;
  run_ = nullptr;
  // The preview's and the dialogs' players pump events while they stop:
  // they go while every widget is still whole.
  edits_->CloseWindows();
}

void MainWindow::BuildLayout() {
  auto* central = new QWidget;
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(4);
  // Menus and buttons are built first; the button row goes into the grid further down.
  actions_ = BuildMainMenus(*this, *buttonRow);

  lvFiles_ = new QTreeView;
  lvFiles_->setObjectName("lvFiles");
  lvFiles_->setModel(model_);
  delegate_ = new BatchListDelegate(lvFiles_);
  lvFiles_->setItemDelegate(delegate_);
  lvFiles_->setRootIsDecorated(false);
  lvFiles_->setUniformRowHeights(true);
  lvFiles_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // With single selection, SelectedRow and every row command work on at most one row.
  lvFiles_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The custom policy makes the view emit customContextMenuRequested, which ConnectCommands turns
  // into the row pop-up.
  lvFiles_->setContextMenuPolicy(Qt::CustomContextMenu);
  lvFiles_->header()->setSectionsClickable(false);
  lvFiles_->header()->setStretchLastSection(false);
  for (int c = 0; c < kBatchColumnCount; ++c) lvFiles_->setColumnWidth(c, kColumnWidths[c]);

  auto* pan1 = new QFrame;
  pan1->setObjectName("pan1");
  pan1->setFrameShape(QFrame::StyledPanel);
  pan1->setMinimumSize(250, 250);
  // The picture area is dark in every skin; the panel's own texts must stay light on it.
  pan1->setStyleSheet("#pan1 { background: #101318; } #pan1 QLabel, #pan1 QCheckBox { color: #E6E9EE; }");
  auto* panLayout = new QVBoxLayout(pan1);
  panLayout->setContentsMargins(0, 0, 0, 0);
  pan1_ = pan1;

  formatHost_ = new QWidget;
  formatHost_->setObjectName("pnlFormatHost");
  auto* formatLayout = new QVBoxLayout(formatHost_);
  formatLayout->setContentsMargins(0, 0, 0, 0);
  formatPanel_ = new FormatOptionsPanel(global_, MainWindowFormatStyle());
  formatLayout->addWidget(formatPanel_);

  auto* outputGroup = new QGroupBox("Output Directory:");
  outputGroup->setObjectName("grpOutput");
  edDirectory_ = new QLineEdit;
  edDirectory_->setObjectName("edDirectory");
  edDirectory_->setReadOnly(true);
  auto* brows = new QPushButton("Brows");
  brows->setObjectName("btnBrows");
  auto* open = new QPushButton("Open");
  open->setObjectName("btnOpen");
  btnStop_ = new QPushButton("Stop");
  btnStop_->setObjectName("btnStop");
  btnPause_ = new QPushButton("Pause");
  btnPause_->setObjectName("btnPause");
  btnResume_ = new QPushButton("Resume");
  btnResume_->setObjectName("btnResume");
  for (QPushButton* b : {btnStop_, btnPause_, btnResume_}) b->setVisible(false);
  auto* outRow = new QHBoxLayout(outputGroup);
  outRow->addWidget(edDirectory_, 1);
  outRow->addWidget(brows);
  outRow->addWidget(open);
  outRow->addWidget(btnStop_);
  outRow->addWidget(btnPause_);
  outRow->addWidget(btnResume_);
  connect(brows, &QPushButton::clicked, this, [this] { Guarded(this, [this] { BrowseOutputFolder(); }); });
  connect(open, &QPushButton::clicked, this, [this] { OpenOutputFolder(); });

  memoLog_ = new QPlainTextEdit;
  memoLog_->setObjectName("mmoLog");
  memoLog_->setReadOnly(true);
  memoLog_->setVisible(false);

  auto* grid = new QGridLayout(central);
  grid->setContentsMargins(6, 4, 6, 6);  // the buttons sit 4 pixels below the menu bar
  grid->setSpacing(6);
  grid->addLayout(buttonRow, 0, 0, 1, 2);
  grid->addWidget(lvFiles_, 1, 0);
  // pan1 spans rows 1 and 2 of column 1, beside both the file list and the format panel.
  grid->addWidget(pan1, 1, 1, 2, 1);
  grid->addWidget(formatHost_, 2, 0);
  grid->addWidget(outputGroup, 3, 0, 1, 2);
  grid->addWidget(memoLog_, 4, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(1, 1);
  setCentralWidget(central);
}

void MainWindow::ConnectCommands() {
  const MainActions& a = actions_;
  // Remove, Clear and Start need rows, so they stay disabled until AddFiles adds one.
  for (QAction* act : {a.remove, a.clear, a.start}) act->setEnabled(false);
  // Wraps each handler in Guarded so an exception from a command is shown, not thrown on.
  auto on = [this](QAction* act, auto fn) {
    connect(act, &QAction::triggered, this, [this, fn] { Guarded(this, fn); });
  };
  on(a.add, [this] { Add(); });
  on(a.remove, [this] { RemoveSelected(); });
  on(a.clear, [this] { ClearList(); });
  on(a.start, [this] { Start(); });
  on(a.exit, [this] { close(); });
  on(a.checkAll, [this] { model_->SetAllChecks(BatchListModel::CheckMode::All); });
  on(a.uncheckAll, [this] { model_->SetAllChecks(BatchListModel::CheckMode::None); });
  on(a.reverseCheck, [this] { model_->SetAllChecks(BatchListModel::CheckMode::Reverse); });
  on(a.check, [this] { model_->SetChecked(SelectedRow(), true); });
  on(a.uncheck, [this] { model_->SetChecked(SelectedRow(), false); });
  on(a.preference, [this] { ShowPreferences(); });
  on(a.popVideoInfo, [this] { ShowFileInfo(); });
  on(a.help, [this] { systemActions_.OpenAddress(global_.HelpUrl()); });
  on(a.about, [this] { ShowAbout(); });
  for (int i = 0; i < kSkinCount; ++i) on(a.skins[static_cast<size_t>(i)], [this, i] { ChooseSkin(i); });
  // The row commands are re-evaluated each time the Edit menu or the pop-up is about to open, not
  // when the selection changes.
  connect(a.editMenu, &QMenu::aboutToShow, this, &MainWindow::UpdateRowCommands);
  connect(a.popup, &QMenu::aboutToShow, this, &MainWindow::UpdateRowCommands);
  connect(a.skinMenu, &QMenu::aboutToShow, this, &MainWindow::TickSkinMenu);
  connect(lvFiles_, &QTreeView::customContextMenuRequested, this,
          [this](const QPoint& at) { actions_.popup->popup(lvFiles_->viewport()->mapToGlobal(at)); });
  connect(lvFiles_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { emit playRequested(index.row()); });
  connect(edDirectory_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Before the first show nothing is stored and the destination column is not refreshed.
    if (!shownOnce_) return;
    {
      IniFile settings(global_.SettingsIniPath());
      WriteString(settings, keys::kSettingsSection, keys::kOutputDir, text.toStdString());
    }
    RefreshDestinationColumn();
  });
  // The chooser has stored the format when it tells.
  connect(formatPanel_->Chooser(), &FormatChooser::formatChanged, this, [this] { RefreshDestinationColumn(); });
  connect(run_, &RunControl::aboutToBuild, this, &MainWindow::aboutToStart);
  // Start uses the frame size as if the box had been left.
  connect(this, &MainWindow::aboutToStart, formatPanel_, [this] { formatPanel_->Parameters()->CommitFrameSize(); });
  connect(this, &MainWindow::closing, formatPanel_, [this] { formatPanel_->SaveListState(); });
  on(a.settings, [this] { ShowFormatSettings(); });
  connect(run_, &RunControl::runStarted, this, [this] { SetRunButtons(true); });
  connect(run_, &RunControl::runEnded, this, [this] { SetRunButtons(false); });
  connect(run_, &RunControl::pausedChanged, this, [this](bool paused) {
    btnPause_->setEnabled(!paused);
    btnResume_->setEnabled(paused);
  });
  // Stop locks the commands at once, before the run has ended. runEnded later calls
  // SetRunButtons(false), which enables Add, Remove, Clear and Start again.
  connect(btnStop_, &QPushButton::clicked, this, [this] {
    btnStop_->setEnabled(false);
    actions_.add->setEnabled(true);
    for (QAction* act : {actions_.remove, actions_.clear, actions_.start}) act->setEnabled(false);
    btnPause_->setEnabled(false);
    btnResume_->setEnabled(false);
    run_->Stop();
  });
  connect(btnPause_, &QPushButton::clicked, run_, &RunControl::Pause);
  connect(btnResume_, &QPushButton::clicked, run_, &RunControl::Resume);
}

void MainWindow::SetRunButtons(bool running) {
  for (QAction* act : {actions_.add, actions_.remove, actions_.clear, actions_.start}) act->setEnabled(!running);
  if (!running)
    for (QPushButton* b : {btnStop_, btnPause_, btnResume_}) b->setEnabled(false);
  // The progress window does not block this one, so that closing it stays
  // possible: everything that could change the rows the worker reads is
  // locked instead, File's Exit and the close box excepted.
  centralWidget()->setEnabled(!running);
  // Disabling a menu's own action keeps the Edit and Tools menus from opening; File stays open, so
  // Exit is still reachable.
  for (QMenu* menu : {actions_.editMenu, actions_.toolsMenu}) menu->menuAction()->setEnabled(!running);
  // Settings sits in the File menu, which stays enabled, so it is disabled as a single item.
  actions_.settings->setEnabled(!running);
}

bool MainWindow::AskStopAndQuit() {
  QMessageBox box(QMessageBox::Question, kApplicationTitle,
                  "Files are being converted. Stop the conversion and quit, or keep converting?",
                  QMessageBox::NoButton, this);
  box.setObjectName("msgStopAndQuit");
  QPushButton* stop = box.addButton("Stop and Quit", QMessageBox::DestructiveRole);
  stop->setObjectName("btnStopAndQuit");
  QPushButton* keep = box.addButton("Keep Converting", QMessageBox::RejectRole);
  keep->setObjectName("btnKeepConverting");
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  // Escape and the close box count as Keep Converting; only a click on Stop and Quit returns true.
  return box.clickedButton() == stop;
}

void MainWindow::QuitForSignal() {
  // Repeated signals do nothing after the first.
  if (quitting_) return;
  quitting_ = true;
  run_->Stop();
  // Modal dialogs first, innermost first; then any other dialog still shown
  // (the progress window).
  for (int guard = 0; guard < 64; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
    // A modal widget that is not a dialog, or a dialog that done left visible, is hidden instead.
    if (modal->isVisible()) modal->hide();
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
  // quitting_ is already set, so closeEvent skips the stop-and-quit question.
  close();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Everything below runs only on the first show; ChooseSkin hides and shows the window again, and
  // that second show stops here.
  if (shownOnce_) return;
  setFixedSize(786, 522);
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  global_.SetVersionText(GlobalObject::ReadVersionText());
  setWindowTitle(QString::fromStdString(global_.ProductName() + global_.VersionText()).trimmed());
  const IniFile settings(global_.SettingsIniPath());
  // shownOnce_ is still false here, so loading the stored folder neither writes it back nor
  // refreshes the column.
  edDirectory_->setText(QString::fromStdString(ReadAppSettings(settings).OutputDir));
  SetColumnWidths();
  // The format panel is built only once the window is shown.
  formatPanel_->Build();
  shownOnce_ = true;
}

void MainWindow::SetColumnWidths() {
  // The widths the list was laid out for, widened where this desktop's font
  // needs more room for a caption.
  QHeaderView* header = lvFiles_->header();
  int widths[kBatchColumnCount];
  int total = 0;
  // Each width is the larger of the preset width and the header's size hint for its caption.
  for (int c = 0; c < kBatchColumnCount; ++c) total += widths[c] = std::max(kColumnWidths[c], header->sectionSizeHint(c));
  // The source path is elided anyway: it gives up what the list lacks.
  if (centralWidget()->layout()) centralWidget()->layout()->activate();
  const int room = lvFiles_->contentsRect().width();
  // Example: widths that total 500 in a room of 450 shrink column 0 from 140 to 90. Column 0 never
  // goes below 90, so the total can still exceed the room.
  if (total > room) widths[0] = std::max(90, widths[0] - (total - room));
  for (int c = 0; c < kBatchColumnCount; ++c) lvFiles_->setColumnWidth(c, widths[c]);
}

void MainWindow::ShowFormatSettings() {
  formatPanel_->SaveListState();
  // Made once and reused.
  if (formatSettings_ == nullptr) formatSettings_ = new FormatSettingsDialog(global_, this);
  // Ok made the dialog's format the current one: the panel shows it.
  if (formatSettings_->exec() == QDialog::Accepted) formatPanel_->Build();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // During a run the user is asked first, and Keep Converting leaves the window open. A repeated
  // close or a signal-driven quit skips the question.
  if (!closed_ && !quitting_ && run_->Running() && !AskStopAndQuit()) {
    event->ignore();
    return;
  }
  // closing is emitted and Shutdown called only once, even if another close event arrives.
  if (!closed_) {
    emit closing();
    run_->Shutdown();
    closed_ = true;
  }
  event->accept();
}

int MainWindow::SelectedRow() const {
  const QModelIndex current = lvFiles_->currentIndex();
  // A current index is not enough: the result is -1 unless that row is also selected.
  if (!current.isValid() || !lvFiles_->selectionModel()->isRowSelected(current.row(), {})) return -1;
  return current.row();
}

// SelectedRow can be -1, so callers must make sure a row is selected.
LvFilesRecord& MainWindow::SelectedRecord() { return model_->Row(SelectedRow()).record; }

void MainWindow::SelectedRecordChanged() { model_->RowChanged(SelectedRow()); }

const Bitmap& MainWindow::PreviewPicture() const { return run_->PreviewPicture(); }

int MainWindow::SkinIndex() const { return delegate_->SkinIndex(); }

void MainWindow::SelectRow(int row) {
  // Rows out of range, including -1 and any row of an empty list, are ignored.
  if (row < 0 || row >= model_->Count()) return;
  const QModelIndex index = model_->index(row, 0);
  lvFiles_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int MainWindow::AddFiles(const std::vector<std::string>& paths) {
  std::string error;
  // The libraries are loaded on first use; if they fail to load, a warning is shown, nothing is
  // added and 0 is returned.
  if (!converter_.IsMediaLibraryLoaded() && !converter_.LoadMediaLibraries(DefaultLibraryFolder())) {
    QMessageBox::warning(this, kApplicationTitle,
                         QString::fromStdString(ErrorDisplayText(converter_.LastErrMsg())));
    return 0;
  }
  const bool wasEmpty = model_->Count() == 0;
  std::unique_ptr<QProgressDialog> progress;
  // Example: 21 paths create the dialog and 20 do not. Even then it appears only when the work
  // looks like it will take longer than 300 ms.
  if (static_cast<int>(paths.size()) > kQuietAddCount) {
    progress = std::make_unique<QProgressDialog>("Adding files...", "Cancel", 0, static_cast<int>(paths.size()), this);
    progress->setObjectName("addProgress");
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
  }
  const AddOutcome outcome = AddFilesToList(
      *model_, converter_, global_, paths, [this](const std::string& text) { ShowFolderWarning(this, text); },
      [&progress](int done, int) {
        if (!progress) return true;
        progress->setValue(done);  // a modal progress dialog pumps the events here
        return !progress->wasCanceled();
      });
  if (outcome.added > 0) {
    if (wasEmpty) SetColumnWidths();  // the first row lays the columns out afresh
    for (QAction* act : {actions_.remove, actions_.clear, actions_.start}) act->setEnabled(true);
    // Row 0 is selected after every add that added something, not the first new row.
    SelectRow(0);
    lvFiles_->viewport()->update();
  }
  // Refused paths are reported together in one message after the add.
  if (!outcome.refused.empty()) {
    QMessageBox box(QMessageBox::Warning, kApplicationTitle, QString::fromStdString(NotAddedText(outcome.refused)),
                    QMessageBox::Ok, this);
    box.setObjectName("msgNotAdded");
    box.exec();
  }
  return outcome.added;
}

void MainWindow::Add() {
  if (!converter_.IsMediaLibraryLoaded() && !converter_.LoadMediaLibraries(DefaultLibraryFolder())) {
    QMessageBox::warning(this, kApplicationTitle, QString::fromStdString(ErrorDisplayText(converter_.LastErrMsg())));
    return;
  }
  QFileDialog dialog(this, "Add");
  dialog.setObjectName("dlgOpen");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(QString::fromStdString(OpenDialogFilter()).split(";;"));
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> paths;
  for (const QString& f : dialog.selectedFiles()) paths.push_back(f.toStdString());
  AddFiles(paths);
  // Emitted whenever the file dialog was accepted, even if no file was added.
  emit addDialogConfirmed();
}

void MainWindow::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0) return;
  model_->Remove(row);
  if (model_->Count() == 0) {
    emit previewStopRequested();
  } else {
    // Example: removing row 3 of 4 leaves 3 rows, and min(3, 2) selects the new last row, 2.
    SelectRow(std::min(row, model_->Count() - 1));
  }
  lvFiles_->viewport()->update();
}

void MainWindow::ClearList() {
  if (model_->Count() == 0) return;
  // The converter's tasks are cleared together with the rows.
  converter_.ClearTasks();
  model_->Clear();
  emit previewStopRequested();
}

void MainWindow::Start() { run_->Start(); }

void MainWindow::RefreshDestinationColumn() {
  // run_ is null until the constructor has made it; during a run, or with an empty list, the
  // destinations are left as they are.
  if (run_ == nullptr || run_->Running() || model_->Count() == 0) return;
  Guarded(this, [this] {
    RefreshDestinations(*model_, global_, [this](const std::string& text) { ShowFolderWarning(this, text); });
  });
}

void MainWindow::UpdateRowCommands() {
  actions_.effects->setVisible(true);
  // Every row command needs a non-empty list with a selected row.
  const bool rowCommands = model_->Count() > 0 && SelectedRow() >= 0;
  for (QAction* act : {actions_.crop, actions_.trim, actions_.effects, actions_.checkAll, actions_.uncheckAll,
                       actions_.reverseCheck, actions_.check, actions_.uncheck, actions_.popVideoInfo})
    act->setEnabled(rowCommands);
  // The pop-up's Remove, Clear and Start are found by object name because MainActions does not
  // keep them; the pop-up's Add stays enabled.
  for (QAction* act : actions_.popup->actions())
    if (act->objectName() == "popRemove" || act->objectName() == "popClear" || act->objectName() == "popStart")
      act->setEnabled(rowCommands);
}

void MainWindow::TickSkinMenu() {
  const IniFile settings(global_.SettingsIniPath());
  // The tick follows the skin stored in the settings, read afresh each time the menu opens.
  const int stored = ReadAppSettings(settings).SkinIndex;
  for (int i = 0; i < kSkinCount; ++i) actions_.skins[static_cast<size_t>(i)]->setChecked(i == stored);
}

void MainWindow::ChooseSkin(int index) {
  const int stored = [this] {
    const IniFile settings(global_.SettingsIniPath());
    return ReadAppSettings(settings).SkinIndex;
  }();
  if (index == stored) {
    actions_.skins[static_cast<size_t>(index)]->setChecked(true);  // a checkable item unticks itself
    return;
  }
  // showEvent returns early on this second show, so the window's size and the format panel stay as
  // they are.
  hide();
  ApplySkin(*qApp, index);
  delegate_->SetSkinIndex(index);
  for (int i = 0; i < kSkinCount; ++i) actions_.skins[static_cast<size_t>(i)]->setChecked(i == index);
  show();
  IniFile settings(global_.SettingsIniPath());
  // The new index is stored only after the skin is in use.
  WriteInteger(settings, keys::kSettingsSection, keys::kSkinIndex, index);
}

FolderChooser& MainWindow::Chooser() {
  // Made on first use and shared with the preferences dialog.
  if (!chooser_) chooser_ = new FolderChooser(systemActions_, this);
  return *chooser_;
}

void MainWindow::BrowseOutputFolder() {
  const QString folder = Chooser().Choose(edDirectory_->text());
  // An empty result means cancelled or refused; an unchanged folder writes nothing.
  if (folder.isEmpty() || folder == edDirectory_->text()) return;
  IniFile settings(global_.SettingsIniPath());
  WriteString(settings, keys::kSettingsSection, keys::kOutputDir, folder.toStdString());
  // Once the window has been shown, the textChanged handler also stores the folder and refreshes
  // the destination column.
  edDirectory_->setText(folder);
}

void MainWindow::OpenOutputFolder() {
  if (edDirectory_->text().size() <= 2) return;
  const IniFile settings(global_.SettingsIniPath());
  // The folder opened is the one stored in the settings, not the text in the box.
  systemActions_.OpenFolder(ReadAppSettings(settings).OutputDir, false);
}

void MainWindow::ShowPreferences() {
  if (!preferences_) preferences_ = new PreferencesDialog(global_, systemActions_, Chooser(), this);
  preferences_->ShowPreferences();
}

void MainWindow::ShowFileInfo() {
  // As the edit commands do: the preview stops before another window looks
  // at the file.
  emit previewStopRequested();
  // Made on first use and reused.
  if (!fileInfo_) fileInfo_ = new FileInfoDialog(this);
  const int row = SelectedRow();
  // An empty path is passed when there is no selected row, and the dialog shows an empty list
  // then.
  fileInfo_->ShowFile(model_->Count() == 0 || row < 0 ? std::string() : model_->Row(row).record.SourceFile);
}

void MainWindow::ShowAbout() {
  if (!about_) about_ = new AboutDialog(global_, systemActions_, this);
  about_->exec();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Drops are refused while a run is working.
  if (event->mimeData()->hasUrls() && !run_->Running()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  // Checked again, because a run can start between drag enter and drop.
  if (run_->Running()) return;  // the rows stay as they are while a run works
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  event->acceptProposedAction();
  // Adding goes through AddFiles, so drops get the same library check, progress dialog and refusal
  // message as the Add command.
  Guarded(this, [&] { AddFiles(ExpandDroppedPaths(paths)); });
}

}  // namespace zelvo::ui
