// The player's state shared by the component and the engine threads: the
// properties, the event slots, the synchronisation objects and the
// notification queue. Internal to the player.
//
// Threads: properties are atomics written by the main thread; event slots are
// guarded by EventsLock (copied out before a call); LastErrMsg by ErrLock;
// the notification ring by NotifyLock; Current by CtxLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "media/engine_log.h"
#include "player/notification_ring.h"
#include "player/playback.h"
#include "player/preview_player.h"
#include "player/sync.h"

namespace zelvo::player {

struct PlayerCore : SurfaceListener {
  explicit PlayerCore(PreviewPlayer& self) : Self(self) {}

  PreviewPlayer& Self;

  // Properties.
  std::atomic<float> AspectRatio{0.0f};
  std::atomic<int> AudioDriverValue{0}, VideoDriverValue{0};
  std::atomic<int> AudioVolume{128};
  std::atomic<bool> Mute{false}, DisableAudio{false}, DisableVideo{false}, DisableDisplay{false};
  std::atomic<bool> Hook{false}, TriggerEventInMainThread{true};
  std::atomic<int> FrameWidth{0}, FrameHeight{0}, ScreenWidth{0}, ScreenHeight{0};
  std::string About;  // main thread

  // Event slots.
  std::mutex EventsLock;
  FileOpenEvent OnFileOpen;    // guarded by EventsLock
  HookEvent OnHook;            // guarded by EventsLock
  PositionEvent OnPosition;    // guarded by EventsLock
  PlayStateEvent OnState;      // guarded by EventsLock

  mutable std::mutex ErrLock;
  std::string LastErrMsg;  // guarded by ErrLock

  // Synchronisation objects.
  std::timed_mutex PlayerLock;  // held by the event loop while it handles one event
  ManualResetEvent SeekDone{true};
  ManualResetEvent PictureReady{true};
  ManualResetEvent PlayThreadIdle{true};
  std::mutex NotifyLock;
  NotificationRing Ring;  // guarded by NotifyLock
  ManualResetEvent NotifyPending{false};
  PlayerEventQueue Events;

  mutable std::mutex CtxLock;
  ContextPtr Current;  // guarded by CtxLock

  std::atomic<bool> Seeking{false};
  std::atomic<bool> StepFlag{false};  // always off in this program
  std::atomic<int> LastState{static_cast<int>(PlayState::psStop)};

  ContextPtr CurrentContext() const {
    std::lock_guard<std::mutex> guard(CtxLock);
    return Current;
  }

  // Log at level and set LastErrMsg.
  void Report(const std::string& message) {
    EngineLog::Logger().Log(&Self, LogLevel::llError, message);
    SetLastErr(message);
  }
  void SetLastErr(const std::string& message) {
    std::lock_guard<std::mutex> guard(ErrLock);
    LastErrMsg = message;
  }
  void Log(LogLevel level, const std::string& message) { EngineLog::Logger().Log(&Self, level, message); }

  void QueueNotification(const Notification& n) {
    std::lock_guard<std::mutex> guard(NotifyLock);
    Ring.Push(n);
    NotifyPending.Set();
  }
  // Remembers the state and queues it for delivery.
  void SendState(PlayState state) {
    LastState = static_cast<int>(state);
    bool assigned;
    {
      std::lock_guard<std::mutex> guard(EventsLock);
      assigned = static_cast<bool>(OnState);
    }
    if (assigned) QueueNotification({kNotifyState, static_cast<int>(state), 0});
    else if (state == PlayState::psStop) QueueNotification({kNotifyQuit, 0, 0});
  }
  bool PositionAssigned() {
    std::lock_guard<std::mutex> guard(EventsLock);
    return static_cast<bool>(OnPosition);
  }
  HookEvent HookHandler() {
    std::lock_guard<std::mutex> guard(EventsLock);
    return OnHook;
  }

  // From the surface (its host's thread): forwarded to the event loop.
  void SurfaceResized(int width, int height) override { Events.Push({kEventResize, width, height}); }
  void SurfaceExposed() override { Events.Push({kEventExpose, 0, 0}); }
};

}  // namespace zelvo::player
