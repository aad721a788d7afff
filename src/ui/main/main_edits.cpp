/*
 * Connects the main window to its editing windows. It creates the preview panel inside the
 * window's preview host and wires the Edit actions and the window's play and stop signals to it.
 * It also exposes the window's batch list model as EditRows, so the panel and the dialogs read and
 * change rows through this one object. An event filter on the window runs the panel's one-time
 * initialisation on the first Show. The dialogs are held in QPointers, so a dialog that has been
 * destroyed reads as null.
 */
#include "ui/main/main_edits.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QLayout>
#include <QTreeView>

#include "ui/edit/crop_dialog.h"
#include "ui/edit/trim_dialog.h"
#include "ui/edit/watermark_dialog.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_panel.h"
#include "ui/main/progress_window.h"
#include "ui/main/run_control.h"

namespace zelvo::ui {

MainWindowEdits::MainWindowEdits(MainWindow& window, SystemActions& actions) : QObject(&window), window_(window) {
  // The panel gets this object as its EditRows, so it works on the same rows as the dialogs.
  panel_ = new PreviewPanel(*this, window.Global(), actions);
  window.PreviewHost()->layout()->addWidget(panel_);
  panel_->UseLogMemo(window.LogMemo());
  panel_->SetAddFiles([this] { window_.Add(); });
  // The filter waits for the window's first Show; see eventFilter.
  window.installEventFilter(this);

  const MainActions& a = window.Actions();
  connect(a.trim, &QAction::triggered, this, &MainWindowEdits::OpenTrim);
  connect(a.crop, &QAction::triggered, this, &MainWindowEdits::OpenCrop);
  connect(a.effects, &QAction::triggered, this, &MainWindowEdits::OpenWatermark);
  connect(&window, &MainWindow::playRequested, panel_, [this](int) { panel_->Play(); });
  connect(&window, &MainWindow::previewStopRequested, panel_, &PreviewPanel::Stop);
  // aboutToStart is emitted before a run is built, so the preview has stopped before the
  // conversion begins.
  connect(&window, &MainWindow::aboutToStart, panel_, &PreviewPanel::Stop);
  // The progress window is made by the first run; its snapshot button is
  // connected then.
  connect(&window.Run(), &RunControl::runStarted, this, [this] {
    // runStarted fires on every run; without the flag each run would add one more connection, and
    // a single click would take several snapshots.
    if (progressConnected_) return;
    progressConnected_ = true;
    ProgressWindow& progress = window_.Run().Progress();
    connect(&progress, &ProgressWindow::snapshotRequested, this, [this, &progress] {
      const Bitmap& latest = window_.PreviewPicture();
      // A zero width means no preview frame exists yet, so null is passed instead of an empty
      // bitmap.
      panel_->SnapshotOfConversion(latest.Width() > 0 ? &latest : nullptr, progress.Picture());
    });
  });
}

bool MainWindowEdits::eventFilter(QObject* watched, QEvent* event) {
  // Only the first Show initialises the panel; later shows, such as the one after a skin change,
  // pass through.
  if (watched == &window_ && event->type() == QEvent::Show && !shown_) {
    shown_ = true;
    panel_->InitialiseOnShow();
  }
  // The base result is returned, so the window still receives every event.
  return QObject::eventFilter(watched, event);
}

TrimDialog* MainWindowEdits::Trim() const { return trim_; }
CropDialog* MainWindowEdits::Crop() const { return crop_; }
WatermarkDialog* MainWindowEdits::Watermark() const { return watermark_; }

void MainWindowEdits::OpenTrim() {
  panel_->Stop();
  // Created once and reused, so the trim dialog keeps its state between showings.
  if (!trim_) trim_ = new TrimDialog(*this, &window_);
  trim_->exec();
}

void MainWindowEdits::OpenCrop() {
  panel_->Stop();
  // Deleting through a null QPointer does nothing, so the first showing works too; every later
  // showing starts from a fresh dialog.
  delete crop_.data();
  crop_ = new CropDialog(*this, &window_);
  crop_->exec();
}

void MainWindowEdits::OpenWatermark() {
  panel_->Stop();
  delete watermark_.data();
  watermark_ = new WatermarkDialog(*this, &window_);
  watermark_->exec();
}

void MainWindowEdits::CloseWindows() {
  // A QPointer to a dialog that was never made, or is already gone, is null here, so these deletes
  // do nothing for it.
  delete trim_.data();
  delete crop_.data();
  delete watermark_.data();
  delete panel_;
  // The panel is gone, so Panel() must not be called after this.
  panel_ = nullptr;
}

int MainWindowEdits::Count() const { return window_.Model().Count(); }

int MainWindowEdits::Selected() const { return window_.SelectedRow(); }

int MainWindowEdits::SelectFirst() {
  if (Count() == 0) return -1;
  QTreeView& list = window_.FileList();
  list.selectionModel()->setCurrentIndex(window_.Model().index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list.setFocus();
  return window_.SelectedRow();
}

QString MainWindowEdits::Caption(int row) const {
  return QString::fromStdString(window_.Model().Row(row).record.SourceFile);
}

LvFilesRecord& MainWindowEdits::Record(int row) { return window_.Model().Row(row).record; }

void MainWindowEdits::RecordChanged(int row) { window_.Model().RowChanged(row); }

void MainWindowEdits::SetTrimmedLength(int row, std::int64_t seconds) {
  // The model keeps whole seconds as int, so the 64-bit value is narrowed here.
  window_.Model().SetTrimmedLength(row, static_cast<int>(seconds));
}

}  // namespace zelvo::ui
