/*
 * Implements the Trim dialog. Each show the program requests opens the selected row's file in a
 * PreviewPlayer. Its callbacks report the duration, the play position and the end state, and pass
 * each frame to a hook that paints the row's effects and crop frame. The two Ok buttons copy the
 * last reported position into the start or end point and mark the slider's selection; Reset and
 * Default restore the whole file. Accept turns the points into the row's TrimStart and TrimLength
 * through TrimOnOk, and done() closes the media however the dialog ends.
 */
#include "ui/edit/trim_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include "media/bitmap.h"
#include "player/preview_player.h"
#include "settings/row_effects_of.h"
#include "ui/edit/edit_rows.h"
#include "ui/edit/dialog_player.h"
#include "ui/edit/form_helpers.h"
#include "ui/edit/preview_drawing.h"
#include "ui/widgets/selection_slider.h"
#include "ui/widgets/video_surface_widget.h"

namespace zelvo::ui {

namespace {

QLineEdit* MakeTimeBox(QWidget* parent, const char* name, QRect geometry) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // The time boxes are disabled, so the points change only through the buttons.
  e->setEnabled(false);
  e->setGeometry(geometry);
  return e;
}

}  // namespace

TrimDialog::TrimDialog(EditRows& rows, QWidget* owner)
    : QDialog(owner), rows_(rows), player_(std::make_unique<PreviewPlayer>()) {
  setObjectName("frmTrim");
  setWindowTitle("Trim");
  BuildControls();
  // A failure here is ignored: showing tries again and stays empty.
  EnsurePlayerLibraries(nullptr);
  player_->SetHook(true);
  ConnectDialogPlayer(*player_, {[this](std::int64_t duration, int& w, int& h) { OnFileOpen(duration, w, h); },
                                 [this](std::int64_t pts) { OnPosition(pts); },
                                 [this](PlayState state) { OnState(state); },
                                 [this](Bitmap& bitmap) { OnHook(bitmap); }});
}

// This runs before the members are destroyed, while player_ and the widgets its callbacks touch
// still exist.
TrimDialog::~TrimDialog() { ReleaseDialogPlayer(*player_); }

void TrimDialog::BuildControls() {
  setFixedSize(615, 435);
  MakeLabel(this, "lbl1", "Source Name:", {8, 8, 92, 16});
  lblSourceName_ = MakeLabel(this, "lblSourceName", "", {104, 8, 503, 16});
  imgPreview_ = new VideoSurfaceWidget(this);
  imgPreview_->setObjectName("imgPreview");
  imgPreview_->setGeometry(8, 30, 372, 260);
  trcPreview_ = new SelectionSlider(this);
  trcPreview_->setObjectName("trcPreview");
  trcPreview_->setGeometry(8, 294, 372, 25);
  // A range of 0..372 matches the slider's 372-pixel width.
  trcPreview_->setRange(0, 372);
  imgbtnPlay_ = MakeSpeedButton(this, "imgbtnPlay", "play", QStyle::SP_MediaPlay, {8, 324, 28, 24});
  imgbtnpause_ = MakeSpeedButton(this, "imgbtnpause", "pause", QStyle::SP_MediaPause, {40, 324, 28, 24});
  lblPTS_ = MakeLabel(this, "lblPTS", "Play Time", {76, 328, 134, 16});
  lblLength_ = MakeLabel(this, "lblLength", "Length", {214, 328, 172, 16});

  auto* pageEdit = new QTabWidget(this);
  pageEdit->setObjectName("pageEdit");
  pageEdit->setGeometry(390, 30, 217, 300);
  auto* tab = new QWidget;
  pageEdit->addTab(tab, "Trim");
  MakeLabel(tab, "Label2", "Set Start Time:", {8, 8, 100, 16});
  MakeLabel(tab, "lbl4", "(HH:MM:SS)", {112, 8, 90, 16});
  edtStart_ = MakeTimeBox(tab, "edtStart", {8, 28, 120, 22});
  btnOk1_ = MakeButton(tab, "btnOk1", "&Ok", {136, 27, 64, 24});
  MakeLabel(tab, "Label1", "Set End Time:", {8, 64, 100, 16});
  MakeLabel(tab, "lbl5", "(HH:MM:SS)", {112, 64, 90, 16});
  edtEnd_ = MakeTimeBox(tab, "edtEnd", {8, 84, 120, 22});
  btnOk2_ = MakeButton(tab, "btnOk2", "&Ok", {136, 83, 64, 24});
  MakeLabel(tab, "Label3", "Trim Length:", {8, 120, 100, 16});
  MakeLabel(tab, "lbl6", "(HH:MM:SS)", {112, 120, 90, 16});
  edtTrimLength_ = MakeTimeBox(tab, "edtTrimLength", {8, 140, 120, 22});
  btnReset_ = MakeButton(tab, "btnReset", "&Reset", {8, 180, 80, 24});

  btnDefault_ = MakeButton(this, "btnDefault", "&Default", {8, 400, 80, 26});
  btnOk_ = MakeButton(this, "btnOk", "Ok", {440, 400, 80, 26});
  btnCancel_ = MakeButton(this, "btnCancel", "Cancel", {527, 400, 80, 26});

  connect(btnOk1_, &QPushButton::clicked, this, &TrimDialog::MarkStart);
  connect(btnOk2_, &QPushButton::clicked, this, &TrimDialog::MarkEnd);
  connect(btnReset_, &QPushButton::clicked, this, &TrimDialog::ResetPoints);
  connect(btnDefault_, &QPushButton::clicked, this, &TrimDialog::ResetPoints);
  connect(btnOk_, &QPushButton::clicked, this, &TrimDialog::Accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(imgbtnPlay_, &QToolButton::clicked, this, &TrimDialog::Play);
  connect(imgbtnpause_, &QToolButton::clicked, this, &TrimDialog::PauseClicked);
  connect(trcPreview_, &QSlider::sliderReleased, this, &TrimDialog::SeekReleased);
}

void TrimDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show keeps the open file and its points; only a show the program requests
  // reopens the file.
  if (event->spontaneous()) return;
  ShowFile();
  emit fileShown();
}

void TrimDialog::ShowFile() {
  lblSourceName_->clear();
  lblPTS_->clear();
  lblLength_->clear();
  // The length box is display-only but stays readable.
  QPalette pal = edtTrimLength_->palette();
  pal.setColor(QPalette::Disabled, QPalette::Base, palette().color(QPalette::Midlight));
  pal.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
  edtTrimLength_->setPalette(pal);
  // With no rows, no row that can be selected, or libraries that fail to load, the labels stay
  // cleared and no file opens, but fileShown is still emitted.
  if (rows_.Count() == 0) return;
  int row = rows_.Selected();
  if (row < 0) row = rows_.SelectFirst();
  if (row < 0) return;
  if (!EnsurePlayerLibraries(nullptr)) return;
  OpenRow(row);
}

void TrimDialog::OpenRow(int row) {
  const LvFilesRecord& record = rows_.Record(row);
  {
    const std::lock_guard lock(hookLock_);
    hook_.effects = EffectsOf(record);
    hook_.crop = Margins{record.CropTop, record.CropBottom, record.CropLeft, record.CropRight};
  }
  // At 0 the mark buttons do nothing until a position above 0 arrives; -1 on failure records that
  // no file is open.
  positionUs_ = 0;
  if (!player_->OpenMedia(rows_.Caption(row).toStdString(), imgPreview_, false)) {
    positionUs_ = -1;
    return;
  }
  lblSourceName_->setText(ShortSourceName(QString::fromStdString(record.SourceFile)));
  // Example: TrimStart 5 s, no length and a 60 s file give start 5 s, end 60 s and a length box
  // showing 55 s.
  const TrimPoints points = TrimPointsOf(record.TrimStart, record.TrimLength, durationUs_);
  startUs_ = points.StartUs;
  endUs_ = points.EndUs;
  imgbtnPlay_->setEnabled(false);
  imgbtnpause_->setEnabled(true);
  edtStart_->setText(TimeText(startUs_));
  edtEnd_->setText(TimeText(endUs_));
  edtTrimLength_->setText(TimeText(endUs_ - startUs_));
  // Example: a start of 15 s in a 60 s file with maximum 372 puts the selection start at 372 x 15
  // / 60 = 93.
  trcPreview_->SetSelStart(BarPosition(startUs_, trcPreview_->maximum(), durationUs_));
  trcPreview_->SetSelEnd(BarPosition(endUs_, trcPreview_->maximum(), durationUs_));
}

void TrimDialog::OnFileOpen(std::int64_t duration, int& screenWidth, int& screenHeight) {
  // The player receives the preview widget's current size through the out parameters.
  screenWidth = imgPreview_->width();
  screenHeight = imgPreview_->height();
  durationUs_ = duration;
  edtStart_->setText("00:00:00");
  edtEnd_->setText("00:00:00");
  edtTrimLength_->setText("00:00:00");
  startUs_ = endUs_ = 0;
  lblLength_->setText("Duration:    " + TimeText(duration));
  lblPTS_->setText("0.0");
  trcPreview_->ResetForFile(duration > 0);
}

void TrimDialog::OnPosition(std::int64_t pts) {
  positionUs_ = pts;
  lblPTS_->setText("Time:    " + TimeText(pts));
  // While the user drags the thumb, position reports leave the slider alone so the thumb is not
  // pulled away from the mouse.
  if (!trcPreview_->isSliderDown()) trcPreview_->SetPositionQuietly(BarPosition(pts, trcPreview_->maximum(), durationUs_));
}

void TrimDialog::OnState(PlayState state) {
  // Only the end state is handled: the preview rewinds to 0 and pauses, Play is enabled again, and
  // the slider loses its selection and stays disabled until Play.
  if (state != PlayState::psEnd) return;
  trcPreview_->SetPositionQuietly(0);
  player_->Seek(4, false, 0);
  player_->Pause();
  // ended_ stops OnHook from drawing, so frames after the end show no edits until Play clears it.
  ended_ = true;
  imgbtnPlay_->setEnabled(true);
  imgbtnpause_->setEnabled(false);
  trcPreview_->ClearSelection();
  trcPreview_->setEnabled(false);
  lblPTS_->setText("00:00:00");
  lblLength_->setText("00:00:00");
}

void TrimDialog::OnHook(Bitmap& bitmap) {
  // ended_ is atomic and is read without the lock; hookLock_ then keeps OpenRow from replacing the
  // edits in the middle of a drawing.
  if (ended_) return;
  const std::lock_guard lock(hookLock_);
  DrawRowPreview(bitmap, hook_.effects, hook_.crop);
}

void TrimDialog::MarkStart() {
  const std::int64_t p = positionUs_;
  // A position of 0 or -1 is ignored, so a start of exactly 0 comes only from Reset or from the
  // row.
  if (p <= 0) return;
  startUs_ = p;
  edtStart_->setText(TimeText(p));
  // The selection takes the slider's current value rather than BarPosition of p, so it matches
  // where the thumb stands.
  trcPreview_->SetSelStart(trcPreview_->value());
}

void TrimDialog::MarkEnd() {
  const std::int64_t p = positionUs_;
  if (p <= 0) return;
  endUs_ = p;
  edtEnd_->setText(TimeText(p));
  // The length box changes only for a proper range. An end before the start leaves the old length
  // showing, and TrimOnOk decides what is stored.
  if (startUs_ < endUs_) edtTrimLength_->setText(TimeText(endUs_ - startUs_));
  trcPreview_->SetSelEnd(trcPreview_->value());
}

void TrimDialog::ResetPoints() {
  startUs_ = 0;
  // An end equal to the duration covers the whole file, which TrimOnOk stores as a length of 0.
  endUs_ = durationUs_;
  edtStart_->setText("00:00:00");
  edtEnd_->setText(TimeText(durationUs_));
  edtTrimLength_->setText(TimeText(durationUs_));
  trcPreview_->SetSelStart(0);
  trcPreview_->SetSelEnd(trcPreview_->maximum());
}

void TrimDialog::Accept() {
  // With no selected row nothing is stored, yet the dialog still closes as accepted.
  const int row = rows_.Selected();
  if (row >= 0) {
    const TrimResult r = TrimOnOk(startUs_, endUs_, durationUs_);
    LvFilesRecord& record = rows_.Record(row);
    record.TrimStart = r.TrimStart;
    record.TrimLength = r.TrimLength;
    if (r.ColumnSeconds) rows_.SetTrimmedLength(row, *r.ColumnSeconds);
    rows_.RecordChanged(row);
  }
  accept();
}

void TrimDialog::Play() {
  player_->Resume();
  // The edits are drawn again after the preview once reached its end.
  ended_ = false;
  imgbtnPlay_->setEnabled(false);
  imgbtnpause_->setEnabled(true);
  // The slider is enabled again only for a file with a known length; OnState disabled it at the
  // end.
  trcPreview_->setEnabled(durationUs_ > 0);
}

void TrimDialog::PauseClicked() {
  player_->Pause();
  imgbtnpause_->setEnabled(false);
  imgbtnPlay_->setEnabled(true);
}

void TrimDialog::SeekReleased() {
  // Example: the thumb at 186 of 372 in a 60 s file seeks to 30,000,000 us.
  player_->Seek(0, false, SeekTarget(trcPreview_->value(), trcPreview_->maximum(), durationUs_));
}

void TrimDialog::done(int result) {
  // done() is reached on accept, reject and close alike, so the media closes however the dialog
  // ends, and -1 keeps the mark buttons inactive until the next open.
  player_->CloseMedia(false);
  positionUs_ = -1;
  QDialog::done(result);
}

}  // namespace zelvo::ui
