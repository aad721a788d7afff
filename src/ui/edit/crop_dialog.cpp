/*
 * Runs the crop dialog. Showing opens the selected row in a private preview player and waits up to
 * five seconds for a first picture. That still is placed in the preview area, and its rectangle is
 * stored in g_geometry. The tracker and the four spins are then kept consistent through the
 * edit_math helpers, with busy_ stopping the spin handlers from running while code sets the
 * values. The decoder thread draws each hook frame into picture_ under hookLock_, and a 100 ms
 * timer moves the newest one into the still area. Ok stores the margins on the row, and done
 * detaches every player callback before the dialog closes.
 */
#include "ui/edit/crop_dialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <climits>
#include <cstring>

#include "media/media_probe.h"
#include "player/preview_player.h"
#include "settings/row_effects_of.h"
#include "ui/edit/edit_rows.h"
#include "ui/edit/dialog_player.h"
#include "ui/edit/form_helpers.h"
#include "ui/edit/preview_drawing.h"
#include "ui/widgets/rect_tracker.h"
#include "ui/widgets/selection_slider.h"
#include "ui/widgets/video_surface_widget.h"

namespace zelvo::ui {

// The still area: sky blue, with the latest picture fitted into it.
class CropPreviewArea : public QWidget {
 public:
  explicit CropPreviewArea(QWidget* parent) : QWidget(parent) { setObjectName("imgPreview"); }
  void SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
  }
  void Clear() {
    picture_ = QImage();
    update();
  }
  const QImage& Picture() const { return picture_; }

 protected:
  // An empty picture has zero size, so FitInArea returns nothing and only the sky-blue background
  // is painted. Otherwise the picture is scaled into the letterboxed edges.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(166, 202, 240));
    const std::optional<Edges> e = FitInArea(picture_.width(), picture_.height(), width(), height());
    if (e) p.drawImage(QRect(e->Left, e->Top, e->Width(), e->Height()), picture_);
  }

 private:
  QImage picture_;
};

namespace {

// The geometry of the last picture placed, kept from one dialog to the next
// (main thread only).
PictureGeometry g_geometry;

// How long showing waits for the player's first picture before it places
// what it has.
constexpr int kFirstPictureWaitMs = 5000;

// The QImage first wraps the bitmap's bytes without owning them. copy() detaches it, so the image
// stays valid after the hook overwrites picture_ once the lock is released.
QImage ImageOf(const Bitmap& b) {
  return QImage(b.Bits(), b.Width(), b.Height(), b.Stride(), QImage::Format_BGR888).copy();
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, QRect geometry) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(INT_MIN / 2, INT_MAX / 2);  // no limits of their own
  s->setSingleStep(1);
  if (auto* edit = s->findChild<QLineEdit*>()) edit->setReadOnly(true);       // the arrows only
  s->setGeometry(geometry);
  return s;
}

}  // namespace

// Returns a copy of the geometry shared by all dialogs, which OpenRow updates only when a still
// was placed.
PictureGeometry CropDialog::Geometry() { return g_geometry; }

CropDialog::CropDialog(EditRows& rows, QWidget* owner)
    : QDialog(owner), rows_(rows), player_(std::make_unique<PreviewPlayer>()) {
  setObjectName("frmCrop");
  setWindowTitle("Crop");
  BuildControls();
  EnsurePlayerLibraries(nullptr);  // failure: opening fails later
  // Turns the hook on, so decoded frames reach OnHook; ReleaseDialogPlayer turns it off again in
  // the destructor.
  player_->SetHook(true);
  // The width and height references in fileOpen are left untouched, so the player keeps its own
  // drawing size.
  ConnectDialogPlayer(*player_, {[this](std::int64_t duration, int&, int&) { OnFileOpen(duration); },
                                 [this](std::int64_t pts) { OnPosition(pts); },
                                 [this](PlayState state) { OnState(state); },
                                 [this](Bitmap& bitmap) { OnHook(bitmap); }});
}

// ReleaseDialogPlayer clears the hook before closing the media, so the decoder thread stops
// calling into members that are being destroyed.
CropDialog::~CropDialog() { ReleaseDialogPlayer(*player_); }

void CropDialog::BuildControls() {
  setFixedSize(615, 435);
  MakeLabel(this, "lbl2", "Source File:", {8, 8, 80, 16});
  lblSourceName_ = MakeLabel(this, "lblSourceName", "", {92, 8, 515, 16});
  imgPreview_ = new CropPreviewArea(this);
  imgPreview_->setGeometry(8, 30, 370, 253);
  tracker_ = new RectTracker(this);
  // The tracker starts over the whole preview area; PlaceTracker moves it onto the picture once a
  // file with video opens.
  tracker_->setGeometry(imgPreview_->geometry());
  trcPreview_ = new SelectionSlider(this);
  trcPreview_->setObjectName("trcPreview");
  trcPreview_->setGeometry(8, 290, 376, 25);
  // The slider's range of 0 to 376 is the scale that BarPosition and SeekTarget convert against
  // the file's duration.
  trcPreview_->setRange(0, 376);
  trcPreview_->setPageStep(5);
  imgbtnPlay_ = MakeSpeedButton(this, "imgbtnPlay", "play", QStyle::SP_MediaPlay, {8, 322, 28, 24});
  imgbtnpause_ = MakeSpeedButton(this, "imgbtnpause", "pause", QStyle::SP_MediaPause, {40, 322, 28, 24});
  MakeLabel(this, "lbl1", "Time:", {80, 326, 40, 16});
  lblPTS_ = MakeLabel(this, "lblPTS", "", {120, 326, 90, 16});
  MakeLabel(this, "lblLength1", "Length:", {214, 326, 50, 16});
  lblLength_ = MakeLabel(this, "lblLength", "", {266, 326, 120, 16});

  auto* tabs = new QTabWidget(this);
  tabs->setGeometry(390, 30, 217, 300);
  auto* tab = new QWidget;
  tabs->addTab(tab, "Crop");
  auto* group = new QGroupBox("Crop Size", tab);
  group->setGeometry(8, 8, 195, 150);
  MakeLabel(group, "lblUp", "Up", {10, 26, 40, 16});
  spedUp_ = MakeSpin(group, "spedUp", {56, 22, 70, 24});
  MakeLabel(group, "lblLeft", "Left", {10, 56, 40, 16});
  spedLeft_ = MakeSpin(group, "spedLeft", {56, 52, 70, 24});
  MakeLabel(group, "lblDown", "Down", {10, 86, 40, 16});
  spedDown_ = MakeSpin(group, "spedDown", {56, 82, 70, 24});
  MakeLabel(group, "lblRight", "Right", {10, 116, 40, 16});
  spedRight_ = MakeSpin(group, "spedRight", {56, 112, 70, 24});
  btnReset_ = MakeButton(tab, "btnReset", "Reset", {8, 168, 80, 24});
  lblZoom_ = MakeLabel(tab, "lblZoom", "Zoom", {8, 206, 40, 16});
  cmbZoom_ = new QComboBox(tab);
  cmbZoom_->setObjectName("cmbZoom");
  cmbZoom_->addItems({"Full screen", "Letterbox"});
  cmbZoom_->setGeometry(56, 202, 120, 24);
  // The zoom controls are hidden but still used: OpenRow sets their index from the row, and Accept
  // reads it back through CropZoomOnOk.
  lblZoom_->setVisible(false);
  cmbZoom_->setVisible(false);

  btnDefault_ = MakeButton(this, "btnDefault", "&Default", {8, 400, 80, 26});
  btnOk_ = MakeButton(this, "btnOk", "Ok", {440, 400, 80, 26});
  btnCancel_ = MakeButton(this, "btnCancel", "Cancel", {527, 400, 80, 26});
  // The player's own window: the user looks at the still area, not here.
  pan1_ = new VideoSurfaceWidget(this);
  pan1_->setObjectName("pan1");
  pan1_->setGeometry(574, 340, 33, 41);
  timer_ = new QTimer(this);
  // At 100 ms the timer copies at most ten hook pictures a second into the still area.
  timer_->setInterval(100);

  connect(tracker_, &RectTracker::MousePressed, this, [this](QPoint) { OnTrackerPressed(); });
  connect(tracker_, &RectTracker::MouseMoved, this, &CropDialog::OnTrackerMoved);
  connect(spedUp_, &QSpinBox::valueChanged, this, [this] { OnSpinChanged(CropSide::Up); });
  connect(spedDown_, &QSpinBox::valueChanged, this, [this] { OnSpinChanged(CropSide::Down); });
  connect(spedLeft_, &QSpinBox::valueChanged, this, [this] { OnSpinChanged(CropSide::Left); });
  connect(spedRight_, &QSpinBox::valueChanged, this, [this] { OnSpinChanged(CropSide::Right); });
  connect(btnReset_, &QPushButton::clicked, this, &CropDialog::Reset);
  // Default and Reset do the same thing: all margins go to zero and the tracker covers the whole
  // picture.
  connect(btnDefault_, &QPushButton::clicked, this, &CropDialog::Reset);
  connect(btnOk_, &QPushButton::clicked, this, &CropDialog::Accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(imgbtnPlay_, &QToolButton::clicked, this, &CropDialog::Play);
  connect(imgbtnpause_, &QToolButton::clicked, this, &CropDialog::PauseClicked);
  // Keys seek at once; a drag seeks when the thumb is let go.
  connect(trcPreview_, &QSlider::valueChanged, this, [this](int v) {
    if (!trcPreview_->isSliderDown()) SeekTo(v);
  });
  connect(trcPreview_, &QSlider::sliderReleased, this, [this] { SeekTo(trcPreview_->value()); });
  connect(timer_, &QTimer::timeout, this, &CropDialog::CopyPictureToPreview);
}

void CropDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example after a restore, and must not
  // reopen the file. Starting the timer before ShowFile lets hook pictures appear during the
  // first-picture wait.
  if (event->spontaneous()) return;
  timer_->start();
  ShowFile();
  emit fileShown();
}

// paused_ and stopped_ are set first, so OnHook drops frames until OpenRow succeeds. With no rows,
// nothing opens and fileShown is still emitted.
void CropDialog::ShowFile() {
  lblSourceName_->clear();
  lblPTS_->clear();
  lblLength_->clear();
  paused_ = true;
  stopped_ = true;
  if (rows_.Count() > 0) {
    int row = rows_.Selected();
    // With no selection the first row is selected. If that also gives -1, the dialog stays empty.
    if (row < 0) row = rows_.SelectFirst();
    if (row >= 0) OpenRow(row);
  }
  tracker_->update();
}

void CropDialog::OpenRow(int row) {
  const LvFilesRecord& record = rows_.Record(row);
  const int zoom = CropZoomIndex(record.Zoom);
  // The combo has only two items, so "orig" (2) and "cent" (3) show no selection (-1).
  // CropZoomOnOk then keeps the stored zoom.
  cmbZoom_->setCurrentIndex(zoom < cmbZoom_->count() ? zoom : -1);
  imgPreview_->Clear();
  {
    // The decoder thread reads hook_ in OnHook, so the row's effects and source crop are swapped
    // under the same lock.
    const std::lock_guard lock(hookLock_);
    hook_.effects = EffectsOf(record);
    hook_.crop = Margins{record.CropTop, record.CropBottom, record.CropLeft, record.CropRight};
  }
  sourceFile_ = QString::fromStdString(record.SourceFile);
  // When the file fails to open, both play buttons go off and paused_ and stopped_ stay true, so
  // no hook picture is ever copied.
  if (!player_->OpenMedia(record.SourceFile, pan1_, false)) {
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(false);
    return;
  }
  // Cleared before the wait, so OnHook accepts frames while WaitForFirstPicture keeps events
  // running.
  paused_ = false;
  stopped_ = false;
  imgbtnPlay_->setEnabled(false);
  imgbtnpause_->setEnabled(true);
  MediaProbe& probe = player_->Probe();
  // For a file without video, the tracker is hidden and the spins are zeroed with busy_ set. This
  // keeps OnSpinChanged from reshaping the hidden tracker, and the spins are then disabled.
  if (probe.VideoStreamCount() < 1) {
    tracker_->setEnabled(false);
    tracker_->setVisible(false);
    busy_ = true;
    SetSpinValues({});
    busy_ = false;
    for (QSpinBox* s : {spedUp_, spedDown_, spedLeft_, spedRight_}) s->setEnabled(false);
  } else {
    VideoStreamInfo info;
    probe.GetVideoStreamInfo(probe.FirstVideoStream(), info);
    videoWidth_ = info.Width;
    videoHeight_ = info.Height;
    // The result is ignored. If no picture came, the still has zero size, CropExtent gives
    // nothing, the area stays clear and g_geometry keeps the previous file's rectangle.
    WaitForFirstPicture();
    const Bitmap& still = player_->CaptureFrame();
    if (const std::optional<Edges> e = CropExtent(still.Width(), still.Height(), imgPreview_->width(),
                                                  imgPreview_->height())) {
      imgPreview_->SetPicture(ImageOf(still));
      hookPicturesShown_ = 0;  // the still replaced what the timer showed meanwhile
      // The rectangle is in dialog pixels: the preview area's origin plus the inset edges of the
      // fitted picture.
      g_geometry = PictureGeometry{imgPreview_->x() + e->Left, imgPreview_->y() + e->Top, e->Width(), e->Height()};
    }
    // The view margins were saved in preview pixels by Accept, so they restore both the spins and
    // the tracker directly. busy_ blocks the handlers while they are set.
    const Margins view{record.CropUpView, record.CropDownView, record.CropLeftView, record.CropRightView};
    busy_ = true;
    SetSpinValues(view);
    busy_ = false;
    last_ = view;
    PlaceTracker(view);
    tracker_->setEnabled(true);
    tracker_->setVisible(true);
    for (QSpinBox* s : {spedUp_, spedDown_, spedLeft_, spedRight_}) s->setEnabled(true);
  }
  lblSourceName_->setText(ShortSourceName(sourceFile_));
  FileStreamInfo file;
  probe.GetFileStreamInfo(file);
  lblLength_->setText(SecondsText(file.Duration));
}

// The player shows its first picture shortly after opening; the still is
// placed from it, so wait for it (with a deadline for a file whose pictures
// do not decode), keeping the events flowing meanwhile.
bool CropDialog::WaitForFirstPicture() {
  // A local event loop polls every 10 ms, so paints, the copy timer and player events keep running
  // during the wait. A capture reporting a pts of 0 or more counts as ready. Otherwise the loop
  // ends after kFirstPictureWaitMs or when the player closes.
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  bool ready = false;
  connect(&poll, &QTimer::timeout, &loop, [&] {
    std::int64_t pts = -1;
    player_->CaptureFrameEx(pts);
    ready = pts >= 0;
    if (ready || clock.elapsed() > kFirstPictureWaitMs || !player_->IsOpen()) loop.quit();
  });
  poll.start();
  loop.exec();
  return ready;
}

void CropDialog::PlaceTracker(const Margins& m) {
  const Bounds b = TrackerForMargins(g_geometry, m);
  tracker_->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

Margins CropDialog::SpinValues() const {
  return Margins{spedUp_->value(), spedDown_->value(), spedLeft_->value(), spedRight_->value()};
}

void CropDialog::SetSpinValues(const Margins& m) {
  spedUp_->setValue(m.Up);
  spedDown_->setValue(m.Down);
  spedLeft_->setValue(m.Left);
  spedRight_->setValue(m.Right);
}

// Records where the tracker was when the drag began. FitTrackerAfterMove returns it there when a
// move passes the picture's right or bottom edge.
void CropDialog::OnTrackerPressed() {
  tracker_->repaint();
  savedTop_ = tracker_->y();
  savedLeft_ = tracker_->x();
}

// busy_ is set for the whole update, so setting the spins from the fitted rectangle does not run
// OnSpinChanged against a half-moved tracker.
void CropDialog::OnTrackerMoved(QPoint pos) {
  busy_ = true;
  const QRect g = tracker_->geometry();
  const TrackerFit fit = FitTrackerAfterMove(g_geometry, Bounds{g.x(), g.y(), g.width(), g.height()}, pos.x(),
                                             pos.y(), spedLeft_->value(), spedRight_->value(), savedLeft_, savedTop_);
  tracker_->setGeometry(fit.Tracker.Left, fit.Tracker.Top, fit.Tracker.Width, fit.Tracker.Height);
  SetSpinValues(fit.Spins);
  last_ = fit.Spins;
  busy_ = false;
}

// Changes made by code are ignored through busy_. A user change passes the tracker, spins and
// saved corner to ApplySpinChange, which may refuse the value, and all of its results are written
// back.
void CropDialog::OnSpinChanged(CropSide side) {
  if (busy_) return;
  SpinState s;
  const QRect g = tracker_->geometry();
  s.Tracker = Bounds{g.x(), g.y(), g.width(), g.height()};
  s.Spins = SpinValues();
  s.Last = last_;
  s.SavedLeft = savedLeft_;
  s.SavedTop = savedTop_;
  s = ApplySpinChange(g_geometry, s, side);
  busy_ = true;
  SetSpinValues(s.Spins);
  busy_ = false;
  tracker_->setGeometry(s.Tracker.Left, s.Tracker.Top, s.Tracker.Width, s.Tracker.Height);
  last_ = s.Last;
  savedLeft_ = s.SavedLeft;
  savedTop_ = s.SavedTop;
  update();
}

// busy_ is not set here, so each setValue runs OnSpinChanged and updates last_. PlaceTracker then
// fits the tracker exactly to the picture.
void CropDialog::Reset() {
  spedUp_->setValue(0);
  spedLeft_->setValue(0);
  spedDown_->setValue(0);
  spedRight_->setValue(0);
  PlaceTracker({});
}

// Without a selected row nothing is written, yet the dialog is still accepted. The source crop is
// scaled from the picture size in g_geometry to the video size and made even by CropInSource.
void CropDialog::Accept() {
  const int row = rows_.Selected();
  if (row >= 0) {
    LvFilesRecord& record = rows_.Record(row);
    const Margins view = SpinValues();
    record.CropUpView = view.Up;
    record.CropLeftView = view.Left;
    record.CropDownView = view.Down;
    record.CropRightView = view.Right;
    const Margins source =
        CropInSource(view, g_geometry.PicWidth, g_geometry.PicHeight, videoWidth_, videoHeight_);
    record.CropTop = source.Up;
    record.CropBottom = source.Down;
    record.CropLeft = source.Left;
    record.CropRight = source.Right;
    record.Zoom = CropZoomOnOk(cmbZoom_->currentIndex(), record.Zoom);
    rows_.RecordChanged(row);
  }
  accept();
}

void CropDialog::OnFileOpen(std::int64_t duration) {
  // The duration is kept because slider positions and times are converted against it in OnPosition
  // and SeekTo.
  durationUs_ = duration;
  lblLength_->setText(ClockText(duration));
  lblPTS_->setText("0.0");
  trcPreview_->ResetForFile(duration > 0);
}

void CropDialog::OnPosition(std::int64_t pts) {
  lblPTS_->setText(ClockText(pts));
  // While the thumb is held down, playback does not move it, so the drag is not overridden. For
  // example, 30 s of a 120 s file with a maximum of 376 gives 94.
  if (!trcPreview_->isSliderDown()) trcPreview_->SetPositionQuietly(BarPosition(pts, trcPreview_->maximum(), durationUs_));
}

void CropDialog::SeekTo(int position) {
  const int max = trcPreview_->maximum();
  // The integer pre-check skips seeks whose target rounds to 0 µs, so position 0 never seeks.
  // Position 94 of 376 on a 120 s file seeks to 30,000,000 µs.
  if (max > 0 && durationUs_ * position / max > 0) player_->Seek(0, false, SeekTarget(position, max, durationUs_));
}

void CropDialog::OnState(PlayState state) {
  // On pause only Play is enabled. On end the player rewinds to 0 and pauses, and stopped_ makes
  // Play reopen the file unless a later pause state sets paused_.
  if (state == PlayState::psPause) {
    paused_ = true;
    stopped_ = false;
    imgbtnPlay_->setEnabled(true);
    imgbtnpause_->setEnabled(false);
  } else if (state == PlayState::psEnd) {
    imgbtnPlay_->setEnabled(true);
    imgbtnpause_->setEnabled(false);
    stopped_ = true;
    player_->Seek(0, false, 0);
    player_->Pause();
  }
}

// Runs in the decoder thread. Frames are dropped while paused or stopped. The row's edits and crop
// frame are drawn onto the frame itself, which is then copied whole into picture_ under the lock,
// and pictureNew_ marks it as unseen.
void CropDialog::OnHook(Bitmap& bitmap) {
  if (paused_ || stopped_) return;
  const std::lock_guard lock(hookLock_);
  DrawRowPreview(bitmap, hook_.effects, hook_.crop);
  picture_.SetSize(bitmap.Width(), bitmap.Height());
  std::memcpy(picture_.Bits(), bitmap.Bits(), static_cast<size_t>(bitmap.Stride()) * bitmap.Height());
  pictureNew_ = true;
}

void CropDialog::CopyPictureToPreview() {
  QImage image;
  {
    const std::lock_guard lock(hookLock_);
    // With no new frame since the last tick, or no frame yet, the still area keeps what it shows.
    if (!pictureNew_ || picture_.Width() <= 0) return;
    image = ImageOf(picture_);
    pictureNew_ = false;
  }
  // The repaint happens outside the lock, so the decoder thread waits only for the copy.
  imgPreview_->SetPicture(std::move(image));
  ++hookPicturesShown_;
}

QImage CropDialog::PreviewPicture() const { return imgPreview_->Picture(); }

// When paused, playback resumes. When stopped, the file is reopened from the start, and if that
// fails both buttons are disabled.
void CropDialog::Play() {
  if (paused_) {
    player_->Resume();
    paused_ = false;
    stopped_ = false;
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
  } else if (stopped_) {
    if (player_->OpenMedia(sourceFile_.toStdString(), pan1_, false)) {
      paused_ = false;
      stopped_ = false;
      imgbtnPlay_->setEnabled(false);
      imgbtnpause_->setEnabled(true);
    } else {
      imgbtnPlay_->setEnabled(false);
      imgbtnpause_->setEnabled(false);
    }
  }
}

void CropDialog::PauseClicked() {
  paused_ = true;
  stopped_ = false;
  player_->Pause();
  imgbtnPlay_->setEnabled(true);
  imgbtnpause_->setEnabled(false);
}

// Every close path (Ok, Cancel, Escape) comes here. The media is closed and the position, state
// and hook callbacks are cleared before the dialog closes, and the timer stops so no later copy
// runs.
void CropDialog::done(int result) {
  player_->CloseMedia(true);
  player_->SetOnPosition(nullptr);
  player_->SetOnState(nullptr);
  player_->SetOnHook(nullptr);
  stopped_ = true;
  timer_->stop();
  QDialog::done(result);
}

}  // namespace zelvo::ui
