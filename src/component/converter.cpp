/*
 * Runs a batch of transcoding tasks, either one after another on the caller's thread or with up to
 * a given number running at once on worker threads, and turns each task's engine callbacks into
 * the converter's own progress, preview, hook and terminate events. AddTask opens and probes an
 * input, and SetOutputFile maps an option record and its free option text onto engine options.
 * StartTask hands tasks out in list order through TakeNextLocked, under terminateLock_, which also
 * guards nextTask_, remaining_, finishedCount_ and allDone_. Each finishing task reports through
 * TaskTerminated, which sends its terminate event, starts the next task in threaded runs, and
 * sends a final event with index -1 once every task has finished. In threaded runs terminate
 * events are queued to a delivery thread, and the task list can only change while no run is
 * working.
 */
#include "component/converter.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "media/dispatcher.h"
#include "media/engine_log.h"
#include "media/library_loader.h"
#include "media/utils.h"

namespace zelvo {

namespace {

// Engine runs on the calling thread's stack: the list must not be cleared
// from inside one of their events.
thread_local int t_runDepth = 0;

using OptionLines = std::vector<std::pair<std::string, std::string>>;

// The records' option text: one "name=value" per line (or "<CRLF>"); names
// lower-cased, nothing else trimmed but the text as a whole.
OptionLines ParseOptionText(const std::string& raw) {
  // Trimmed first, so blank lines at either end give no empty records; text inside the lines is
  // kept as it is.
  std::string text = Trim(raw);
  std::string normalised;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone CR, a CRLF pair and the literal marker each become one newline, e.g. "a=1\r\nb=2"
    // gives "a=1\nb=2"; the extra ++i skips the LF of the pair.
    if (text[i] == '\r') {
      normalised += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text.compare(i, 6, "<CRLF>") == 0) {
      normalised += '\n';
      // Skips the rest of the six-character marker; the loop's own increment moves past its last
      // character.
      i += 5;
    } else {
      normalised += text[i];
    }
  }
  OptionLines lines;
  // The same split is used twice: once to take the next line off normalised, then to take the name
  // before '=' off a copy of that line, leaving the rest in value.
  while (!normalised.empty()) {
    std::string line = SplitFirst(normalised, "\n", true);
    std::string value = line;
    // Lower-casing lets the fixed name lists used by callers match whatever case the text used.
    const std::string name = LowerCase(SplitFirst(value, "=", true));
    lines.emplace_back(name, value);
  }
  return lines;
}

// Keeps the sign apart, so the fraction is never negative: -1500000 gives "-1.500000" and 250
// gives "0.000250".
std::string SecondsText(std::int64_t us) {
  return Format("%s%lld.%06lld", us < 0 ? "-" : "", static_cast<long long>(std::llabs(us) / 1000000),
                static_cast<long long>(std::llabs(us) % 1000000));
}

// Changes only the calling thread: tpIdle switches it to SCHED_IDLE, and other levels take a nice
// value from kNice by enum position. A zero entry leaves the thread as it is, and failures are
// only logged.
void ApplyPriority(ThreadPriority p) {
  if (p == ThreadPriority::tpIdle) {
    sched_param sp{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &sp) != 0)
      EngineLog::Logger().Log(nullptr, LogLevel::llWarning, "Cannot set the idle priority of a conversion thread");
    return;
  }
  static const int kNice[] = {0, 15, 5, 0, -5, -10, -15};
  const int nice = kNice[static_cast<int>(p)];
  if (nice == 0) return;
  // On Linux, setpriority with a gettid thread id affects just this thread, not the whole process.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice) != 0)
    EngineLog::Logger().LogFmt(nullptr, LogLevel::llWarning, "Cannot set the priority %d of a conversion thread", nice);
}

}  // namespace

// The delivery thread lasts as long as the converter and sleeps until a threaded run queues
// terminate events.
Converter::Converter() { delivery_ = std::thread([this] { DeliveryLoop(); }); }

Converter::~Converter() {
  // A run that is still going is stopped and waited for before the locks below are taken in turn.
  if (working_ && !AllDone()) Stop(true);
  // No event is on its way once these are passed.
  { std::lock_guard<std::mutex> a(hookLock_); }
  { std::lock_guard<std::mutex> b(previewLock_); }
  { std::lock_guard<std::mutex> c(progressLock_); }
  { std::lock_guard<std::recursive_mutex> d(terminateLock_); }
  // Workers and stop threads are joined and queued events drained before the delivery loop is told
  // to close.
  JoinThreads();
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    queueClosing_ = true;
    queueChanged_.notify_all();
  }
  // Tasks are freed only after every thread that may touch them has ended.
  delivery_.join();
  tasks_.clear();
}

bool Converter::LoadMediaLibraries(const std::string& folder) {
  return zelvo::LoadMediaLibraries(folder, kConversionLibraries, lastErrMsg_);
}

bool Converter::IsMediaLibraryLoaded() const { return zelvo::IsMediaLibraryLoaded(kConversionLibraries); }

// Misuse during a run comes out as an exception, not as an error return.
void Converter::Guard(const char* operation) const {
  if (working_) throw std::runtime_error(Format("Cannot %s while working.", operation));
}

bool Converter::AllDone() const {
  // Read under the terminate lock, because TaskTerminated sets allDone_ from worker threads.
  std::lock_guard<std::recursive_mutex> guard(const_cast<std::recursive_mutex&>(terminateLock_));
  return allDone_;
}

TranscodeTask* Converter::Task(int index) const {
  // An index out of range gives nullptr instead of throwing.
  return index >= 0 && index < TaskCount() ? tasks_[static_cast<size_t>(index)].get() : nullptr;
}

MediaProbe* Converter::TaskProbe(int taskIndex, int inputIndex) const {
  TranscodeTask* task = Task(taskIndex);
  // AddTask fills only slot 0.
  if (!task || inputIndex < 0 || inputIndex >= kMaxTaskFiles) return nullptr;
  return task->Probes[inputIndex].get();
}

// Linear search by pointer; gives -1 when the task is no longer in the list.
int Converter::IndexOf(const Transcoder* task) const {
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i].get() == task) return static_cast<int>(i);
  return -1;
}

// Passes each option line to the engine, except stream-creating and per-stream keys, which
// SetOutputFile handles in its own passes. On the output side the codec and frame-size keys are
// also skipped, because they are applied separately as defaults.
void Converter::ApplyOptionText(Transcoder& t, const std::string& text, bool outputSide) {
  static const char* const kStreamNames[] = {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"};
  for (const auto& [name, value] : ParseOptionText(text)) {
    if (std::find(std::begin(kStreamNames), std::end(kStreamNames), name) != std::end(kStreamNames)) continue;
    if (outputSide && (name == "acodec" || name == "vcodec" || name == "scodec" || name == "s")) continue;
    t.SetOption(name, value);
  }
}

// Returns the new index, or -1 with lastErrMsg_ set. The task is appended only after its input has
// opened, so a failed call leaves the list unchanged.
int Converter::AddTask(const std::string& fileName, const InputOptions* options) {
  Guard("AddTask");
  try {
    auto task = std::make_unique<TranscodeTask>();
    TranscodeTask* t = task.get();
    t->SetOption("v", "1");
    t->SetCodecThreads(codecThreads_);
    t->SetPreviewSwitches((preview_ ? kPreviewWindow : 0) | (previewBitmap_ ? kPreviewBitmap : 0));
    // Handlers capture this and the raw task pointer, so they hold only while tasks_ owns the
    // task; Guard keeps the list fixed during a run.
    t->SetPreviewBitmapHandler([this, t](const Bitmap& b, std::int64_t pts, int frame) { TaskPreview(t, b, pts, frame); });
    if (options) {
      InputOptions copy = *options;
      // An empty FileName in the record takes the argument, so the stored copy always names a
      // file.
      if (copy.FileName.empty()) copy.FileName = fileName;
      t->Inputs[0] = copy;
      ApplyOptionText(*t, copy.ExtOptions, false);
      if (!copy.ForceFormat.empty()) t->SetOption("f", copy.ForceFormat);
      // kNoValue and a negative ProgramID mean the field was left unset.
      if (copy.StartTime != kNoValue) t->SetOption("ss", SecondsText(copy.StartTime));
      if (copy.ProgramID >= 0) t->SetOption("programid", std::to_string(copy.ProgramID));
    }
    if (!t->OpenInput(fileName)) {
      lastErrMsg_ = t->ErrorMessage();
      return -1;
    }
    // The task's probe reads the file on its own: the engine's context goes
    // with the run, the probe's facts are wanted before and after it.
    t->Probes[0] = std::make_unique<MediaProbe>();
    t->Probes[0]->ProbeFile(fileName);
    // The progress and terminate handlers are attached only once the input has opened.
    t->SetOnProgress([this, t](const EngineProgress& p) { TaskProgress(t, p); });
    t->SetOnTerminate([this, t] { TaskTerminated(t); });
    tasks_.push_back(std::move(task));
    return TaskCount() - 1;
  } catch (const std::exception& e) {
    lastErrMsg_ = e.what();
    return -1;
  }
}

bool Converter::SetOutputFile(int taskIndex, const std::string& fileName, const OutputOptions* options) {
  Guard("SetOutputFile");
  TranscodeTask* t = Task(taskIndex);
  if (!t) {
    lastErrMsg_ = Format("task index #%d is invalid.", taskIndex);
    return false;
  }
  // The next slot is the current output count, so outputs fill slots 0, 1 and so on, up to
  // kMaxTaskFiles - 1.
  const int slot = t->OutputCount();
  if (slot >= kMaxTaskFiles) {
    lastErrMsg_ = Format("max output files %d reached", kMaxTaskFiles);
    return false;
  }
  try {
    if (!options) {
      // Without a record, only the file is opened, and any record left in this slot is cleared.
      t->Outputs[slot].reset();
      if (t->OpenOutput(fileName, false) < 0) {
        lastErrMsg_ = t->ErrorMessage();
        return false;
      }
      return true;
    }
    OutputOptions o = *options;
    if (o.FileName.empty()) o.FileName = fileName;
    t->Outputs[slot] = o;

    // Defaults and the queue of stream options for extra streams.
    OptionLines defaults = {{"acodec", o.AudioCodec}, {"vcodec", o.VideoCodec}, {"scodec", o.SubtitleCodec},
                            {"apre", o.AudioPreset},  {"vpre", o.VideoPreset},  {"spre", o.SubtitlePreset},
                            {"s", o.FrameSize},       {"vf", o.VideoFilters}};
    // def returns a reference into defaults so it can also be assigned; an unknown name throws,
    // and the catch below turns that into a false return.
    auto def = [&defaults](const std::string& name) -> std::string& {
      for (auto& d : defaults)
        if (d.first == name) return d.second;
      throw std::logic_error("no default " + name);
    };
    OptionLines queue;
    // lines is kept for the second pass after OpenOutput, which declares the extra streams.
    const OptionLines lines = ParseOptionText(o.ExtOptions);
    for (const auto& [rawName, value] : lines) {
      static const char* const kQueued[] = {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vfilters", "vf"};
      // Only per-stream keys that have a value are queued, with "vfilters" folded into "vf". The
      // first key of each kind also fills an empty default: with VideoCodec empty and lines
      // vcodec=a then vcodec=b, the default becomes a and both stay queued in order.
      if (value.empty() || std::find(std::begin(kQueued), std::end(kQueued), rawName) == std::end(kQueued)) continue;
      const std::string name = rawName == "vfilters" ? "vf" : rawName;
      if (def(name).empty()) def(name) = value;
      queue.emplace_back(name, value);
    }
    // Target 1 to 3 picks the preset kind. TargetNorm 1 or 2 picks a norm and anything else passes
    // "auto", with TargetNormDefault choosing the fallback norm.
    if (o.Target >= 1 && o.Target <= 3) {
      static const char* const kTypes[] = {"vcd", "svcd", "dvd"};
      const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
      t->SetTarget(kTypes[o.Target - 1], norm, o.TargetNormDefault == 1 ? "pal" : "ntsc");
    }
    // Codecs are set only when named, while the three presets below are set even when empty.
    if (!def("acodec").empty()) t->SetEncoder(kAudio, def("acodec"));
    if (!def("vcodec").empty()) t->SetEncoder(kVideo, def("vcodec"));
    if (!def("scodec").empty()) t->SetEncoder(kSubtitle, def("scodec"));
    t->SetOption("apre", def("apre"));
    t->SetOption("vpre", def("vpre"));
    t->SetOption("spre", def("spre"));
    // The rest of the option text goes in after the defaults.
    ApplyOptionText(*t, o.ExtOptions, true);

    auto set = [t](const char* name, const std::string& value) { t->SetOption(name, value); };
    // Numeric fields at zero or below are left unset.
    auto generic = [t](const char* name, int value) {
      if (value > 0) t->SetGenericOption(name, std::to_string(value));
    };
    if (!o.ForceFormat.empty()) set("f", o.ForceFormat);
    generic("packetsize", o.PacketSize);
    generic("muxrate", o.MuxRate);
    if (o.MuxDelay > 0) set("muxdelay", Format("%g", o.MuxDelay));
    if (o.MuxPreload > 0) set("muxpreload", Format("%g", o.MuxPreload));
    if (o.DisableAudio) set("an", "1");
    // A volume of 0 is passed on; only a negative value leaves it out.
    if (o.AudioVolume >= 0) set("vol", std::to_string(o.AudioVolume));
    if (o.AudioChannels > 0) set("ac", std::to_string(o.AudioChannels));
    if (o.AudioSampleRate > 0) set("ar", std::to_string(o.AudioSampleRate));
    generic("ab", o.AudioBitrate);
    generic("abt", o.AudioBitrateTolerance);
    set("alang", o.AudioLanguage);
    set("async", std::to_string(o.AudioSyncMethod));
    if (!o.AudioTag.empty()) set("atag", o.AudioTag);
    if (o.DisableVideo) set("vn", "1");
    if (!o.FrameRate.empty()) set("r", o.FrameRate);
    if (!o.FrameAspectRatio.empty()) set("aspect", o.FrameAspectRatio);
    if (o.CropTop > 0) set("croptop", std::to_string(o.CropTop));
    if (o.CropBottom > 0) set("cropbottom", std::to_string(o.CropBottom));
    if (o.CropLeft > 0) set("cropleft", std::to_string(o.CropLeft));
    if (o.CropRight > 0) set("cropright", std::to_string(o.CropRight));
    generic("g", o.GOPSize);
    generic("vb", o.VideoBitrate);
    generic("maxrate", o.VideoMaxRate);
    generic("minrate", o.VideoMinRate);
    generic("bt", o.VideoBitrateTolerance);
    generic("bufsize", o.VideoBufSize);
    set("vsync", std::to_string(o.VideoSyncMethod));
    if (!o.VideoTag.empty()) set("vtag", o.VideoTag);
    set("vlang", o.VideoLanguage);
    if (o.DisableSubtitle) set("sn", "1");
    set("slang", o.SubtitleLanguage);
    set("isync", o.InputSync ? "1" : "0");
    if (o.CopyTimestamps) set("copyts", "1");
    if (o.StartTime != kNoValue) set("ss", SecondsText(o.StartTime));
    if (o.RecordingTime != kNoValue) set("t", SecondsText(o.RecordingTime));
    // 0 asks for the current time, a positive value is a day count with a fraction, and a negative
    // value sets nothing.
    if (o.Info.Timestamp == 0) {
      set("timestamp", "now");
    } else if (o.Info.Timestamp > 0) {
      tzset();
      // Days become seconds, shifted by a fixed day offset and by timezone, which tzset fills in;
      // e.g. with timezone 3600, a value 0.5 days above the offset gives 43200 + 3600 = 46800.
      const auto seconds = static_cast<std::int64_t>(std::llround((o.Info.Timestamp - 25569.0) * 86400.0 + static_cast<double>(timezone)));
      const time_t tt = static_cast<time_t>(seconds);
      struct tm tm{};
      gmtime_r(&tt, &tm);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
      set("timestamp", text);
    }
    // The libraries' own keys: "date" for the year, "artist" for the author.
    if (o.Info.Year > 0) set("metadata", "date=" + std::to_string(o.Info.Year));
    if (o.Info.Track > 0) set("metadata", "track=" + std::to_string(o.Info.Track));
    const std::pair<const char*, const std::string*> texts[] = {
        {"title", &o.Info.Title},     {"artist", &o.Info.Author}, {"copyright", &o.Info.Copyright},
        {"comment", &o.Info.Comment}, {"album", &o.Info.Album},   {"genre", &o.Info.Genre}};
    // Empty text fields add no metadata entry.
    for (const auto& [key, value] : texts)
      if (!value->empty()) set("metadata", std::string(key) + "=" + *value);
    // Frame size and filters come last, from defaults that the option text may have filled.
    if (!def("s").empty()) set("s", def("s"));
    if (!def("vf").empty()) set("vf", def("vf"));
    // The hook handler is installed only when the record asks for it.
    if (o.CustomHook) t->SetCustomHook([this, t](HookCall& call) { TaskHook(t, call); });

    // On failure the slot's record is dropped again.
    if (t->OpenOutput(fileName, o.Join) < 0) {
      lastErrMsg_ = t->ErrorMessage();
      t->Outputs[slot].reset();
      return false;
    }
    // Extra streams take their own queued options, else the defaults.
    for (const auto& [name, value] : lines) {
      // Each kind of a new stream takes the oldest queued value of that kind, used once, or else
      // the default. With vcodec=a and vcodec=b queued and two newvideo lines, the streams get a
      // then b, and a third would fall back to the default a.
      std::vector<const char*> kinds;
      if (name == "newaudio") kinds = {"acodec", "apre"};
      else if (name == "newvideo") kinds = {"vcodec", "vpre", "s", "vf"};
      else if (name == "newsubtitle") kinds = {"scodec", "spre"};
      else continue;
      for (const char* k : kinds) {
        auto q = std::find_if(queue.begin(), queue.end(), [k](const auto& e) { return e.first == k; });
        if (q != queue.end()) {
          t->SetOption(q->first, q->second);
          queue.erase(q);
        } else if (!def(k).empty()) {
          t->SetOption(k, def(k));
        }
      }
      // The stream is declared only after its per-stream options are set.
      t->SetOption(name, value);
    }
    return true;
  } catch (const std::exception& e) {
    lastErrMsg_ = e.what();
    return false;
  }
}

void Converter::RemoveTask(int taskIndex) {
  Guard("RemoveTask");
  // Later tasks move down one index; an invalid index is ignored.
  if (taskIndex >= 0 && taskIndex < TaskCount()) tasks_.erase(tasks_.begin() + taskIndex);
}

void Converter::ClearTasks() {
  // Also refused on any thread that is inside a task's engine run, since t_runDepth counts those
  // runs on this thread's stack.
  if ((working_ && !AllDone()) || t_runDepth > 0) throw std::runtime_error("Cannot ClearTasks while working.");
  JoinThreads();
  tasks_.clear();
  lastErrMsg_.clear();
  // The counters are reset under the same lock that TaskTerminated takes.
  std::lock_guard<std::recursive_mutex> guard(terminateLock_);
  finishedCount_ = 0;
  nextTask_ = -1;
  remaining_ = 0;
  allDone_ = threaded_ = working_ = false;
}

void Converter::JoinThreads() {
  // Events still queued are delivered first (unless this is the delivery
  // thread itself, called from an event).
  if (std::this_thread::get_id() != delivery_.get_id()) {
    // queueBusy_ counts handlers still running, so an event that was taken but not finished still
    // counts as pending.
    std::unique_lock<std::mutex> guard(queueLock_);
    queueChanged_.wait(guard, [this] { return queue_.empty() && queueBusy_ == 0; });
  }
  // A thread never joins itself: when this runs inside one of its own events, that thread is
  // skipped.
  const auto self = std::this_thread::get_id();
  for (auto& task : tasks_)
    if (task->worker_.joinable() && task->worker_.get_id() != self) task->worker_.join();
  for (auto& th : stopThreads_)
    if (th.joinable() && th.get_id() != self) th.join();
  // Joined stop threads are dropped; one skipped above stays joinable and is kept for a later
  // call.
  stopThreads_.erase(std::remove_if(stopThreads_.begin(), stopThreads_.end(), [](std::thread& th) { return !th.joinable(); }),
                     stopThreads_.end());
}

void Converter::DeliveryLoop() {
  // queueLock_ is held only while waiting and taking an entry; the handler runs unlocked, so
  // producers can keep queueing.
  std::unique_lock<std::mutex> guard(queueLock_);
  for (;;) {
    queueChanged_.wait(guard, [this] { return queueClosing_ || !queue_.empty(); });
    // Even when closing, queued events are still delivered: the loop exits only once the queue is
    // empty.
    if (queue_.empty()) return;  // closing
    TerminateInfo info = std::move(queue_.front());
    queue_.pop_front();
    ++queueBusy_;
    guard.unlock();
    {
      std::lock_guard<std::recursive_mutex> handler(terminateHandlerLock_);
      if (onTerminate_) {
        try {
          onTerminate_(*this, info);
        } catch (const std::exception& e) {
          // A handler that throws is logged, and delivery goes on with the next event.
          EngineLog::Logger().Log(this, LogLevel::llError, std::string("Error occurs OnTerminate: ") + e.what());
        }
      }
    }
    guard.lock();
    --queueBusy_;
    queueChanged_.notify_all();
  }
}

void Converter::SetOnTerminate(TerminateEvent e) {
  // Takes the same lock as delivery, so a handler is never swapped while it is being called.
  std::lock_guard<std::recursive_mutex> handler(terminateHandlerLock_);
  onTerminate_ = std::move(e);
}

// With no handler the event is dropped, not queued. Otherwise the handler runs right here, holding
// whatever the caller holds, e.g. terminateLock_ from TaskTerminated.
void Converter::DeliverTerminate(const TerminateInfo& info) {
  std::lock_guard<std::recursive_mutex> handler(terminateHandlerLock_);
  if (!onTerminate_) return;
  if (threaded_) {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.push_back(info);
    queueChanged_.notify_all();
  } else {
    onTerminate_(*this, info);
  }
}

// A threadCount of 0 or less runs every task here before returning. A positive count starts that
// many tasks and returns at once.
void Converter::StartTask(int threadCount) {
  Guard("StartTask");
  {
    std::lock_guard<std::recursive_mutex> guard(terminateLock_);
    finishedCount_ = 0;
    nextTask_ = 0;
    remaining_ = TaskCount();
    allDone_ = false;
    threaded_ = threadCount > 0;
    paused_ = false;
    working_ = true;
    if (tasks_.empty()) {
      // Nothing to run: the run has ended at once.
      allDone_ = true;
      // -1 as the task index marks the end-of-run event, which is sent even for an empty list.
      DeliverTerminate({-1, true, false, "", false, ""});
      return;
    }
    // E.g. 2 threads and 5 tasks start tasks 0 and 1; the other three start one at a time from
    // TaskTerminated.
    if (threaded_)
      for (int i = 0; i < threadCount && remaining_ > 0; ++i) StartNextLocked();
  }
  if (!threaded_) {
    // The run goes on in this thread without the terminate lock: an event
    // of the run may stop it, and the stopped tasks' notifications need it.
    for (;;) {
      TranscodeTask* task;
      {
        std::lock_guard<std::recursive_mutex> guard(terminateLock_);
        // The lock covers only the take; a Stop from an event sets remaining_ to 0, so the next
        // take gives nullptr and the loop ends.
        task = TakeNextLocked();
      }
      if (!task) break;
      RunTaskBody(task);
    }
  }
}

// Needs terminateLock_ held. Hands out tasks strictly in list order and gives nullptr once
// remaining_ is used up.
TranscodeTask* Converter::TakeNextLocked() {
  if (remaining_ <= 0 || nextTask_ < 0 || nextTask_ >= TaskCount()) return nullptr;
  --remaining_;
  TranscodeTask* task = tasks_[static_cast<size_t>(nextTask_++)].get();
  // The interval is read as each task starts, so a change during a run reaches only tasks taken
  // after it.
  task->SetProgressInterval(static_cast<std::int64_t>(progressInterval_) * 1000);
  // A successor started while the batch is paused starts paused.
  task->SetPaused(paused_);
  // started_ marks the task as claimed; Stop cancels only unclaimed tasks itself.
  task->started_ = true;
  return task;
}

void Converter::RunTaskBody(TranscodeTask* task) {
  RunTaskEngine(task);
  // done_ is set whatever the outcome, waking WaitForTask.
  std::lock_guard<std::mutex> guard(task->doneLock_);
  task->done_ = true;
  task->doneChanged_.notify_all();
}

void Converter::StartNextLocked() {
  TranscodeTask* task = TakeNextLocked();
  if (!task) return;
  // The priority is read under the lock and passed by value, so later changes don't reach this
  // worker.
  const ThreadPriority priority = priority_;
  // Each task is taken once per run, since nextTask_ only grows.
  task->worker_ = std::thread([this, task, priority] {
    ApplyPriority(priority);
    RunTaskBody(task);
  });
}

void Converter::RunTaskEngine(TranscodeTask* task) {
  // A task that is running or terminated is not run again, and a task missing an output or input
  // is failed with a message instead of running.
  if (task->Running() || task->Terminated()) return;
  // The depth covers the whole run, so ClearTasks can spot calls that come from this task's own
  // events.
  ++t_runDepth;
  if (task->OutputCount() == 0) task->FailBeforeRun("At least one output file must be specified");
  else if (task->InputCount() == 0) task->FailBeforeRun("At least one input file must be specified");
  else task->Run();
  --t_runDepth;
}

void Converter::TaskTerminated(TranscodeTask* task) {
  // Runs on the task's thread, or the caller's in unthreaded runs; the task's own event goes out
  // before finishedCount_ counts it.
  std::lock_guard<std::recursive_mutex> guard(terminateLock_);
  DeliverTerminate({IndexOf(task), task->Finished(), task->ExceptionRaised(), task->ExceptionMessage(), task->Incomplete(),
                    task->IncompleteReason()});
  ++finishedCount_;
  // remaining_ 0 means nothing is left to start, either all taken or stopped. E.g. with 3 tasks,
  // the third finish sees finishedCount_ 3 >= 3 and sends the end event.
  if (remaining_ == 0) {
    // allDone_ keeps a second end event from going out.
    if (finishedCount_ >= TaskCount() && !allDone_) {
      // Done before the event goes out, so that its handler may clear the list.
      allDone_ = true;
      DeliverTerminate({-1, true, false, "", false, ""});
    }
  } else if (threaded_) {
    StartNextLocked();
  }
}

void Converter::Pause() {
  std::lock_guard<std::recursive_mutex> guard(terminateLock_);
  // Only tasks on worker threads pause: an unthreaded run is on the caller's
  // own stack (Pause comes from one of its events) and would never resume.
  if (!working_ || !threaded_ || allDone_) return;
  paused_ = true;
  // Only tasks with a live worker are paused; tasks not yet taken get paused_ from TakeNextLocked.
  for (auto& task : tasks_)
    if (task->worker_.joinable() && !task->Terminated()) task->SetPaused(true);
}

void Converter::Resume() {
  std::lock_guard<std::recursive_mutex> guard(terminateLock_);
  // Unlike Pause, this checks no run state and unpauses every task in the list.
  paused_ = false;
  for (auto& task : tasks_) task->SetPaused(false);
}

void Converter::WaitForTask(TranscodeTask* task) {
  // Polls every 20 ms. On the main thread, pending messages are processed between polls, so events
  // sent to the main thread can still run while it waits.
  const bool mainThread = Dispatcher()->IsMainThread();
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(task->doneLock_);
      if (task->doneChanged_.wait_for(guard, std::chrono::milliseconds(20), [task] { return task->done_; })) return;
    }
    if (mainThread) ProcessPendingMessages();
  }
}

void Converter::Stop(bool wait) {
  {
    std::lock_guard<std::recursive_mutex> guard(terminateLock_);
    // remaining_ 0 keeps new tasks from being handed out; each task is then asked to stop if
    // started, or cancelled without running if not.
    remaining_ = 0;
    paused_ = false;
  }
  for (auto& owned : tasks_) {
    TranscodeTask* task = owned.get();
    bool started;
    {
      std::lock_guard<std::recursive_mutex> guard(terminateLock_);
      started = task->started_;
      task->started_ = true;  // claimed: nothing else starts it now
    }
    // A task that was started and has already ended is left alone.
    if (task->Terminated() && started) continue;
    if (started) {
      task->RequestStop();
      task->SetPaused(false);
      // An unthreaded run is on this thread's stack: it sees the flag when
      // the event that called Stop returns.
      if (wait && threaded_) WaitForTask(task);
    } else if (!threaded_) {
      // The terminate events of an unthreaded run come in the calling thread.
      task->CancelBeforeRun();
      std::lock_guard<std::mutex> guard(task->doneLock_);
      task->done_ = true;
      task->doneChanged_.notify_all();
    } else {
      // Threaded cancellation runs on a thread of its own, kept in stopThreads_ for JoinThreads to
      // join.
      stopThreads_.emplace_back([task] {
        task->CancelBeforeRun();
        std::lock_guard<std::mutex> guard(task->doneLock_);
        task->done_ = true;
        task->doneChanged_.notify_all();
      });
      if (wait) WaitForTask(task);
    }
  }
}

void Converter::SetPreview(bool on) {
  preview_ = on;
  // Only the window bit changes; each task keeps its bitmap bit.
  for (auto& task : tasks_) task->SetPreviewSwitches((on ? kPreviewWindow : 0) | (task->PreviewSwitches() & kPreviewBitmap));
}

void Converter::SetPreviewBitmap(bool on) {
  previewBitmap_ = on;
  // Only the bitmap bit changes; each task keeps its window bit.
  for (auto& task : tasks_) task->SetPreviewSwitches((on ? kPreviewBitmap : 0) | (task->PreviewSwitches() & kPreviewWindow));
}

// progressInfo_ is one shared record, filled and handed out under progressLock_; with
// triggerInMainThread_ set, the handler runs through CallInMainThread.
void Converter::TaskProgress(const Transcoder* task, const EngineProgress& p) {
  if (!onProgress_) return;
  std::lock_guard<std::mutex> guard(progressLock_);
  ProgressInfo& info = progressInfo_;
  info.TaskIndex = IndexOf(task);
  info.FileIndex = p.fileIndex;
  // -1 fills the video fields when the progress has no video.
  info.FrameNumber = p.hasVideo ? p.frameNumber : -1;
  info.FPS = p.hasVideo ? p.fps : -1;
  info.Quality = p.hasVideo ? p.quality : -1.0f;
  info.BitRate = p.bitRate;
  info.CurrentSize = p.totalSize;
  info.CurrentDuration = p.currentDuration;
  info.TotalDuration = p.totalDuration;
  auto call = [this] { onProgress_(*this, &progressInfo_); };
  if (triggerInMainThread_) CallInMainThread(call);
  else call();
}

void Converter::TaskHook(const Transcoder* task, HookCall& call) {
  if (!onCustomHook_) return;
  std::lock_guard<std::mutex> guard(hookLock_);
  // The handler gets hookInfo_ and may change Update and StopHook.
  hookInfo_ = {IndexOf(task), call.Bitmap, call.FrameNumber, call.PTS, call.Update, call.StopHook};
  struct CopyBack {
    HookCall& call;
    HookInfo& info;
    // Runs as the function leaves, even if the handler throws, so the engine's call always gets
    // the handler's values.
    ~CopyBack() {
      call.Update = info.Update;
      call.StopHook = info.StopHook;
    }
  } copyBack{call, hookInfo_};
  // Declared after copyBack, so the canvas is unlocked before the values are copied back.
  std::lock_guard<std::mutex> canvas(call.Bitmap->CanvasLock());
  onCustomHook_(*this, &hookInfo_);
}

void Converter::TaskPreview(const Transcoder* task, const Bitmap& bitmap, std::int64_t pts, int frame) {
  // Same pattern as TaskProgress: one shared record under previewLock_, handed out either here or
  // on the main thread.
  if (!onPreviewBitmap_) return;
  std::lock_guard<std::mutex> guard(previewLock_);
  previewInfo_ = {IndexOf(task), &bitmap, frame, pts};
  auto call = [this] { onPreviewBitmap_(*this, previewInfo_); };
  if (triggerInMainThread_) CallInMainThread(call);
  else call();
}

}  // namespace zelvo
