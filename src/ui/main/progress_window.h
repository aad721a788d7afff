// The progress window of a run: the current task's time, length, size,
// position in the batch and file, a percentage bar, the latest preview
// picture (redrawn every 100 ms), Pause / Resume / Cancel, and the two
// end-of-run choices. Created once by the main window and shown for the
// length of a run; it does not block the main window, whose close must stay
// possible while converting.
//
// Threads: main thread.
#pragma once

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace zelvo {
class Bitmap;
}

namespace zelvo::ui {

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressWindow(QWidget* owner);

  // The picture the timer draws: the main window's preview bitmap (read in
  // the main thread only; null for none).
  void SetPreviewSource(const Bitmap* bitmap) { source_ = bitmap; }

  // Resets the window for a new run (values emptied, Open ticked, Pause
  // enabled, picture cleared, timer on), shows it and runs a local event loop
  // until the run ends or the user cancels.
  int RunModal();
  // The run has ended: closes the window without asking to stop.
  void EndRun();

  struct Values {
    int percent = 0;
    QString time, length, size, progress, output, rate;
  };
  void ShowValues(const Values& v);
  void SetPercent(int percent);
  // The buttons' states and the "Paused" mark.
  void SetPaused(bool paused);
  bool PausedShown() const;

  bool OpenFolderChecked() const;
  bool ShutDownChecked() const;
  // What the picture shows now, for the snapshot and the tests.
  const QImage& Picture() const { return picture_; }

 signals:
  void pauseRequested();
  void resumeRequested();
  // Cancel pressed or the window closed while the run works.
  void cancelRequested();
  void snapshotRequested();

 protected:
  void reject() override;

 private:
  void RedrawPicture();

  const Bitmap* source_ = nullptr;
  bool ending_ = false;
  QImage picture_;
  QLabel* lblTime_;
  QLabel* lblLength_;
  QLabel* lblSize_;
  QLabel* lblProgress_;
  QLabel* lblOutput_;
  QLabel* lblRate_;
  QLabel* lblPaused_;  // "Paused", shown only while the run is paused
  QProgressBar* bar_;
  QLabel* imgPreview_;
  QPushButton* btnPause_;
  QPushButton* btnResume_;
  QPushButton* btnCancel_;
  QCheckBox* ckShutDown_;
  QCheckBox* ckOpen_;
  QToolButton* imgbtnSnap_;
  QTimer* timer_;
};

}  // namespace zelvo::ui
