// The video effects and watermark dialog: the selected row's text watermark,
// picture watermark and colour effects, drawn live on its own player's
// preview; "&Ok" writes them into the row. The "Add Text" and "Effect" pages
// are created disabled; their controls work fully once enabled.
//
// A new dialog per showing.
//
// Threads: main thread, except OnHook (the player's video decoder thread).
// The hook never reads a widget: every control change copies the controls'
// values into live_ under liveLock_, and the hook copies them from there.
// The same lock guards the picture holder and the positions the hook
// computes, so "Clear Image", the end of the file and closing can free the
// holder while a hook call may be running.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "media/bitmap.h"
#include "settings/files_record.h"
#include "ui/edit/preview_drawing.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class QToolButton;

namespace zelvo {
class VideoSurfaceWidget;
class PreviewPlayer;
enum class PlayState : int;
}  // namespace zelvo

namespace zelvo::ui {

class EditRows;
class SelectionSlider;

class WatermarkDialog : public QDialog {
  Q_OBJECT
 public:
  WatermarkDialog(EditRows& rows, QWidget* owner);
  ~WatermarkDialog() override;

  PreviewPlayer& Player() { return *player_; }
  LivePositions Positions() const;
  bool HasPictureHolder() const;
  // The file the open-file dialog of "&Brows" would ask for; tests set it to
  // stand in for the user's choice.
  void SetBrowseChooser(std::function<QString()> chooser) { chooser_ = std::move(chooser); }

 signals:
  // Showing has opened the row's file (or found nothing to open).
  void fileShown();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  QWidget* BuildTextPage();
  QWidget* BuildImagePage();
  QWidget* BuildEffectPage();
  void ConnectControls();
  void ShowFile();
  void LoadRecord(const LvFilesRecord& record);
  void OpenSelectedRow();
  void OnFileOpen(std::int64_t duration, int& screenWidth, int& screenHeight);
  void OnPosition(std::int64_t pts);
  void OnState(PlayState state);
  void OnHook(Bitmap& bitmap);
  void CaptureLive();
  void TextChanged();
  void ImageChanged();
  void ClearText();
  void ClearImage();
  void ResetEffects();
  void Browse();
  void Accept();
  void Play();
  void PauseClicked();
  void FreeHolder();
  QColor SelectedColour() const;
  void SelectColour(const QColor& colour);

  EditRows& rows_;
  std::unique_ptr<PreviewPlayer> player_;
  std::int64_t durationUs_ = 0;
  std::function<QString()> chooser_;

  mutable std::mutex liveLock_;
  LiveEffects live_;                // guarded by liveLock_
  std::unique_ptr<Bitmap> holder_;  // guarded by liveLock_
  LivePositions positions_;         // guarded by liveLock_
  Margins crop_;                    // guarded by liveLock_: the row's crop, for the frame

  VideoSurfaceWidget* imgPreview_;
  SelectionSlider* trcPreview_;
  QToolButton* spdBtnPlay_;
  QToolButton* spdBtnPause_;
  QLabel* lblPTS_;
  QLabel* lblLength_;
  QTabWidget* pages_;
  QWidget* pageText_;
  QWidget* pageImage_;
  QWidget* pageEffect_;
  QFontComboBox* suiFontCmb_;
  QComboBox* suiFontSizeCmb_;
  QComboBox* suiColorBoxcmb_;
  QCheckBox* suiChkBold_;
  QCheckBox* suiChkItalic_;
  QCheckBox* suiChkUnderline_;
  QCheckBox* suiChkStrikeOut_;
  QTextEdit* edtFont_;
  QSlider* trcTextHoriz_;
  QLineEdit* edtTextHoriz_;
  QSlider* trcTextVert_;
  QLineEdit* edtTextVert_;
  QPushButton* btnClearText_;
  QLineEdit* edtAddImage_;
  QPushButton* btnBrows_;
  QSlider* trcImageHoriz_;
  QLineEdit* edtImageHoriz_;
  QSlider* trcImageVert_;
  QLineEdit* edtImageVert_;
  QSlider* trcImageAlpha_;
  QLineEdit* edtImageAlpha_;
  QRadioButton* rbTransparent1_;
  QRadioButton* rbTransparent2_;
  QPushButton* btnClearImage_;
  QSlider* trcBrightness_;
  QSpinBox* spedtBrightness_;
  QSlider* trcContrast_;
  QSpinBox* spedtContrast_;
  QSlider* trcSaturation_;
  QSpinBox* spedtSaturation_;
  QSlider* trcExposure_;
  QSpinBox* spedtExposure_;
  QCheckBox* chkProcessText_;
  QCheckBox* chkProcessImage_;
  QPushButton* btnReset_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
};

}  // namespace zelvo::ui
