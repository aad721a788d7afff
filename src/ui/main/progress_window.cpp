/*
 * Builds and drives a run's progress dialog: five caption and value rows, a rate line with a
 * Paused mark, a percentage bar, the preview picture, two end-of-run check boxes and the Pause,
 * Resume, Cancel and snapshot buttons. The buttons only emit signals; the owner acts on them and
 * feeds the window through ShowValues, SetPercent, SetPaused and EndRun. RunModal resets the
 * window and runs a local event loop that ends when finished() fires, from EndRun or from reject.
 * While that loop runs, a 100 ms timer draws the bitmap given to SetPreviewSource into picture_.
 */
#include "ui/main/progress_window.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "media/bitmap.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

namespace {
// The preview area's size: picture_, the label's fixed size and RedrawPicture's fitting all use
// it, so changing it resizes all three.
constexpr int kPictureWidth = 372, kPictureHeight = 210;
const QColor kPictureBackground(0xA6CAF0);

// A value that may not fit the window: its text stays as set, the picture
// shows it shortened in the middle with the whole text as its tooltip.
class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // Paints the text itself, cut in the middle to the contents width, so a long output path keeps
  // its start and its file name while text() stays whole for the tooltip.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    p.drawText(r, static_cast<int>(alignment() | Qt::AlignVCenter),
               fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
  }
  // Width hints of only 10 keep a long path from asking for a wider column in the fixed-size
  // window; the height stays the label's own.
  QSize minimumSizeHint() const override { return {10, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override { return {10, QLabel::sizeHint().height()}; }
};

QLabel* Named(QLabel* label, const char* name) {
  label->setObjectName(name);
  return label;
}
}  // namespace

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner) {
  setObjectName("frmProgress");
  setWindowTitle("Progress");
  setFixedSize(420, 460);
  // Not modal: the main window's close box and Exit stay usable during a run
  // (they ask before stopping it); the main window locks its other commands
  // while a run works.
  setWindowModality(Qt::NonModal);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);
  const char* captions[5] = {"Current Time:", "Length:", "File Size:", "Progress:", "File:"};
  const char* labelNames[5] = {"lbl1", "lbl2", "lbl3", "lbl4", "lbl5"};
  const char* valueNames[5] = {"lblTime", "lblLength", "lblSize", "lblProgress", "lblOutput"};
  QLabel* values[5];
  for (int i = 0; i < 5; ++i) {
    grid->addWidget(Named(new QLabel(captions[i]), labelNames[i]), i, 0);
    // Only the File value (index 4) is an ElidingLabel, because it holds a path; the other values
    // are plain labels.
    values[i] = Named(i == 4 ? new ElidingLabel : new QLabel, valueNames[i]);
    grid->addWidget(values[i], i, 1);
  }
  grid->setColumnStretch(1, 1);
  lblTime_ = values[0];
  lblLength_ = values[1];
  lblSize_ = values[2];
  lblProgress_ = values[3];
  lblOutput_ = values[4];
  lblRate_ = Named(new QLabel, "lblRate");
  lblRate_->setStyleSheet("color: #505050;");
  lblPaused_ = Named(new QLabel("Paused"), "lblPaused");
  lblPaused_->setStyleSheet("font-weight: bold;");
  lblPaused_->setVisible(false);

  bar_ = new QProgressBar;
  bar_->setObjectName("progbarFile");
  bar_->setRange(0, 100);
  bar_->setTextVisible(true);

  imgPreview_ = Named(new QLabel, "imgPreview");
  imgPreview_->setFixedSize(kPictureWidth, kPictureHeight);
  // picture_ is the one image that is drawn into and shown; it stays the plain background until
  // the timer draws a frame.
  picture_ = QImage(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  picture_.fill(kPictureBackground);
  imgPreview_->setPixmap(QPixmap::fromImage(picture_));

  ckShutDown_ = new QCheckBox("Shut down computer after conversion");
  ckShutDown_->setObjectName("ckShutDown");
  ckOpen_ = new QCheckBox("Open the output folder after conversion");
  ckOpen_->setObjectName("ckOpen");

  btnPause_ = new QPushButton("Pause");
  btnPause_->setObjectName("btnPause");
  btnResume_ = new QPushButton("Resume");
  btnResume_->setObjectName("btnResume");
  btnCancel_ = new QPushButton("Cancel");
  btnCancel_->setObjectName("btnCancel");
  // With auto-default off, Enter in the dialog does not press Pause, Resume or Cancel.
  btnPause_->setAutoDefault(false);
  btnResume_->setAutoDefault(false);
  btnCancel_->setAutoDefault(false);
  imgbtnSnap_ = new QToolButton;
  imgbtnSnap_->setObjectName("imgbtnSnap");
  imgbtnSnap_->setToolTip("Save snapshot picture");
  imgbtnSnap_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(imgbtnSnap_);
  buttons->addStretch(1);
  buttons->addWidget(btnPause_);
  buttons->addWidget(btnResume_);
  buttons->addWidget(btnCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addLayout(grid);
  auto* rateRow = new QHBoxLayout;
  rateRow->addWidget(lblRate_, 1);
  rateRow->addWidget(lblPaused_);
  layout->addLayout(rateRow);
  layout->addWidget(bar_);
  layout->addWidget(imgPreview_, 0, Qt::AlignHCenter);
  layout->addWidget(ckShutDown_);
  layout->addWidget(ckOpen_);
  layout->addStretch(1);
  layout->addLayout(buttons);

  timer_ = new QTimer(this);
  timer_->setObjectName("Timer1");
  timer_->setInterval(100);
  // The timer is started only by RunModal and stopped by EndRun and reject, so the picture is
  // redrawn only while a run's window is up.
  connect(timer_, &QTimer::timeout, this, &ProgressWindow::RedrawPicture);
  connect(btnPause_, &QPushButton::clicked, this, &ProgressWindow::pauseRequested);
  connect(btnResume_, &QPushButton::clicked, this, &ProgressWindow::resumeRequested);
  // Cancel goes through reject, the same path Escape and the close box take, so all three emit
  // cancelRequested.
  connect(btnCancel_, &QPushButton::clicked, this, &ProgressWindow::reject);
  connect(imgbtnSnap_, &QToolButton::clicked, this, &ProgressWindow::snapshotRequested);
}

int ProgressWindow::RunModal() {
  ending_ = false;
  resize(420, 460);
  // The previous run's values are cleared; the shut-down box keeps its state, while Open is ticked
  // again for each run.
  for (QLabel* l : {lblTime_, lblLength_, lblSize_, lblProgress_, lblOutput_, lblRate_}) l->clear();
  ckOpen_->setChecked(true);
  SetPaused(false);
  picture_.fill(kPictureBackground);
  imgPreview_->setPixmap(QPixmap::fromImage(picture_));
  bar_->setRange(0, 100);
  bar_->setValue(0);
  timer_->start();
  show();
  raise();
  activateWindow();
  // The loop's exit code is the dialog's result: 1 (Accepted) after EndRun, 0 (Rejected) after
  // Cancel or close.
  QEventLoop loop;
  connect(this, &QDialog::finished, &loop, [&loop](int result) { loop.exit(result); });
  return loop.exec();
}

void ProgressWindow::EndRun() {
  // Set before done(), so a reject that comes later does not ask the owner to stop a run that has
  // already ended.
  ending_ = true;
  timer_->stop();
  // Also when hidden (the main window closed and took it along): the run's
  // own event loop waits for finished().
  done(QDialog::Accepted);
}

void ProgressWindow::reject() {
  timer_->stop();
  // Stopping first: the window goes only once the worker has ended.
  if (!ending_) emit cancelRequested();
  QDialog::reject();
}

void ProgressWindow::ShowValues(const Values& v) {
  bar_->setValue(v.percent);
  lblTime_->setText(v.time);
  lblLength_->setText(v.length);
  lblSize_->setText(v.size);
  lblProgress_->setText(v.progress);
  lblOutput_->setText(v.output);
  // The tooltip carries the whole path that the eliding label may shorten.
  lblOutput_->setToolTip(v.output);
  lblRate_->setText(v.rate);
}

void ProgressWindow::SetPercent(int percent) { bar_->setValue(percent); }

void ProgressWindow::SetPaused(bool paused) {
  btnPause_->setEnabled(!paused);
  btnResume_->setEnabled(paused);
  lblPaused_->setVisible(paused);
}

bool ProgressWindow::PausedShown() const { return lblPaused_->isVisible(); }

bool ProgressWindow::OpenFolderChecked() const { return ckOpen_->isChecked(); }
bool ProgressWindow::ShutDownChecked() const { return ckShutDown_->isChecked(); }

void ProgressWindow::RedrawPicture() {
  // With no source, or a 0x0 bitmap (as RunControl sets before each run), the last drawn picture
  // stays as it is.
  if (!source_ || source_->Width() <= 0 || source_->Height() <= 0) return;
  const FitRect fit = FitPicture(source_->Width(), source_->Height(), kPictureWidth, kPictureHeight);
  // Wraps the bitmap's bytes, row stride included, as 8-bit BGR pixels without copying them; the
  // wrapper is used only within this call.
  const QImage frame(source_->Bits(), source_->Width(), source_->Height(), source_->Stride(), QImage::Format_BGR888);
  // The background is refilled first, so the margins around a picture of another aspect ratio do
  // not keep old pixels.
  picture_.fill(kPictureBackground);
  {
    // The painter ends with this block, before picture_ becomes the label's pixmap.
    QPainter painter(&picture_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), frame);
  }
  imgPreview_->setPixmap(QPixmap::fromImage(picture_));
}

}  // namespace zelvo::ui
