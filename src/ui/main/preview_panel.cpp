/*
 * Plays the selected batch row in the pan1 video surface through a PreviewPlayer, and saves
 * snapshots of the shown frame or of a conversion's latest picture. The player reports back
 * through three callbacks set in the constructor. On file open the picture is sized to pan1 and
 * the duration is taken; each position update moves the time label and the seek bar; at the end of
 * the stream the player is parked at the start. The flags stopped_ and paused_ decide what Play,
 * Pause and Stop do and which buttons are enabled, and a freshly shown panel starts stopped.
 * Volume, mute, the snapshot switches and the snapshot folder are read from and written to the
 * settings section of the settings INI.
 */
#include "ui/main/preview_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "media/bitmap.h"
#include "media/media_probe.h"
#include "player/preview_player.h"
#include "settings/app_settings.h"
#include "settings/global_object.h"
#include "settings/ini_store.h"
#include "settings/settings_keys.h"
#include "ui/edit/edit_math.h"
#include "ui/edit/edit_rows.h"
#include "ui/edit/form_helpers.h"
#include "ui/main/snapshot.h"
#include "ui/main/system_actions.h"
#include "ui/widgets/selection_slider.h"
#include "ui/widgets/video_surface_widget.h"

namespace zelvo::ui {

namespace {

// Used when the stored volume is missing or outside the slider's 0..128 range.
constexpr int kDefaultVolume = 64;

// The error_code overloads keep a failed check or a failed creation from throwing. Success is
// judged by whether the folder exists afterwards.
bool MakeFolder(const std::string& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

// Converts to packed 24-bit BGR and copies width × 3 bytes per line, for example 640 × 3 = 1920
// bytes for an image 640 pixels wide, so neither side's line padding is copied.
void BitmapOfImage(const QImage& image, Bitmap& out) {
  const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
  out.SetSize(bgr.width(), bgr.height());
  for (int y = 0; y < bgr.height(); ++y) {
    std::memcpy(out.ScanLine(y), bgr.constScanLine(y), static_cast<size_t>(bgr.width()) * 3);
  }
}

// Sizes the target to the source, then copies Stride × Height bytes in one block.
void CopyBitmap(const Bitmap& from, Bitmap& to) {
  to.SetSize(from.Width(), from.Height());
  std::memcpy(to.Bits(), from.Bits(), static_cast<size_t>(from.Stride()) * from.Height());
}

}  // namespace

PreviewPanel::PreviewPanel(EditRows& rows, const GlobalObject& global, SystemActions& actions, QWidget* parent)
    : QWidget(parent), rows_(rows), global_(global), actions_(actions), player_(std::make_unique<PreviewPlayer>()) {
  setObjectName("PreviewPanel");
  BuildControls();
  player_->SetOnFileOpen([this](PreviewPlayer&, std::int64_t duration, int fw, int fh, int& sw, int& sh) {
    OnFileOpen(duration, fw, fh, sw, sh);
  });
  player_->SetOnPosition([this](PreviewPlayer&, std::int64_t pts) { OnPosition(pts); });
  player_->SetOnState([this](PreviewPlayer&, PlayState state) { OnState(state); });
}

// The position and state callbacks are cleared before the media is closed, so closing cannot reach
// OnPosition or OnState on a panel that is being destroyed.
PreviewPanel::~PreviewPanel() {
  player_->SetOnPosition(nullptr);
  player_->SetOnState(nullptr);
  player_->CloseMedia(true);
}

void PreviewPanel::BuildControls() {
  setMinimumSize(259, 262);
  pan1_ = new VideoSurfaceWidget(this);
  pan1_->setObjectName("pan1");
  pan1_->setGeometry(8, 4, 243, 171);
  lblTime_ = MakeLabel(this, "lblTime", "00:00:00", {8, 178, 110, 16});
  lblPTS_ = MakeLabel(this, "lblPTS", "00:00:00", {170, 178, 81, 16});
  lblPTS_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  trcPreview_ = new SelectionSlider(this);
  trcPreview_->setObjectName("trcPreview");
  trcPreview_->setGeometry(4, 196, 251, 22);
  // The seek bar counts in its own steps from 0 to 251. SeekTarget and BarPosition convert between
  // these steps and a position within durationUs_.
  trcPreview_->setRange(0, 251);
  imgbtnPlay_ = MakeSpeedButton(this, "imgbtnPlay", "play", QStyle::SP_MediaPlay, {8, 222, 26, 24});
  imgbtnPAuse_ = MakeSpeedButton(this, "imgbtnPAuse", "pause", QStyle::SP_MediaPause, {36, 222, 26, 24});
  imgbtnStop_ = MakeSpeedButton(this, "imgbtnStop", "stop", QStyle::SP_MediaStop, {64, 222, 26, 24});
  imgbtnSnap_ = MakeSpeedButton(this, "imgbtnSnap", "capture image", QStyle::SP_DialogSaveButton, {92, 222, 26, 24});
  ckMute_ = new QCheckBox("Mute", this);
  ckMute_->setObjectName("ckMute");
  ckMute_->setGeometry(124, 224, 56, 20);
  MakeLabel(this, "lblVolume", "Volume:", {8, 250, 50, 16});
  trcVolume_ = new QSlider(Qt::Horizontal, this);
  trcVolume_->setObjectName("trcVolume");
  trcVolume_->setTickPosition(QSlider::NoTicks);
  trcVolume_->setGeometry(60, 248, 190, 20);
  // This range matches the range InitialiseOnShow accepts from the settings.
  trcVolume_->setRange(0, 128);
  imgPreview_ = new QLabel(this);
  imgPreview_->setObjectName("imgPreview");
  imgPreview_->setVisible(false);
  mmoLog_ = new QPlainTextEdit(this);
  mmoLog_->setObjectName("mmoLog");
  mmoLog_->setReadOnly(true);
  mmoLog_->setVisible(false);
  // AddLogLine writes to the hidden memo through log_.
  log_ = mmoLog_;

  connect(imgbtnPlay_, &QToolButton::clicked, this, &PreviewPanel::Play);
  connect(imgbtnPAuse_, &QToolButton::clicked, this, &PreviewPanel::Pause);
  connect(imgbtnStop_, &QToolButton::clicked, this, &PreviewPanel::Stop);
  connect(imgbtnSnap_, &QToolButton::clicked, this, &PreviewPanel::Snapshot);
  // Seeks only when the handle is released, not on every move while dragging.
  connect(trcPreview_, &QSlider::sliderReleased, this, [this] {
    player_->Seek(0, false, SeekTarget(trcPreview_->value(), trcPreview_->maximum(), durationUs_));
  });
  // The volume takes effect at once, including when InitialiseOnShow calls setValue, but it is
  // stored only when the user releases the slider.
  connect(trcVolume_, &QSlider::valueChanged, this, [this](int v) { player_->SetAudioVolume(v); });
  connect(trcVolume_, &QSlider::sliderReleased, this, [this] {
    IniFile ini(global_.SettingsIniPath());
    WriteInteger(ini, keys::kSettingsSection, keys::kVolume, trcVolume_->value());
  });
  // clicked fires only for user clicks, so the setChecked in InitialiseOnShow neither reaches the
  // player nor rewrites the INI; that method calls SetMute itself.
  connect(ckMute_, &QCheckBox::clicked, this, [this](bool on) {
    player_->SetMute(on);
    IniFile ini(global_.SettingsIniPath());
    WriteInteger(ini, keys::kSettingsSection, keys::kMute, on ? 1 : 0);
  });
}

// Resets to the stopped state with only Play enabled and the seek bar disabled, then restores
// volume and mute. For example, a stored volume of 200 is outside 0..128 and becomes 64. Mute is
// on only when the stored value is exactly 1.
void PreviewPanel::InitialiseOnShow() {
  stopped_ = true;
  paused_ = false;
  SetButtons(true, false, false, false);
  trcPreview_->setEnabled(false);
  const IniFile ini(global_.SettingsIniPath());
  int volume = ReadInteger(ini, keys::kSettingsSection, keys::kVolume, kDefaultVolume);
  if (volume < 0 || volume > 128) volume = kDefaultVolume;
  trcVolume_->setRange(0, 128);
  trcVolume_->setValue(volume);
  player_->SetAudioVolume(volume);
  const bool mute = ReadInteger(ini, keys::kSettingsSection, keys::kMute, 0) == 1;
  ckMute_->setChecked(mute);
  player_->SetMute(mute);
}

void PreviewPanel::SetButtons(bool play, bool pause, bool stop, bool snap) {
  imgbtnPlay_->setEnabled(play);
  imgbtnPAuse_->setEnabled(pause);
  imgbtnStop_->setEnabled(stop);
  imgbtnSnap_->setEnabled(snap);
}

void PreviewPanel::AddLogLine(const QString& line) { log_->appendPlainText(line); }

void PreviewPanel::Play() {
  // A paused preview resumes without opening the row again.
  if (paused_) {
    paused_ = false;
    stopped_ = false;
    SetButtons(false, true, true, true);
    player_->Resume();
    return;
  }
  std::string error;
  // When the libraries fail, the error is only logged and the flags and buttons stay as they were.
  if (!EnsurePlayerLibraries(&error)) {
    AddLogLine(QString::fromStdString(error));
    return;
  }
  // With an empty list, the add hook runs with playRequested_ set. Play goes on only if the flag
  // is still set when the hook returns and the list now has rows.
  if (rows_.Count() == 0) {
    playRequested_ = true;
    if (addFiles_) addFiles_();
    const bool requested = playRequested_;
    playRequested_ = false;
    if (!requested || rows_.Count() == 0) return;
  }
  int row = rows_.Selected();
  // With no selection, SelectFirst picks a row; a negative result leaves nothing to open.
  if (row < 0) row = rows_.SelectFirst();
  if (row >= 0) OpenRow(row);
}

void PreviewPanel::OpenRow(int row) {
  // The row's caption is opened as the media path and drawn into pan1_. On failure the player's
  // last error is logged and the flags and buttons stay unchanged.
  if (!player_->OpenMedia(rows_.Caption(row).toStdString(), pan1_, false)) {
    AddLogLine(QString::fromStdString(player_->LastErrMsg()));
    return;
  }
  stopped_ = false;
  paused_ = false;
  SetButtons(false, true, true, true);
}

void PreviewPanel::Pause() {
  // Pause does nothing while the preview is already paused.
  if (paused_) return;
  player_->Pause();
  paused_ = true;
  stopped_ = false;
  SetButtons(true, false, true, true);
}

void PreviewPanel::Stop() {
  if (stopped_) return;
  // Stopping closes the media, so the next Play opens the row again.
  player_->CloseMedia(true);
  ResetSeekBar();
  stopped_ = true;
  paused_ = false;
  SetButtons(true, false, false, false);
  lblTime_->setText("00:00:00");
  lblPTS_->setText("00:00:00");
  pan1_->Clear();  // a stopped preview shows no picture
}

void PreviewPanel::ResetSeekBar() {
  trcPreview_->SetPositionQuietly(0);
  trcPreview_->ClearSelection();
  trcPreview_->setEnabled(false);
}

void PreviewPanel::OnFileOpen(std::int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                              int& screenHeight) {
  std::string info;
  player_->Probe().GetInfoText(info);
  AddLogLine(QString::fromStdString(info));
  // The duration arrives in microseconds; for example, 90000000 is logged as 90.000000 seconds.
  AddLogLine(QString::asprintf("duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1000000.0,
                               frameWidth, frameHeight));
  // The player is told to draw at pan1_'s current size.
  screenWidth = pan1_->width();
  screenHeight = pan1_->height();
  durationUs_ = duration;
  lblPTS_->setText(ClockText(duration));
  // The seek bar is reset for the new file and told whether the file has a positive duration.
  trcPreview_->ResetForFile(duration > 0);
}

void PreviewPanel::OnPosition(std::int64_t pts) {
  lblTime_->setText(TimeText(pts));
  // While the user holds the handle, the bar stays where the user dragged it.
  if (!trcPreview_->isSliderDown()) trcPreview_->SetPositionQuietly(BarPosition(pts, trcPreview_->maximum(), durationUs_));
}

void PreviewPanel::OnState(PlayState state) {
  // Only the end of the stream is handled; every other state is ignored.
  if (state != PlayState::psEnd) return;
  // The media stays open, sought back to 0 and paused, while the flags say stopped. Stop then does
  // nothing, and Play opens the row again.
  player_->Seek(4, false, 0);
  player_->Pause();
  stopped_ = true;
  paused_ = false;
  SetButtons(true, false, false, false);
  ResetSeekBar();
  lblTime_->setText("00:00:00");
  lblPTS_->setText("00:00:00");
}

// Returns a folder that exists, or an empty string when no folder could be made.
std::string PreviewPanel::SnapshotFolder() {
  IniFile ini(global_.SettingsIniPath());
  std::string folder = ReadString(ini, keys::kSettingsSection, keys::kSnapOutputDir, DefaultOutputFolder());
  if (MakeFolder(folder)) return folder;
  const std::string fallback = DefaultOutputFolder();
  QMessageBox::warning(this, "Warning",
                       QString::fromStdString("Cannot create output directory:" + folder +
                                              ".It will create default directory " + fallback + "!"));
  if (!MakeFolder(fallback)) {
    AddLogLine(QString::fromStdString("Cannot create output directory:" + fallback));
    return {};
  }
  // The fallback is written back, so later snapshots and the folder Snapshot opens use it.
  WriteString(ini, keys::kSettingsSection, keys::kSnapOutputDir, fallback);
  return fallback;
}

void PreviewPanel::WriteSnapshots(const Bitmap& full, const Bitmap& small) {
  // Decided before anything is written, as the chosen switches say.
  SnapshotOptions options;
  {
    const IniFile ini(global_.SettingsIniPath());
    // A missing switch counts as on; a stored switch is on only when its value is 1. A missing
    // quality counts as 30.
    const auto on = [&](std::string_view key) { return ReadInteger(ini, keys::kSettingsSection, key, 1) == 1; };
    options.Full = on(keys::kSnapFullSize);
    options.Small = on(keys::kSnapSmallSize);
    options.Bmp = on(keys::kSnapBmp);
    options.Jpg = on(keys::kSnapJpg);
    options.JpegQuality = ReadInteger(ini, keys::kSettingsSection, keys::kJpegQuality, 30);
  }
  const std::string folder = SnapshotFolder();
  // Without a folder nothing is saved, and SnapshotFolder has already warned or logged.
  if (folder.empty()) return;
  std::vector<std::string> errors;
  SaveSnapshots(full, small, folder, options, &errors);
  // Each error is logged, and all of them are shown together in one warning.
  if (!errors.empty()) {
    QString text;
    for (const std::string& e : errors) {
      AddLogLine(QString::fromStdString(e));
      text += QString::fromStdString(e) + "\n";
    }
    QMessageBox::warning(this, "Warning", text.trimmed());
  }
}

void PreviewPanel::Snapshot() {
  Bitmap full;
  CopyBitmap(player_->CaptureFrame(), full);
  // A frame of zero width means there is no picture to save.
  if (full.Width() <= 0) return;
  Bitmap small;
  // The small snapshot is the frame stretched to the surface's current size.
  StretchBitmap(full, pan1_->width(), pan1_->height(), small);
  WriteSnapshots(full, small);
  IniFile ini(global_.SettingsIniPath());
  // The INI is read again here because SnapshotFolder may have replaced the folder with the
  // fallback.
  actions_.OpenFolder(ReadString(ini, keys::kSettingsSection, keys::kSnapOutputDir, DefaultOutputFolder()), false);
}

void PreviewPanel::SnapshotOfConversion(const Bitmap* latest, const QImage& small) {
  // A null or empty latest picture saves nothing.
  if (!latest || latest->Width() <= 0) return;
  Bitmap full, smallBitmap;
  CopyBitmap(*latest, full);
  BitmapOfImage(small, smallBitmap);
  WriteSnapshots(full, smallBitmap);
}

}  // namespace zelvo::ui
