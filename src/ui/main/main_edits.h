// Plugs the preview panel and the trim, crop and watermark dialogs into the
// main window: the panel goes into the window's pan1 host, the Edit menu's
// commands stop the preview and open the dialogs for the selected row (the
// trim dialog is kept and reused, the crop and watermark dialogs are made
// anew for each showing), and the batch list is handed to them as EditRows.
//
// Threads: main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include "ui/edit/edit_rows.h"

namespace zelvo::ui {

class CropDialog;
class MainWindow;
class PreviewPanel;
class SystemActions;
class TrimDialog;
class WatermarkDialog;

class MainWindowEdits : public QObject, public EditRows {
  Q_OBJECT
 public:
  MainWindowEdits(MainWindow& window, SystemActions& actions);

  PreviewPanel& Panel() { return *panel_; }
  // The dialogs while they exist (null before the first showing).
  TrimDialog* Trim() const;
  CropDialog* Crop() const;
  WatermarkDialog* Watermark() const;

  void OpenTrim();
  void OpenCrop();
  void OpenWatermark();

  // Destroys the preview panel and the dialogs while the main window is still
  // whole (its destructor calls this first): their players run the main
  // thread's pending events while they stop, and those events must not reach
  // widgets that are half destroyed. Nothing else is called afterwards.
  void CloseWindows();

  // EditRows over the window's batch list.
  int Count() const override;
  int Selected() const override;
  int SelectFirst() override;
  QString Caption(int row) const override;
  LvFilesRecord& Record(int row) override;
  void RecordChanged(int row) override;
  void SetTrimmedLength(int row, std::int64_t seconds) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MainWindow& window_;
  PreviewPanel* panel_;  // owned by the window's pan1 host; null after CloseWindows
  // Owned by the main window (their Qt parent).
  QPointer<TrimDialog> trim_;
  QPointer<CropDialog> crop_;
  QPointer<WatermarkDialog> watermark_;
  bool shown_ = false;
  bool progressConnected_ = false;
};

}  // namespace zelvo::ui
