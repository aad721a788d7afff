/*
 * Runs a batch. Start turns each checked row into a converter task and keeps in taskRows_ the row
 * of each task index, then starts the converter and stays in the progress window's local loop
 * until the run ends. The progress, preview and hook callbacks find their rows through taskRows_;
 * terminate events are queued under terminateLock_ and drained in the main thread by
 * HandleTerminated. previewBitmap_ is shared with the progress window, whose timer draws it. When
 * the last task finishes, the output folder may be opened, and a shutdown countdown runs once the
 * window has closed.
 */
#include "ui/main/run_control.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

#include "effects/row_effects.h"
#include "ui/main/message_boxes.h"
#include "settings/app_settings.h"
#include "settings/ini_store.h"
#include "settings/option_builder.h"
#include "settings/row_effects_of.h"
#include "settings/task_builder.h"
#include "settings/settings_keys.h"
#include "ui/main/application.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/progress_window.h"
#include "ui/main/system_actions.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

RunControl::RunControl(Converter& converter, BatchListModel& model, const GlobalObject& global,
                       SystemActions& actions, QWidget* owner)
    : QObject(owner), converter_(converter), model_(model), global_(global), actions_(actions), owner_(owner) {
  converter_.SetPreviewBitmap(true);
  converter_.SetOnProgress([this](Converter&, ProgressInfo* p) { OnProgress(*p); });
  converter_.SetOnPreviewBitmap([this](Converter&, const PreviewInfo& p) { OnPreview(p); });
  converter_.SetOnCustomHook([this](Converter&, HookInfo* h) { OnHook(*h); });
  converter_.SetOnTerminate([this](Converter&, const TerminateInfo& info) {
    // Delivery thread: the work is the main thread's. The event goes over
    // under our lock; the wake-up names a slot and carries nothing. A window
    // gone by then takes the posted call with it.
    {
      std::lock_guard<std::mutex> guard(terminateLock_);
      terminated_.push_back(info);
    }
    QMetaObject::invokeMethod(this, "HandleTerminated", Qt::QueuedConnection);
  });
}

void RunControl::HandleTerminated() {
  // One event at a time, so a handler that pumps events keeps their order.
  for (;;) {
    TerminateInfo info;
    {
      std::lock_guard<std::mutex> guard(terminateLock_);
      if (terminated_.empty()) return;
      info = std::move(terminated_.front());
      terminated_.pop_front();
    }
    OnTerminateInMainThread(info);
  }
}

// Shutdown removes the converter's callbacks before this object goes.
RunControl::~RunControl() { Shutdown(); }

ProgressWindow& RunControl::Progress() {
  // Made on first use and kept, so its connections to Pause, Resume and Stop are made once.
  if (!progress_) {
    progress_ = new ProgressWindow(owner_);
    progress_->SetPreviewSource(&previewBitmap_);
    connect(progress_, &ProgressWindow::pauseRequested, this, &RunControl::Pause);
    connect(progress_, &ProgressWindow::resumeRequested, this, &RunControl::Resume);
    connect(progress_, &ProgressWindow::cancelRequested, this, &RunControl::Stop);
  }
  return *progress_;
}

void RunControl::Start() {
  // A second Start while a run's loop is still open does nothing.
  if (running_ || converter_.Working()) return;
  emit aboutToBuild();
  {
    const IniFile settings(global_.SettingsIniPath());
    if (const auto priority = PriorityOfItem(ReadInteger(settings, keys::kSettingsSection, keys::kPriority, 1)))
      converter_.SetThreadPriority(*priority);
    converter_.SetCodecThreads(ReadAppSettings(settings).CodecThreads);
  }
  // This check comes after the engine settings are read, so with nothing checked the priority and
  // thread count are still applied but no task is built.
  if (model_.CheckedCount() == 0) return;
  converter_.ClearTasks();
  taskRows_.clear();
  int formatCode = kDefaultFormatCode;
  {
    const IniFile settings(global_.SettingsIniPath());
    formatCode = ReadAppSettings(settings).FormatCode;
  }
  QString firstError;
  {
    const IniFile formatIni(global_.FormatIniPath());
    IniFile settings(global_.SettingsIniPath());
    MessageBoxQuestion question(owner_);
    const FolderWarning warn = [this](const std::string& text) { ShowFolderWarning(owner_, text); };
    for (int row = 0; row < model_.Count(); ++row) {
      if (!model_.Checked(row)) continue;
      // The row's state of an earlier run is no longer true.
      model_.SetFailure(row, {});
      model_.SetProgress(row, {});
      const RowTask task = AddRowTask(converter_, formatIni, settings, model_.Row(row).record, formatCode, question, warn);
      if (task.OptionsFailed) {
        // A stored value the builder cannot use abandons the whole Start.
        converter_.ClearTasks();
        taskRows_.clear();
        throw ConvertError(task.Error);
      }
      // A row whose file cannot be opened gets no task and no TaskRows entry,
      // so the tasks after it still find their rows.
      if (task.TaskIndex < 0) {
        model_.SetFailure(row, QString::fromStdString(task.Error));
        if (firstError.isEmpty()) firstError = QString::fromStdString(task.Error);
        continue;
      }
      // taskRows_[i] is the row of task i: with rows 0, 2 and 3 checked and row 2 unopenable, task
      // 0 is row 0 and task 1 is row 3.
      taskRows_.push_back(row);
      model_.SetDestination(row, task.Destination);
    }
  }
  if (taskRows_.empty()) {
    converter_.ClearTasks();
    QMessageBox::warning(owner_, kApplicationTitle,
                         QString::fromStdString(ErrorDisplayText("No checked file could be converted: " +
                                                                 firstError.toStdString())));
    return;
  }
  // A 0x0 bitmap makes the progress window skip drawing until this run's first preview arrives.
  previewBitmap_.SetSize(0, 0);
  running_ = true;
  shutdownPending_ = false;
  doneBeforeTaskUs_ = 0;
  lastTask_ = -1;
  runClock_.start();
  workClock_.Start(0);
  emit runStarted();
  converter_.StartTask(1);
  // Blocks in the progress window's event loop until EndRun or Cancel closes the window.
  Progress().RunModal();
  // A cancelled run's last events are queued by now (the component's Stop
  // waits for their delivery): the rows show their end before Start returns.
  HandleTerminated();
  if (!converter_.Working() || converter_.AllDone()) converter_.ClearTasks();
  if (shutdownPending_) {
    shutdownPending_ = false;
    RunShutdownCountdown();
  }
}

std::int64_t RunControl::TaskLengthUs(int task) const {
  const LvFilesRecord& r = model_.RecordOfRow(taskRows_[static_cast<size_t>(task)]);
  // For example, DurationSec 60, TrimStart 10000000 and TrimLength 20000000 give 50000000, which
  // is then cut to 20000000; a start beyond the end gives 0.
  std::int64_t length = static_cast<std::int64_t>(r.DurationSec) * 1000000 - std::max<std::int64_t>(0, r.TrimStart);
  if (r.TrimLength > 0) length = std::min(length, r.TrimLength);
  return std::max<std::int64_t>(0, length);
}

void RunControl::OnProgress(const ProgressInfo& p) {
  // An event whose task index lies outside taskRows_ is dropped, as every event is once Shutdown
  // has cleared it.
  if (p.TaskIndex < 0 || p.TaskIndex >= static_cast<int>(taskRows_.size())) return;
  const int row = taskRows_[static_cast<size_t>(p.TaskIndex)];
  const int percent = ProgressPercent(p.CurrentDuration, p.TotalDuration);
  model_.SetProgress(row, QString::number(percent) + "%");
  if (p.TaskIndex != lastTask_) {
    // On a new task, the lengths not yet counted are added: going from task 0 to task 2 adds tasks
    // 0 and 1, and the first event (lastTask_ -1) starts counting at task 0.
    for (int t = lastTask_ < 0 ? 0 : lastTask_; t < p.TaskIndex; ++t) doneBeforeTaskUs_ += TaskLengthUs(t);
    lastTask_ = p.TaskIndex;
  }
  // The batch's remainder is this task's remainder plus the full lengths of the tasks after it.
  std::int64_t batchLeft = std::max<std::int64_t>(0, p.TotalDuration - p.CurrentDuration);
  for (int t = p.TaskIndex + 1; t < static_cast<int>(taskRows_.size()); ++t) batchLeft += TaskLengthUs(t);
  ProgressWindow::Values v;
  v.percent = percent;
  // Integer division gives whole seconds and kilobytes: 12500000 shows as 12 Second, a size of
  // 2500 as 2 kb.
  v.time = QString::number(p.CurrentDuration / 1000000) + " Second";
  v.length = QString::number(p.TotalDuration / 1000000) + " Second";
  v.size = QString::number(p.CurrentSize / 1000) + " kb";
  v.progress = QString("[%1/%2]").arg(p.TaskIndex + 1).arg(converter_.TaskCount());
  v.output = QString::fromStdString(ShortenedRunPath(model_.RecordOfRow(row).SourceFile));
  // Work time comes from workClock_, which Pause and Resume stop and restart; -1 marks a task
  // whose total length is not known.
  v.rate = QString::fromStdString(RateText(doneBeforeTaskUs_ + p.CurrentDuration,
                                           workClock_.WorkMs(runClock_.elapsed()) / 1000.0,
                                           p.TotalDuration > 0 ? p.TotalDuration - p.CurrentDuration : -1,
                                           batchLeft));
  Progress().ShowValues(v);
}

void RunControl::OnTerminateInMainThread(const TerminateInfo& info) {
  // A negative task index ends the whole run; closing the progress window lets RunModal, and with
  // it Start, return.
  if (info.TaskIndex < 0) {
    running_ = false;
    // Inside Stop the component is still walking its tasks; Start clears
    // them once the window has gone.
    if (!stopping_) converter_.ClearTasks();
    if (progress_) progress_->EndRun();
    emit runEnded();
    return;
  }
  if (info.TaskIndex >= static_cast<int>(taskRows_.size())) return;
  const int row = taskRows_[static_cast<size_t>(info.TaskIndex)];
  const RowEndState state = RowEndStateOf(info);
  model_.SetProgress(row, QString::fromStdString(state.progress));
  model_.SetFailure(row, QString::fromStdString(state.tooltip));
  // Only a task that finished without an exception sets the bar to 100 and may go on to the
  // end-of-run choices.
  if (!info.Finished || info.Exception) return;
  Progress().SetPercent(100);
  // The folder and shutdown choices are read only when the batch's last task ends.
  if (info.TaskIndex + 1 != static_cast<int>(taskRows_.size())) return;
  if (Progress().OpenFolderChecked()) {
    const IniFile settings(global_.SettingsIniPath());
    const std::string folder = ReadAppSettings(settings).OutputDir;
    if (folder.size() > 2) actions_.OpenFolder(folder, false);
  }
  // Powered off once the progress window has gone, after a countdown.
  if (Progress().ShutDownChecked()) shutdownPending_ = true;
}

void RunControl::OnPreview(const PreviewInfo& p) {
  if (!p.Bitmap || p.Bitmap->Width() <= 0 || p.Bitmap->Height() <= 0) return;
  const Bitmap& src = *p.Bitmap;
  if (previewBitmap_.Width() != src.Width() || previewBitmap_.Height() != src.Height())
    previewBitmap_.SetSize(src.Width(), src.Height());
  // Copies Stride x Height bytes into the shared bitmap, resized first when the frame's size
  // changed.
  std::copy(src.Bits(), src.Bits() + static_cast<size_t>(src.Stride()) * src.Height(), previewBitmap_.Bits());
  emit previewArrived(p.TaskIndex);
}

void RunControl::OnHook(HookInfo& h) const {
  if (!h.Bitmap || h.TaskIndex < 0 || h.TaskIndex >= static_cast<int>(taskRows_.size())) return;
  // The component holds the frame's canvas lock around this call; taking the
  // (non-recursive) lock again would stop the run at its first frame.
  const LvFilesRecord& record = model_.RecordOfRow(taskRows_[static_cast<size_t>(h.TaskIndex)]);
  // Draws the row's stored effects onto the frame being converted.
  DrawRowEffects(*h.Bitmap, EffectsOf(record), FontMode::WholeFont);
}

void RunControl::Pause() {
  // The work clock stops only during a run, so paused time stays out of the rate.
  if (running_) workClock_.Pause(runClock_.elapsed());
  converter_.Pause();
  if (progress_) progress_->SetPaused(true);
  emit pausedChanged(true);
}

void RunControl::Resume() {
  if (running_) workClock_.Resume(runClock_.elapsed());
  converter_.Resume();
  if (progress_) progress_->SetPaused(false);
  emit pausedChanged(false);
}

void RunControl::Stop() {
  // stopping_ keeps a nested call, such as a second Cancel while the converter stops, from
  // entering again.
  if (stopping_ || !converter_.Working() || converter_.AllDone()) return;
  stopping_ = true;
  converter_.Stop(true);
  stopping_ = false;
}

void RunControl::Shutdown() {
  // The progress, preview and hook callbacks go before the stop, so none of them reaches the rows
  // or the window during it; terminate stays until Stop has returned.
  converter_.SetOnCustomHook({});
  converter_.SetOnProgress({});
  converter_.SetOnPreviewBitmap({});
  Stop();
  converter_.SetOnTerminate({});
  taskRows_.clear();
  // The end-of-run record may come after the handler went: the run's loop
  // must not wait for it.
  running_ = false;
  if (progress_) progress_->EndRun();
}

void RunControl::RunShutdownCountdown() {
  int left = shutdownCountdown_;
  QMessageBox box(QMessageBox::Warning, kApplicationTitle, {}, QMessageBox::Cancel, owner_);
  box.setObjectName("shutdownCountdown");
  QPushButton* now = box.addButton("Shut Down Now", QMessageBox::AcceptRole);
  now->setObjectName("btnShutDownNow");
  auto text = [&] {
    return QString("The conversion has finished. The computer shuts down in %1 seconds.").arg(left);
  };
  box.setText(text());
  QTimer tick;
  tick.setInterval(1000);
  connect(&tick, &QTimer::timeout, &box, [&] {
    // Ticks once a second: with a countdown of 30, the text counts down to 1 and the box closes
    // itself on the 30th tick.
    if (--left <= 0) box.done(QMessageBox::AcceptRole);
    else box.setText(text());
  });
  tick.start();
  box.exec();
  // Cancel, Escape or the close box leaves left above zero with no click on Shut Down Now, so
  // nothing is powered off.
  const bool go = box.clickedButton() == now || left <= 0;
  if (!go) return;
  std::string error;
  // A failed power-off is reported with the error text PowerOff gave.
  if (!actions_.PowerOff(error))
    QMessageBox::warning(owner_, kApplicationTitle, QString::fromStdString(ErrorDisplayText("Cannot shut down: " + error)));
}

}  // namespace zelvo::ui
