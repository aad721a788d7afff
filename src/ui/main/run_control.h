// A conversion run from the main window: Start turns the checked rows into
// the component's tasks (TaskRows maps each task to its row), shows the
// progress window modally while the worker converts, marks the rows, and
// runs the end-of-run actions; Pause, Resume, Cancel and Stop.
//
// Threads:
// - Start, Pause, Resume, Stop, the progress and preview handlers: main
//   thread (the component calls the latter through the dispatcher).
// - The terminate handler runs on the component's delivery thread: it queues
//   the event under terminateLock_ and wakes the main thread, which handles
//   it in HandleTerminated.
// - The custom hook runs in the worker: it reads taskRows_ and the rows'
//   records, which Start fills before the worker starts and nothing changes
//   while the run works (the progress window is modal).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "component/converter.h"
#include "media/bitmap.h"
#include "settings/global_object.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

class BatchListModel;
class ProgressWindow;
class SystemActions;

class RunControl : public QObject {
  Q_OBJECT
 public:
  RunControl(Converter& converter, BatchListModel& model, const GlobalObject& global, SystemActions& actions,
             QWidget* owner);
  ~RunControl() override;

  // Builds the tasks of the checked rows and runs them; returns when the run
  // has ended or was cancelled. Nothing happens without a checked row.
  void Start();
  bool Running() const { return running_; }
  void Pause();
  void Resume();
  // Stops the run, waiting for the worker (main window's "Stop", Cancel, close).
  void Stop();
  // Detaches every handler and stops (the main window's close).
  void Shutdown();

  const std::vector<int>& TaskRows() const { return taskRows_; }
  // The latest preview picture the component delivered.
  const Bitmap& PreviewPicture() const { return previewBitmap_; }
  ProgressWindow& Progress();

  // The countdown before powering off, in seconds (30 in the program).
  void SetShutdownCountdown(int seconds) { shutdownCountdown_ = seconds; }

 signals:
  // Before the tasks are built: the format panel commits what is being typed.
  void aboutToBuild();
  void runStarted();
  void runEnded();
  void pausedChanged(bool paused);
  // A preview picture of task taskIndex arrived (PreviewPicture() holds it).
  void previewArrived(int taskIndex);

 private:
  void OnProgress(const ProgressInfo& p);
  // Main thread: handles the end events queued by the delivery thread.
  Q_INVOKABLE void HandleTerminated();
  void OnTerminateInMainThread(const TerminateInfo& info);
  void OnPreview(const PreviewInfo& p);
  void OnHook(HookInfo& h) const;
  void RunShutdownCountdown();
  std::int64_t TaskLengthUs(int task) const;

  Converter& converter_;
  BatchListModel& model_;
  const GlobalObject& global_;
  SystemActions& actions_;
  QWidget* owner_;
  ProgressWindow* progress_ = nullptr;  // created on first use, owned by owner_

  std::vector<int> taskRows_;  // task index -> row; fixed while a run works
  Bitmap previewBitmap_;       // main thread
  bool running_ = false;
  bool shutdownPending_ = false;
  bool stopping_ = false;  // inside the component's Stop, which pumps events
  int shutdownCountdown_ = 30;
  QElapsedTimer runClock_;
  WorkClock workClock_;  // runClock_'s time without the pauses
  std::int64_t doneBeforeTaskUs_ = 0;  // media time of the tasks already ended
  int lastTask_ = -1;

  std::mutex terminateLock_;
  std::deque<TerminateInfo> terminated_;  // guarded by terminateLock_
};

}  // namespace zelvo::ui
