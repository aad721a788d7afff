// The crop dialog: a still of the selected row's file fitted into a preview
// area with a rectangle tracker over it; four spin edits show the margins in
// preview pixels. "Ok" writes the margins as entered and in even source
// pixels, and the row's zoom. A small player plays the file in pan1; its hook
// pictures, drawn with the row's edits and crop frame, are copied into the
// preview area ten times a second.
//
// A new dialog per showing; the picture geometry lives on between showings.
//
// Threads: main thread, except OnHook (the player's video decoder thread),
// which reads paused_ and stopped_ (atomics) and hook_ and picture_ under
// hookLock_. The timer reads picture_ under the same lock, so it never
// paints a half-replaced copy.
#pragma once

#include <QDialog>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "effects/row_effects.h"
#include "media/bitmap.h"
#include "ui/edit/edit_math.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace zelvo {
class VideoSurfaceWidget;
class PreviewPlayer;
enum class PlayState : int;
}  // namespace zelvo

namespace zelvo::ui {

class EditRows;
class RectTracker;
class SelectionSlider;
class CropPreviewArea;

class CropDialog : public QDialog {
  Q_OBJECT
 public:
  CropDialog(EditRows& rows, QWidget* owner);
  ~CropDialog() override;

  // The picture rectangle of the last file with video shown (dialog pixels).
  static PictureGeometry Geometry();
  PreviewPlayer& Player() { return *player_; }
  RectTracker& Tracker() { return *tracker_; }
  bool Paused() const { return paused_; }
  bool Stopped() const { return stopped_; }
  // Whether the preview area shows a picture from the hook yet.
  bool HasPreviewPicture() const { return hookPicturesShown_ > 0; }
  // The picture the still area shows (the last hook picture copied in).
  QImage PreviewPicture() const;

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
  bool WaitForFirstPicture();
  void PlaceTracker(const Margins& m);
  void OnFileOpen(std::int64_t duration);
  void OnPosition(std::int64_t pts);
  void OnState(PlayState state);
  void OnHook(Bitmap& bitmap);
  void OnTrackerPressed();
  void OnTrackerMoved(QPoint pos);
  void OnSpinChanged(CropSide side);
  void Reset();
  void Accept();
  void Play();
  void PauseClicked();
  void SeekTo(int position);
  void CopyPictureToPreview();
  Margins SpinValues() const;
  void SetSpinValues(const Margins& m);

  EditRows& rows_;
  std::unique_ptr<PreviewPlayer> player_;
  int videoWidth_ = 0;
  int videoHeight_ = 0;
  std::int64_t durationUs_ = 0;
  std::atomic<bool> paused_{true};
  std::atomic<bool> stopped_{true};
  bool busy_ = false;
  int savedTop_ = 0;
  int savedLeft_ = 0;
  Margins last_;
  QString sourceFile_;

  struct HookEdits {
    RowEffects effects;
    Margins crop;
  };
  mutable std::mutex hookLock_;
  HookEdits hook_;     // guarded by hookLock_
  Bitmap picture_;     // guarded by hookLock_: the last hook picture, drawn
  bool pictureNew_ = false;  // guarded by hookLock_
  int hookPicturesShown_ = 0;  // hook pictures the timer has put in the still area

  CropPreviewArea* imgPreview_;
  RectTracker* tracker_;
  QLabel* lblSourceName_;
  QLabel* lblPTS_;
  QLabel* lblLength_;
  QToolButton* imgbtnPlay_;
  QToolButton* imgbtnpause_;
  SelectionSlider* trcPreview_;
  QSpinBox* spedUp_;
  QSpinBox* spedLeft_;
  QSpinBox* spedDown_;
  QSpinBox* spedRight_;
  QPushButton* btnReset_;
  QLabel* lblZoom_;
  QComboBox* cmbZoom_;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  VideoSurfaceWidget* pan1_;
  QTimer* timer_;
};

}  // namespace zelvo::ui
