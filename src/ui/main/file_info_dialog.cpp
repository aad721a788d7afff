/*
 * A fixed-size modal dialog that shows one media file's name, duration and the details of its
 * first video and audio streams. ShowFile fills the labels by opening the file as a task in the
 * dialog's own Converter and probing it, then runs the dialog. done closes the probed file and
 * clears the tasks however the dialog ends, so the converter holds nothing between showings.
 */
#include "ui/main/file_info_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "component/converter.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

namespace {
QLabel* Value(const char* name) {
  auto* l = new QLabel;
  l->setObjectName(name);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}
// Many containers state no bit rate for a stream: 0 would read as a fact.
QString BitRateText(int bitsPerSecond) {
  return bitsPerSecond > 0 ? QString::number(bitsPerSecond) : QString("unknown");
}
}  // namespace

// The dialog owns its Converter, created and destroyed with it.
FileInfoDialog::FileInfoDialog(QWidget* owner) : QDialog(owner), converter_(std::make_unique<Converter>()) {
  setObjectName("frmFileInfo");
  setWindowTitle("File infomation");
  setFixedSize(420, 460);
  name_ = Value("lblFileName");
  duration_ = Value("lblDuration");
  videoFormat_ = Value("lblVideoFormat");
  resolution_ = Value("lblResolution");
  frameRate_ = Value("lblFrameRate");
  totalFrame_ = Value("lblTotalFrame");
  videoBitRate_ = Value("lblVideoBitRate");
  audioFormat_ = Value("lblAudioFormat");
  sampleRate_ = Value("lblSampleRate");
  channel_ = Value("lblChannel");
  audioBitRate_ = Value("lblAudioBitRate");

  auto* top = new QFormLayout;
  top->addRow("File Name:", name_);
  top->addRow("Duration:", duration_);
  auto* video = new QGroupBox("Video ");
  video->setObjectName("grpVideo");
  auto* v = new QFormLayout(video);
  v->addRow("Format:", videoFormat_);
  v->addRow("Resloution:", resolution_);
  v->addRow("Frame Rate:", frameRate_);
  v->addRow("Total Frame:", totalFrame_);
  v->addRow("Bit Rate:", videoBitRate_);
  auto* audio = new QGroupBox("Audio");
  audio->setObjectName("grpAudio");
  auto* a = new QFormLayout(audio);
  a->addRow("Format:", audioFormat_);
  a->addRow("Sample Rate:", sampleRate_);
  a->addRow("Channel:", channel_);
  a->addRow("Bit Rate:", audioBitRate_);
  auto* ok = new QPushButton("&Ok");
  ok->setObjectName("btnOk");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 16, 20, 12);
  layout->addLayout(top);
  layout->addWidget(video);
  layout->addWidget(audio);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

FileInfoDialog::~FileInfoDialog() = default;

int FileInfoDialog::ShowFile(const std::string& path) {
  Fill(path);
  // exec blocks until the dialog closes and returns the accept or reject code.
  return exec();
}

void FileInfoDialog::Fill(const std::string& path) {
  name_->clear();
  duration_->clear();
  // An empty path leaves the name and duration blank without touching the converter.
  if (path.empty()) return;
  converter_->ClearTasks();
  InputOptions input;
  InitInputOptions(input);
  input.FileName = path;
  converter_->AddTask(path, &input);
  MediaProbe& probe = converter_->Probe();
  if (!probe.ProbeFile(path) || probe.VideoStreamCount() <= 0) return;
  const std::string shown = ShortenedInfoPath(path);
  name_->setText(QString::fromStdString(shown));
  // When the path was shortened, the label is widened to at least 270 pixels.
  if (shown != path) name_->setMinimumWidth(270);
  FileStreamInfo file;
  probe.GetFileStreamInfo(file);
  duration_->setText(QString::fromStdString(DurationText(file.Duration)));
  std::string report;
  probe.GetInfoText(report);
  // The stream's codec; the container is not the video's format.
  videoFormat_->setText(QString::fromStdString(VideoFormatOfReport(report)));
  const int firstVideo = probe.FirstVideoStream();
  if (probe.IsVideoStream(firstVideo)) {
    VideoStreamInfo vi;
    probe.GetVideoStreamInfo(firstVideo, vi);
    resolution_->setText(QString("%1x%2").arg(vi.Width).arg(vi.Height));
    videoBitRate_->setText(BitRateText(vi.BitRate));
    frameRate_->setText(QString::number(vi.FrameRateNum));
    // The frames the file holds: its duration at the stream's frame rate.
    const double seconds = (vi.DurationUS > 0 ? vi.DurationUS : file.Duration) / 1e6;
    // Frames are seconds times FrameRateNum over FrameRateDen, rounded: 10 s at 30000/1001 gives
    // 299.7, shown as 300; with no rate or no duration the label is empty.
    totalFrame_->setText(vi.FrameRateDen > 0 && seconds > 0
                             ? QString::number(std::llround(seconds * vi.FrameRateNum / vi.FrameRateDen))
                             : QString());
  } else {
    // With no usable video stream the four video labels are cleared.
    for (QLabel* l : {resolution_, videoBitRate_, frameRate_, totalFrame_}) l->clear();
  }
  const int firstAudio = probe.FirstAudioStream();
  if (!probe.IsAudioStream(firstAudio)) {
    for (QLabel* l : {audioFormat_, sampleRate_, channel_, audioBitRate_}) l->clear();
    return;
  }
  AudioStreamInfo ai;
  probe.GetAudioStreamInfo(firstAudio, ai);
  audioBitRate_->setText(BitRateText(ai.BitRate));
  sampleRate_->setText(QString::number(ai.SampleRate));
  channel_->setText(QString::number(ai.Channels));
  // The audio codec name is taken from the probe's text report, as the video format is.
  audioFormat_->setText(QString::fromStdString(AudioFormatOfReport(report)));
}

void FileInfoDialog::done(int result) {
  // done runs for accept, reject and Escape alike, so the file is released however the dialog
  // closes.
  converter_->Probe().CloseFile();
  converter_->ClearTasks();
  QDialog::done(result);
}

}  // namespace zelvo::ui
