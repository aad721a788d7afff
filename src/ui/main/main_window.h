// The main window: the batch list with its commands, the run of a batch,
// the output folder, skins and the small dialogs. Other windows plug in
// through the hosts and accessors below: the format chooser and parameter
// panel go into FormatPanelHost(), the preview panel into PreviewHost()
// ("pan1"), and the edit dialogs connect to the Trim, Crop, effects, video
// information and Settings actions and edit SelectedRecord().
//
// Threads: main thread; the conversion's worker reaches the rows only through
// RunControl's hook.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

#include "component/converter.h"
#include "settings/files_record.h"
#include "settings/global_object.h"
#include "ui/main/main_menus.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace zelvo {
class Bitmap;
class FormatOptionsPanel;
class FormatSettingsDialog;
}

namespace zelvo::ui {

class AboutDialog;
class BatchListDelegate;
class BatchListModel;
class FileInfoDialog;
class FolderChooser;
class MainWindowEdits;
class PreferencesDialog;
class RunControl;
class SystemActions;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // settingsIniPath replaces the settings INI's usual place when not empty.
  explicit MainWindow(SystemActions& actions, const std::string& settingsIniPath = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // --- What the other windows use.
  const GlobalObject& Global() const { return global_; }
  Converter& Component() { return converter_; }
  BatchListModel& Model() { return *model_; }
  QTreeView& FileList() { return *lvFiles_; }
  const MainActions& Actions() const { return actions_; }
  RunControl& Run() { return *run_; }
  // The selected row, -1 when none is.
  int SelectedRow() const;
  // The selected row's record, to read or edit in place; only with a row selected.
  LvFilesRecord& SelectedRecord();
  // Call after editing SelectedRecord() so the row is drawn again.
  void SelectedRecordChanged();
  // The progress window's current preview picture (the latest delivered).
  const Bitmap& PreviewPicture() const;
  // Empty hosts with a vertical layout: the format panel, the preview panel.
  QWidget* FormatPanelHost() const { return formatHost_; }
  QWidget* PreviewHost() const { return pan1_; }
  // The format chooser and parameter panel in FormatPanelHost().
  FormatOptionsPanel* FormatPanel() const { return formatPanel_; }
  // The hidden log memo the windows write their own lines to.
  QPlainTextEdit* LogMemo() const { return memoLog_; }
  int SkinIndex() const;
  // The preview panel and the edit dialogs plugged into this window.
  MainWindowEdits& Edits() { return *edits_; }

  // --- Commands (also reached through the actions).
  // Adds files as the add dialog's selection would; returns the rows added.
  int AddFiles(const std::vector<std::string>& paths);
  void Add();  // the open-file dialog
  void RemoveSelected();
  void ClearList();
  void Start();
  void ChooseSkin(int index);
  void ShowPreferences();
  void ShowFileInfo();
  void ShowAbout();
  // The format settings dialog (the hidden Settings commands).
  void ShowFormatSettings();
  void BrowseOutputFolder();
  void OpenOutputFolder();
  // A termination signal: stops the run (its output closed properly), closes
  // every open dialog and the window, without asking.
  void QuitForSignal();

 signals:
  // A row was double-clicked (the preview panel plays it).
  void playRequested(int row);
  // The list became empty or was cleared, or file information is shown: the
  // preview stops.
  void previewStopRequested();
  // The add dialog was confirmed (a pending play request may run now).
  void addDialogConfirmed();
  // Start is about to build the tasks: the format panel commits its typing.
  void aboutToStart();
  // The window is closing: the panels save their state.
  void closing();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildLayout();
  void ConnectCommands();
  void UpdateRowCommands();
  void TickSkinMenu();
  void SetRunButtons(bool running);
  // Closing during a run: true when the user chose to stop it and quit.
  bool AskStopAndQuit();
  void SelectRow(int row);
  FolderChooser& Chooser();
  void SetColumnWidths();
  // Every row's Destination File as Start would name it now.
  void RefreshDestinationColumn();

  SystemActions& systemActions_;
  GlobalObject global_;
  Converter converter_;
  BatchListModel* model_ = nullptr;
  BatchListDelegate* delegate_ = nullptr;
  QTreeView* lvFiles_ = nullptr;
  QWidget* pan1_ = nullptr;
  QWidget* formatHost_ = nullptr;
  FormatOptionsPanel* formatPanel_ = nullptr;
  FormatSettingsDialog* formatSettings_ = nullptr;  // made on first use, kept
  QLineEdit* edDirectory_ = nullptr;
  QPushButton* btnStop_ = nullptr;
  QPushButton* btnPause_ = nullptr;
  QPushButton* btnResume_ = nullptr;
  QPlainTextEdit* memoLog_ = nullptr;
  MainActions actions_;
  RunControl* run_ = nullptr;
  FolderChooser* chooser_ = nullptr;
  PreferencesDialog* preferences_ = nullptr;
  FileInfoDialog* fileInfo_ = nullptr;
  AboutDialog* about_ = nullptr;
  MainWindowEdits* edits_ = nullptr;  // a child QObject
  bool shownOnce_ = false;
  bool closed_ = false;
  bool quitting_ = false;  // QuitForSignal: close without asking
};

}  // namespace zelvo::ui
