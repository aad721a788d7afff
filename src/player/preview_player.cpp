// The player component: opening and closing, the event loop ("play
// thread"), the notification thread, pause, seek, capture and the position
// and end check.
#include "player/preview_player.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/bitmap.h"
#include "media/dispatcher.h"
#include "media/library_loader.h"
#include "media/media_probe.h"
#include "media/sdl_entries.h"
#include "media/utils.h"
#include "player/player_core.h"

namespace zelvo {

using namespace player;
using namespace std::chrono_literals;

namespace {

// The sound library counts its subsystem starts, but the count itself is not
// safe between threads; every start and stop goes through this lock.
std::mutex g_sdlLock;

}  // namespace

// The component's private state: the shared PlayerCore plus what only the component uses, namely
// the probe, the capture converter and the two threads started for each opened file. The play
// thread runs the event loop. The event thread delivers queued notifications to the user's
// handlers.
struct PreviewPlayer::Impl : PlayerCore {
  explicit Impl(PreviewPlayer& self) : PlayerCore(self) {}

  MediaProbe Probe;                 // main thread
  PictureConverter CaptureConverter;  // main thread
  std::string FileName;             // guarded by CtxLock
  std::thread PlayThread, EventThread;  // started and joined by the main thread
  // Set when EventThreadMain returns. OpenMedia resets it before starting the thread, and
  // JoinPumping waits on it before joining.
  ManualResetEvent EventThreadDone{true};
  // Set by the destructor so the notification thread leaves its loop even when no stop state is
  // ever queued. NotifyPending must be set with it to wake a waiting thread.
  std::atomic<bool> EventThreadTerminated{false};
  // Whether this player holds one start of the audio subsystem. It is changed only under
  // g_sdlLock, so each successful start is matched by one quit.
  std::atomic<bool> SdlStarted{false};
  std::atomic<bool> ProbeAttached{false};  // written by the main thread

  // Starting twice is harmless: while started it returns true without a second SDL_InitSubSystem,
  // so this player adds at most one to the library's count.
  bool SdlStart() {
    std::lock_guard<std::mutex> guard(g_sdlLock);
    if (SdlStarted) return true;
    // SDL_InitSubSystem returns 0 on success. A failure leaves SdlStarted false, so a later
    // SdlStop quits nothing.
    if (lib::sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SdlStarted = true;
    return true;
  }
  // Only this player's own start is undone, so another player's sound goes on.
  void SdlStop() {
    std::lock_guard<std::mutex> guard(g_sdlLock);
    // ExitProcedure, PlayThreadMain, CloseMedia and the destructor may all call this. The exchange
    // lets only the first of them quit the subsystem.
    if (SdlStarted.exchange(false)) lib::sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // The probe is told to drop its container. ProbeAttached makes a second call return at once.
  void DetachProbe() {
    if (!ProbeAttached) return;
    Probe.AttachContext(nullptr);
    ProbeAttached = false;
  }

  // Runs fn where the events go: the main thread, or the calling thread.
  void Deliver(const std::function<void()>& fn) {
    // An exception from a handler is logged and dropped, so the notification loop or the caller
    // goes on running.
    try {
      if (TriggerEventInMainThread) CallInMainThread(fn);
      else fn();
    } catch (const std::exception& e) {
      Log(LogLevel::llError, std::string("event handler failed: ") + e.what());
    }
  }

  // Event loop or main thread, under PlayerLock.
  void ExitProcedure() {
    // The context is moved out of Current under CtxLock before any teardown, so CurrentContext()
    // returns null to every other thread from here on. The local pointer keeps the context alive
    // while PlaybackClose runs.
    ContextPtr ctx;
    {
      std::lock_guard<std::mutex> guard(CtxLock);
      ctx = std::move(Current);
    }
    if (ctx) {
      // The probe is only touched from the main thread, so its detach is sent there.
      if (ProbeAttached) CallInMainThread([this] { DetachProbe(); });
      // Removing the listener first stops resize and expose events being pushed for a context that
      // is being closed.
      if (ctx->Surface) ctx->Surface->SetListener(nullptr);
      PlaybackClose(ctx);
      // SeekDone is set so that a caller waiting for a seek to finish is released once the file is
      // closed.
      Seeking = false;
      StepFlag = false;
      SeekDone.Set();
    }
    SdlStop();
  }

  // True when the loop must end.
  bool HandleEvent(const ContextPtr& ctx, const PlayerEvent& ev) {
    // Returns true only for the two quit events, after the context has been closed. Every other
    // event updates the display and keeps the loop running.
    switch (ev.Type) {
      case kEventQuit:
      case kEventQuitContext:
        ExitProcedure();
        return true;
      case kEventResize:
        // The new surface size becomes both the player's screen properties and the context's
        // drawing area. A paused picture is redrawn at once so it takes the new layout.
        ScreenWidth = ev.Width;
        ScreenHeight = ev.Height;
        ctx->ScreenOpen = true;
        ctx->AreaWidth = ev.Width;
        ctx->AreaHeight = ev.Height;
        if (ctx->Paused) RedrawCurrent(*ctx);
        return false;
      case kEventExpose:
        // When paused, the surface repaints what it already holds. Otherwise the last picture or
        // drawing is shown again.
        if (ctx->Paused && ctx->Surface) ctx->Surface->RepaintStill();
        else RedrawCurrent(*ctx);
        return false;
      case kEventRefresh:
        // With advance true the due picture may replace the current one. RefreshPending is cleared
        // only after that has run.
        VideoRefresh(*ctx, true);
        ctx->RefreshPending = false;
        return false;
      case kEventRelayout:
        // Queued by SetAspectRatio. VideoOpen with force recomputes the layout, and the last
        // picture is then shown in it.
        VideoOpen(*ctx, true);
        RedrawCurrent(*ctx);
        return false;
      default:
        return false;
    }
  }

  // The event loop. Each event is handled while PlayerLock is held, so CloseMedia's try_lock
  // succeeds only between events. psStop is sent on every exit, and PlayThreadIdle is set last so
  // that joiners see the loop has finished.
  void PlayThreadMain() {
    SendState(PlayState::psPlay);
    bool withoutContext = false;
    for (;;) {
      // The wait happens before PlayerLock is taken, so an idle loop does not hold the lock.
      const PlayerEvent ev = Events.Wait();
      std::unique_lock<std::timed_mutex> lock(PlayerLock);
      ContextPtr ctx = CurrentContext();
      // With no context left, another thread has already run ExitProcedure. Only the audio
      // subsystem stop remains, and it is a no-op if it was already done.
      if (!ctx) {
        withoutContext = true;
        break;
      }
      try {
        if (HandleEvent(ctx, ev)) break;
      } catch (const std::exception& e) {
        Log(LogLevel::llFatal, std::string("PlayThread Exception: ") + e.what());
        ExitProcedure();
        break;
      }
    }
    if (withoutContext) SdlStop();
    SendState(PlayState::psStop);
    PlayThreadIdle.Set();
  }

  void EventThreadMain() {
    // QueueNotification sets NotifyPending under NotifyLock after pushing. This loop resets it
    // under the same lock only when the ring is empty, so a push cannot be lost between the Pop
    // and the Wait.
    while (!EventThreadTerminated) {
      Notification n;
      bool got;
      {
        std::lock_guard<std::mutex> guard(NotifyLock);
        got = Ring.Pop(n);
        if (Ring.Empty()) NotifyPending.Reset();
      }
      if (!got) {
        // The loop wakes on the next push or on the destructor's wake, then checks
        // EventThreadTerminated again.
        NotifyPending.Wait();
        continue;
      }
      // The slot is read where the handler runs, so that a slot cleared in
      // the main thread is never called afterwards. A position still queued
      // when the file was closed is stale by the time it arrives: the
      // window has already shown the stopped state.
      if (n.Kind == kNotifyPosition) {
        Deliver([&] {
          // A close that happened after the position was queued makes this check fail, so the
          // stale position is not delivered.
          if (!CurrentContext()) return;
          PositionEvent handler;
          {
            std::lock_guard<std::mutex> guard(EventsLock);
            handler = OnPosition;
          }
          if (handler) handler(Self, n.Position);
        });
      } else if (n.Kind == kNotifyState) {
        const auto state = static_cast<PlayState>(n.State);
        Deliver([&] {
          PlayStateEvent handler;
          {
            std::lock_guard<std::mutex> guard(EventsLock);
            handler = OnState;
          }
          if (handler) handler(Self, state);
        });
        // psStop is the last notification of a session, so the thread ends once it has been
        // delivered.
        if (state == PlayState::psStop) break;
      } else {
        // Any other kind ends the thread without delivery. This includes the quit notice that
        // SendState queues when no state handler is set.
        break;
      }
    }
    EventThreadDone.Set();
  }

  // Main thread: waits for a finished thread's end, running the main
  // thread's pending calls meanwhile (the thread may be delivering one).
  void JoinPumping(std::thread& thread, ManualResetEvent& done) {
    // While waiting, the main thread's queued calls run every 10 ms. A thread blocked in
    // CallInMainThread would otherwise wait forever on this blocked main thread. A thread that was
    // never started returns at once.
    if (!thread.joinable()) return;
    while (!done.WaitFor(10ms)) ProcessPendingMessages();
    thread.join();
  }

  void JoinThreads() {
    // The play thread goes first because its final psStop is what ends the notification thread.
    JoinPumping(PlayThread, PlayThreadIdle);
    JoinPumping(EventThread, EventThreadDone);
  }

  void FileOpenNotification(PlaybackContext& ctx, VideoSurface* surface) {
    // The capture converter's state from the previous file is dropped.
    ConverterReset(CaptureConverter);
    FileOpenEvent handler;
    {
      std::lock_guard<std::mutex> guard(EventsLock);
      handler = OnFileOpen;
    }
    if (handler) {
      // The frame size is passed as -1 by -1 when there is no video stream or the decoder reported
      // no width. A still image reports a duration of 0.
      const bool video = ctx.VideoIndex >= 0 && ctx.CodecWidth > 0;
      const int fw = video ? ctx.CodecWidth : -1, fh = video ? ctx.CodecHeight : -1;
      const std::int64_t duration = ctx.StillImage ? 0 : ctx.Duration;
      int sw = ScreenWidth, sh = ScreenHeight;
      Deliver([&] { handler(Self, duration, fw, fh, sw, sh); });
      // sw and sh are read back after the call, so a handler that takes them by reference can set
      // the screen size. If either is still zero, the surface's area size is used.
      ScreenWidth = sw;
      ScreenHeight = sh;
    }
    if (surface && (ScreenWidth == 0 || ScreenHeight == 0)) {
      const SurfaceSize size = surface->AreaSize();
      ScreenWidth = size.Width;
      ScreenHeight = size.Height;
    }
  }
};

// ---- the position and end check (engine threads) ----

namespace player {

// Positions are in microseconds from the file start, and the video clock is preferred when there
// is video. For example, a clock of 12.5 s with StartTime 1000000 gives pos 11500000.
void CheckPositionAndEnd(PlaybackContext& ctx) {
  if (ctx.StillImage) return;
  PlayerCore& player = *ctx.Player;
  std::int64_t pos;
  if (ctx.VideoIndex >= 0) {
    pos = std::llround(GetVideoClock(ctx) * 1000000.0) - ctx.StartTime;
  } else if (ctx.AudioIndex >= 0) {
    pos = std::llround(GetAudioClock(ctx) * 1000000.0) - ctx.StartTime;
    // For audio only, once the clock passes AudioEndPos the position jumps to the full length. For
    // example, Duration 60000000, AudioEndPos 59950000 and pos 59960000 give 60000000.
    if (ctx.AudioEndPos > 0 && pos >= ctx.AudioEndPos && pos < ctx.Duration) pos = ctx.Duration;
  } else {
    return;
  }
  // The sound clock reads a little before the first sample while the device
  // still plays out its latency: the position is never before the file start.
  pos = std::max<std::int64_t>(pos, 0);
  bool report = false;
  {
    std::lock_guard<std::mutex> guard(ctx.PositionLock);
    if (ctx.Duration > 0 && pos >= ctx.Duration) {
      pos = ctx.Duration;
      // LastReportedPos is set to 0 so the exact end is still reported when it lies within
      // kPositionStep of the last report. For example, a last report of 59995000 would otherwise
      // suppress 60000000.
      if (ctx.LastReportedPos != ctx.Duration) ctx.LastReportedPos = 0;
    }
    // A position is reported the first time and whenever it moves more than kPositionStep µs in
    // either direction, so a backward seek is reported as well.
    if (!ctx.PositionReported || std::llabs(pos - ctx.LastReportedPos) > kPositionStep) {
      ctx.LastReportedPos = pos;
      ctx.PositionReported = true;
      report = true;
    }
  }
  // LastReportedPos advances even when no handler is set, so assigning a handler later does not
  // produce a burst of reports.
  if (report && player.PositionAssigned()) player.QueueNotification({kNotifyPosition, 0, pos});
  // Once per end of input: a seek or a newly decoded picture re-arms it.
  bool expected = false;
  // The compare-exchange lets only one engine thread send psEnd for each end of input. A live
  // capture never reports an end.
  if (!ctx.LiveCapture && ctx.EndReached && ctx.EndReported.compare_exchange_strong(expected, true))
    player.SendState(PlayState::psEnd);
}

}  // namespace player

// ---- the component ----

PreviewPlayer::PreviewPlayer() : impl_(std::make_unique<Impl>(*this)) {}

// The handlers are cleared first so nothing queued during the close reaches the user's code. Then
// the notification thread is stopped, woken and joined before SDL is released.
PreviewPlayer::~PreviewPlayer() {
  {
    std::lock_guard<std::mutex> guard(impl_->EventsLock);
    impl_->OnPosition = nullptr;
    impl_->OnState = nullptr;
    impl_->OnHook = nullptr;
  }
  CloseMedia(true);
  impl_->EventThreadTerminated = true;
  impl_->NotifyPending.Set();
  impl_->JoinThreads();
  impl_->SdlStop();
  ConverterReset(impl_->CaptureConverter);
}

bool PreviewPlayer::LoadMediaLibraries(const std::string& folder, std::string& lastErrMsg) {
  return zelvo::LoadMediaLibraries(folder, kPlayerLibraries, lastErrMsg);
}

bool PreviewPlayer::IsMediaLibraryLoaded() { return zelvo::IsMediaLibraryLoaded(kPlayerLibraries); }

bool PreviewPlayer::OpenMedia(const std::string& fileName, VideoSurface* surface, bool startPaused) {
  Impl& p = *impl_;
  if (!IsMediaLibraryLoaded()) {
    p.Report("libav or libsdl not loaded.");
    return false;
  }
  // The previous session's threads are joined before Events is cleared, so its leftover quit
  // events cannot end the new loop. Every failure after SdlStart undoes it.
  CloseMedia(true);
  p.JoinThreads();
  p.Events.Clear();
  if (!p.SdlStart()) {
    // The surface pointer is cut to an unsigned value only to appear in the message.
    const auto handle = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(surface));
    p.Report(Format("Could not initialize SDL with ScreenHandle(%u): %s", handle, lib::sdl.SDL_GetError()));
    return false;
  }
  // With the display disabled, video is turned off as well and no surface is needed. Otherwise a
  // surface is required.
  if (p.DisableDisplay) {
    p.DisableVideo = true;
  } else if (!surface) {
    p.Report("SDL_GetVideoInfo() failed");
    p.SdlStop();
    return false;
  }
  std::string error;
  ContextPtr ctx = PlaybackOpen(p, fileName, surface, startPaused, error);
  if (!ctx) {
    p.Report(error);
    p.SdlStop();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(p.CtxLock);
    // Current is published before the threads start, because the play loop ends at once when it
    // finds no context.
    p.Current = ctx;
    p.FileName = fileName;
  }
  if (surface) surface->SetListener(&p);
  // The probe reads the reader's container. CloseMedia detaches it before the reader may free it.
  p.Probe.AttachContext(ctx->Ic);
  p.ProbeAttached = true;
  p.FileOpenNotification(*ctx, surface);
  // The done events are reset before the threads start, so JoinPumping waits for these threads'
  // ends. Both threads capture p, and the destructor joins them before Impl is destroyed.
  p.PlayThreadIdle.Reset();
  p.EventThreadDone.Reset();
  p.EventThreadTerminated = false;
  p.EventThread = std::thread([&p] { p.EventThreadMain(); });
  p.PlayThread = std::thread([&p] { p.PlayThreadMain(); });
  return true;
}

void PreviewPlayer::CloseMedia(bool wait) {
  Impl& p = *impl_;
  ContextPtr ctx = p.CurrentContext();
  if (ctx) {
    // The probe forgets the container before the reader may free it.
    p.DetachProbe();
    if (ctx->Paused) {
      PlaybackPauseToggle(p, *ctx);
      p.StepFlag = false;
    }
    p.Events.Push({kEventQuitContext, 0, 0});
    if (wait) {
      const bool main = Dispatcher()->IsMainThread();
      int attempts = 1;
      // Each round waits 100 ms. When the loop has not gone idle but PlayerLock can be taken, the
      // loop is sitting between events, so attempts rises from 2. Attempts 2 to 10 push the quit
      // again. Attempts 11 to 20 push it again only while a read is in progress. Any later attempt
      // closes from here.
      while (!p.PlayThreadIdle.WaitFor(100ms)) {
        if (main) ProcessPendingMessages();
        if (!p.CurrentContext()) break;  // the loop is closing it
        std::unique_lock<std::timed_mutex> lock(p.PlayerLock, std::defer_lock);
        if (!lock.try_lock_for(100ms)) continue;
        // The loop is idle although asked to quit: ask again for about a
        // second, then close from here.
        ++attempts;
        if (attempts <= 20 && (attempts <= 10 || !ctx->ReadInProgress)) {
          p.Events.Push({kEventQuitContext, 0, 0});
        } else {
          // PlayerLock is still held here, which is the precondition ExitProcedure expects.
          p.ExitProcedure();
          break;
        }
      }
    }
  }
  if (wait) {
    // Sound stops only once the loop has closed the device.
    if (p.PlayThread.joinable()) p.JoinPumping(p.PlayThread, p.PlayThreadIdle);
    p.SdlStop();
    // The decoding threads' pictures were freed into their own allocator
    // arenas; hand that memory back so that a closed preview costs nothing.
    if (ctx) ::malloc_trim(0);
  }
}

void PreviewPlayer::Pause() {
  Impl& p = *impl_;
  ContextPtr ctx = p.CurrentContext();
  if (!ctx || ctx->Paused) return;
  PlaybackPauseToggle(p, *ctx);
  p.StepFlag = false;
  p.SendState(PlayState::psPause);
}

void PreviewPlayer::Resume() {
  Impl& p = *impl_;
  ContextPtr ctx = p.CurrentContext();
  if (!ctx || !ctx->Paused) return;
  PlaybackPauseToggle(p, *ctx);
  p.StepFlag = false;
  p.SendState(PlayState::psResume);
}

void PreviewPlayer::Seek(std::uint8_t flags, bool wait, std::int64_t pts) {
  Impl& p = *impl_;
  ContextPtr ctx = p.CurrentContext();
  // pts is relative to the file start. It is clamped to Duration and shifted by StartTime, while
  // byte seeks pass it unchanged. For example, StartTime 1400000, Duration 10000000 and pts
  // 12000000 give a target of 11400000.
  if (!ctx) return;
  std::int64_t target = pts;
  if (!(flags & AVSEEK_FLAG_BYTE)) {
    if (ctx->Duration > 0 && target > ctx->Duration) target = ctx->Duration;
    target += ctx->StartTime;
  }
  PlaybackSeek(p, *ctx, flags, wait, target, pts <= 0 ? 1 : 0);
}

void PreviewPlayer::SeekRelative(std::uint8_t flags, bool wait, double seconds) {
  Impl& p = *impl_;
  ContextPtr ctx = p.CurrentContext();
  if (!ctx) return;
  std::int64_t target, rel;
  if (flags & AVSEEK_FLAG_BYTE) {
    // Seconds become bytes at BitRate/8 per second, or 180000 bytes per second when the bit rate
    // is unknown. For example, 5 s at 800000 bit/s is 500000 bytes, counted from the last read
    // position (at least 0).
    rel = ctx->BitRate > 0 ? std::llround(seconds * ctx->BitRate / 8.0) : std::llround(seconds * 180000.0);
    target = std::max<std::int64_t>(ctx->LastReadPos, 0) + rel;
  } else {
    rel = std::llround(seconds * 1000000.0);
    // The master clock is already in stream time, so no StartTime is added here.
    target = std::llround((GetMasterClock(*ctx) + seconds) * 1000000.0);
  }
  PlaybackSeek(p, *ctx, flags, wait, target, rel);
}

const Bitmap& PreviewPlayer::CaptureFrame() {
  std::int64_t pts;
  return CaptureFrameEx(pts);
}

const Bitmap& PreviewPlayer::CaptureFrameEx(std::int64_t& pts) {
  Impl& p = *impl_;
  PictureConverter& conv = p.CaptureConverter;
  // The returned bitmap belongs to the converter and is overwritten by the next capture.
  if (!conv.Bitmap) conv.Bitmap = std::make_unique<Bitmap>();
  Bitmap& bitmap = *conv.Bitmap;
  pts = -1;
  ContextPtr ctx = p.CurrentContext();
  if (ctx && ctx->VideoIndex >= 0) {
    // The bitmap is sized to the codec size and zero-filled, so without a shown picture the caller
    // still gets a blank image of that size. Without video it is 0 by 0.
    bitmap.SetSize(ctx->CodecWidth, ctx->CodecHeight);
    // A video stream whose size is still unknown has no pixels to clear.
    if (bitmap.Bits()) std::memset(bitmap.Bits(), 0, static_cast<size_t>(bitmap.Stride()) * bitmap.Height());
  } else {
    bitmap.SetSize(0, 0);
  }
  if (!ctx) return bitmap;
  FramePtr shown;
  double shownPts = 0;
  {
    std::lock_guard<std::mutex> guard(ctx->ShownLock);
    // The clone is taken under ShownLock so the lock is held only briefly. pts stays -1 when
    // nothing has been shown.
    if (ctx->Shown) shown.reset(lib::avutil.av_frame_clone(ctx->Shown.get()));
    shownPts = ctx->ShownPts;
  }
  if (!shown) return bitmap;
  pts = std::llround(shownPts * 1000000.0) - ctx->StartTime;
  // Odd sizes are rounded down to even, so a width of 721 becomes 720. A failed conversion leaves
  // a 0 by 0 bitmap.
  if (!PictureToBitmap(conv, shown->data, shown->linesize, static_cast<AVPixelFormat>(shown->format),
                       shown->height & ~1, shown->width & ~1))
    bitmap.SetSize(0, 0);
  return bitmap;
}

std::string PreviewPlayer::LastErrMsg() const {
  std::lock_guard<std::mutex> guard(impl_->ErrLock);
  return impl_->LastErrMsg;
}

MediaProbe& PreviewPlayer::Probe() { return impl_->Probe; }

bool PreviewPlayer::IsOpen() const { return impl_->CurrentContext() != nullptr; }

bool PreviewPlayer::IsPaused() const {
  ContextPtr ctx = impl_->CurrentContext();
  return ctx && ctx->Paused;
}

bool PreviewPlayer::IsSeeking() const { return impl_->Seeking; }

PlayState PreviewPlayer::LastState() const { return static_cast<PlayState>(impl_->LastState.load()); }

std::string PreviewPlayer::FileName() const {
  std::lock_guard<std::mutex> guard(impl_->CtxLock);
  return impl_->FileName;
}

double PreviewPlayer::MasterClock() const {
  ContextPtr ctx = impl_->CurrentContext();
  return ctx ? GetMasterClock(*ctx) : 0;
}

double PreviewPlayer::AudioClock() const {
  ContextPtr ctx = impl_->CurrentContext();
  return ctx ? GetAudioClock(*ctx) : 0;
}

double PreviewPlayer::VideoClock() const {
  ContextPtr ctx = impl_->CurrentContext();
  return ctx ? GetVideoClock(*ctx) : 0;
}

const std::string& PreviewPlayer::About() const { return impl_->About; }

float PreviewPlayer::AspectRatio() const { return impl_->AspectRatio; }
void PreviewPlayer::SetAspectRatio(float value) {
  // Only a real change queues a relayout, and only while a file is open.
  if (impl_->AspectRatio == value) return;
  impl_->AspectRatio = value;
  if (impl_->CurrentContext()) impl_->Events.Push({kEventRelayout, 0, 0});
}
AudioDriver PreviewPlayer::GetAudioDriver() const { return static_cast<AudioDriver>(impl_->AudioDriverValue.load()); }
void PreviewPlayer::SetAudioDriver(AudioDriver value) { impl_->AudioDriverValue = static_cast<int>(value); }
VideoDriver PreviewPlayer::GetVideoDriver() const { return static_cast<VideoDriver>(impl_->VideoDriverValue.load()); }
void PreviewPlayer::SetVideoDriver(VideoDriver value) { impl_->VideoDriverValue = static_cast<int>(value); }
int PreviewPlayer::AudioVolume() const { return impl_->AudioVolume; }
// The volume is clamped to the range 0 to 128.
void PreviewPlayer::SetAudioVolume(int value) { impl_->AudioVolume = Clip(value, 0, 128); }
bool PreviewPlayer::Mute() const { return impl_->Mute; }
void PreviewPlayer::SetMute(bool value) { impl_->Mute = value; }
bool PreviewPlayer::DisableAudio() const { return impl_->DisableAudio; }
void PreviewPlayer::SetDisableAudio(bool value) { impl_->DisableAudio = value; }
bool PreviewPlayer::DisableVideo() const { return impl_->DisableVideo; }
void PreviewPlayer::SetDisableVideo(bool value) { impl_->DisableVideo = value; }
bool PreviewPlayer::DisableDisplay() const { return impl_->DisableDisplay; }
void PreviewPlayer::SetDisableDisplay(bool value) { impl_->DisableDisplay = value; }
int PreviewPlayer::FrameWidth() const { return impl_->FrameWidth; }
void PreviewPlayer::SetFrameWidth(int value) { impl_->FrameWidth = value; }
int PreviewPlayer::FrameHeight() const { return impl_->FrameHeight; }
void PreviewPlayer::SetFrameHeight(int value) { impl_->FrameHeight = value; }
bool PreviewPlayer::Hook() const { return impl_->Hook; }
void PreviewPlayer::SetHook(bool value) { impl_->Hook = value; }
int PreviewPlayer::ScreenWidth() const { return impl_->ScreenWidth; }
void PreviewPlayer::SetScreenWidth(int value) { impl_->ScreenWidth = value; }
int PreviewPlayer::ScreenHeight() const { return impl_->ScreenHeight; }
void PreviewPlayer::SetScreenHeight(int value) { impl_->ScreenHeight = value; }
bool PreviewPlayer::TriggerEventInMainThread() const { return impl_->TriggerEventInMainThread; }
void PreviewPlayer::SetTriggerEventInMainThread(bool value) { impl_->TriggerEventInMainThread = value; }

// Readers copy a handler out under EventsLock before calling it, so a setter never waits for a
// running handler.
void PreviewPlayer::SetOnFileOpen(FileOpenEvent handler) {
  std::lock_guard<std::mutex> guard(impl_->EventsLock);
  impl_->OnFileOpen = std::move(handler);
}
void PreviewPlayer::SetOnHook(HookEvent handler) {
  std::lock_guard<std::mutex> guard(impl_->EventsLock);
  impl_->OnHook = std::move(handler);
}
void PreviewPlayer::SetOnPosition(PositionEvent handler) {
  std::lock_guard<std::mutex> guard(impl_->EventsLock);
  impl_->OnPosition = std::move(handler);
}
void PreviewPlayer::SetOnState(PlayStateEvent handler) {
  std::lock_guard<std::mutex> guard(impl_->EventsLock);
  impl_->OnState = std::move(handler);
}

}  // namespace zelvo
