// The main window's preview group: the player's picture (pan1), play, pause,
// stop and snapshot, position and length, seek bar, volume and mute, and the
// hidden log memo that collects the player's and loader's report lines.
// Snapshots save the shown picture as BMP and JPEG at full and small size.
//
// Threads: main thread only. The player's events are delivered in the main
// thread; the panel sets no hook, so no handler runs in the player's threads.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;

namespace zelvo {
class VideoSurfaceWidget;
class Bitmap;
class GlobalObject;
class PreviewPlayer;
enum class PlayState : int;
}  // namespace zelvo

namespace zelvo::ui {

class EditRows;
class SelectionSlider;
class SystemActions;

class PreviewPanel : public QWidget {
  Q_OBJECT
 public:
  PreviewPanel(EditRows& rows, const GlobalObject& global, SystemActions& actions, QWidget* parent = nullptr);
  ~PreviewPanel() override;

  // Runs the main window's Add files; Play with an empty list calls it and
  // then plays the first row when rows were added.
  void SetAddFiles(std::function<void()> addFiles) { addFiles_ = std::move(addFiles); }

  // The window is shown: buttons, seek bar, stored volume and mute.
  void InitialiseOnShow();

  void Play();
  void Pause();
  void Stop();
  // Saves the shown picture into the snapshot folder and opens the folder.
  void Snapshot();
  // The progress window's snapshot: latest is the newest converted picture
  // (null: nothing happens), small the progress window's drawn picture; the
  // folder is not opened.
  void SnapshotOfConversion(const Bitmap* latest, const QImage& small);

  void AddLogLine(const QString& line);
  // Writes the log lines into memo (the main window's) instead of the panel's own.
  void UseLogMemo(QPlainTextEdit* memo) { log_ = memo ? memo : mmoLog_; }

  bool Stopped() const { return stopped_; }
  bool PausedState() const { return paused_; }
  PreviewPlayer& Player() { return *player_; }
  QPlainTextEdit& LogMemo() { return *log_; }

 private:
  void BuildControls();
  void OpenRow(int row);
  void OnFileOpen(std::int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
  void OnPosition(std::int64_t pts);
  void OnState(PlayState state);
  void SetButtons(bool play, bool pause, bool stop, bool snap);
  void ResetSeekBar();
  // The snapshot folder, replaced by the default one (with a message) when
  // it cannot be created. Empty when not even that could be made.
  std::string SnapshotFolder();
  void WriteSnapshots(const Bitmap& full, const Bitmap& small);

  EditRows& rows_;
  const GlobalObject& global_;
  SystemActions& actions_;
  std::function<void()> addFiles_;
  std::unique_ptr<PreviewPlayer> player_;
  bool stopped_ = true;
  bool paused_ = false;
  bool playRequested_ = false;
  std::int64_t durationUs_ = 0;

  VideoSurfaceWidget* pan1_;
  QLabel* lblTime_;
  QLabel* lblPTS_;
  SelectionSlider* trcPreview_;
  QToolButton* imgbtnPlay_;
  QToolButton* imgbtnPAuse_;
  QToolButton* imgbtnStop_;
  QToolButton* imgbtnSnap_;
  QCheckBox* ckMute_;
  QSlider* trcVolume_;
  QLabel* imgPreview_;
  QPlainTextEdit* mmoLog_;
  QPlainTextEdit* log_;  // where the lines go: mmoLog_ or the window's memo
};

}  // namespace zelvo::ui
