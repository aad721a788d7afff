// The trim dialog: plays the selected row's file with the row's edits drawn
// on it, takes the play position as start and end point, and on "Ok" writes
// the start and length into the row and its "Trimmed Length" column.
//
// Created once by the main window and shown modally again and again; every
// showing rebuilds what it knows of the file.
//
// Threads: everything runs in the main thread except the player's hook
// (OnHook, video decoder thread), which reads only hook_ under hookLock_
// and the atomic ended_.
#pragma once

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "effects/row_effects.h"
#include "ui/edit/edit_math.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zelvo {
class VideoSurfaceWidget;
class Bitmap;
class PreviewPlayer;
enum class PlayState : int;
}  // namespace zelvo

namespace zelvo::ui {

class EditRows;
class SelectionSlider;

class TrimDialog : public QDialog {
  Q_OBJECT
 public:
  TrimDialog(EditRows& rows, QWidget* owner);
  ~TrimDialog() override;

  PreviewPlayer& Player() { return *player_; }
  std::int64_t StartUs() const { return startUs_; }
  std::int64_t EndUs() const { return endUs_; }
  std::int64_t DurationUs() const { return durationUs_; }
  // The player's position as the dialog last heard it (-1 while closed).
  std::int64_t PositionUs() const { return positionUs_; }
  bool Ended() const { return ended_; }

 signals:
  // Showing has opened the row's file (or found nothing to open).
  void fileShown();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void ShowFile();
  void OpenRow(int row);
  void OnFileOpen(std::int64_t duration, int& screenWidth, int& screenHeight);
  void OnPosition(std::int64_t pts);
  void OnState(PlayState state);
  void OnHook(Bitmap& bitmap);
  void MarkStart();
  void MarkEnd();
  void ResetPoints();
  void Accept();
  void Play();
  void PauseClicked();
  void SeekReleased();

  EditRows& rows_;
  std::unique_ptr<PreviewPlayer> player_;
  std::int64_t startUs_ = 0;
  std::int64_t endUs_ = 0;
  std::int64_t durationUs_ = 0;
  std::int64_t positionUs_ = -1;
  std::atomic<bool> ended_{false};

  // What the hook draws: the row's edits as they were when the file opened.
  struct HookEdits {
    RowEffects effects;
    Margins crop;
  };
  std::mutex hookLock_;
  HookEdits hook_;  // guarded by hookLock_

  QLabel* lblSourceName_;
  VideoSurfaceWidget* imgPreview_;
  SelectionSlider* trcPreview_;
  QToolButton* imgbtnPlay_;
  QToolButton* imgbtnpause_;
  QLabel* lblPTS_;
  QLabel* lblLength_;
  QLineEdit* edtStart_;
  QLineEdit* edtEnd_;
  QLineEdit* edtTrimLength_;
  QPushButton* btnOk1_;
  QPushButton* btnOk2_;
  QPushButton* btnReset_;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
};

}  // namespace zelvo::ui
