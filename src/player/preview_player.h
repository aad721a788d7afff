// The preview player: plays one file at a time into an output surface
// (video_surface.h) and through a sound device of its own, and reports its
// state and position through events. Each window that previews owns one
// player; several players live at once.
//
// Threads:
// - Every operation and property setter is called from the main thread (the
//   dispatcher's, media/dispatcher.h). Getters may be called from any thread.
// - The player runs its own threads per open file: a reader, a refresh timer,
//   a video decoder, a subtitle decoder, an event loop (the "play thread",
//   which also presents pictures into the surface) and a notification thread,
//   plus the sound device's callback thread.
// - OnFileOpen, OnPosition and OnState run in the main thread when
//   TriggerEventInMainThread is set (the default; the notifying thread waits
//   for them, so a handler must not wait for the player's threads), otherwise
//   in the thread named beside each.
// - OnHook always runs in the video decoder thread.
// - Event slots are guarded by a lock and may be set at any time. Events
//   delivered in the main thread read their slot there, so a slot cleared in
//   the main thread is not called afterwards; elsewhere a call that started
//   before the slot was cleared may still be running.
// - A position reported before CloseMedia but not yet delivered when the file
//   is closed is dropped; states (psStop last) are still delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player/video_surface.h"

namespace zelvo {

class Bitmap;
class MediaProbe;

enum class PlayState : int { psPlay = 0, psPause = 1, psResume = 2, psStep = 3, psStop = 4, psEnd = 5 };

// Sound and video drivers for the next open. On Linux adDefault leaves the
// choice to the sound library (PipeWire, PulseAudio, ALSA, or what
// SDL_AUDIODRIVER names); the other values name Windows drivers and have no
// effect. The video driver has no effect: pictures go to the surface.
enum class AudioDriver : int { adDefault = 0, adDirectSound = 1, adWaveOut = 2 };
enum class VideoDriver : int { vdDefault = 0, vdDirectDraw = 1, vdGDI = 2 };

class PreviewPlayer;

// Main thread (it is raised inside OpenMedia). duration: microseconds, 0 for a still
// image, -1 unknown; frame size -1 x -1 without video. The handler may set
// the picture area size (0 keeps the surface's own size).
using FileOpenEvent = std::function<void(PreviewPlayer& sender, std::int64_t duration, int frameWidth,
                                         int frameHeight, int& screenWidth, int& screenHeight)>;
// Video decoder thread. The bitmap is the decoded picture at the video's own
// size (24-bit); the handler may draw on it and must not keep it. pts is
// microseconds from the file start.
using HookEvent = std::function<void(PreviewPlayer& sender, Bitmap& bitmap, std::int64_t pts)>;
// Main thread (or the notification thread). pts: microseconds from the file start.
using PositionEvent = std::function<void(PreviewPlayer& sender, std::int64_t pts)>;
// Main thread (or the notification thread).
using PlayStateEvent = std::function<void(PreviewPlayer& sender, PlayState state)>;

class PreviewPlayer {
 public:
  PreviewPlayer();
  // Clears the events, closes with wait.
  ~PreviewPlayer();
  PreviewPlayer(const PreviewPlayer&) = delete;
  PreviewPlayer& operator=(const PreviewPlayer&) = delete;

  // The player set of media libraries (with the sound library).
  static bool LoadMediaLibraries(const std::string& folder, std::string& lastErrMsg);
  static bool IsMediaLibraryLoaded();

  // ---- operations (main thread) ----

  // Opens a file and starts playing (or shows its first pictures paused).
  // surface: where pictures go; may be null only with DisableDisplay (and
  // must outlive the open file). False with LastErrMsg on failure; no state
  // is sent then.
  bool OpenMedia(const std::string& fileName, VideoSurface* surface, bool startPaused);
  // Stops playback; with wait, returns once the player's threads are done
  // (within about 2 s even when the reader is blocked inside a read).
  void CloseMedia(bool wait);
  void Pause();
  void Resume();
  // flags: 1 backward, 2 by byte, 4 any frame. pts: microseconds from the
  // file start (a byte position with flag 2). Ignored while a seek is pending.
  void Seek(std::uint8_t flags, bool wait, std::int64_t pts);
  void SeekRelative(std::uint8_t flags, bool wait, double seconds);
  // The picture being shown as a 24-bit bitmap at the codec's size (black
  // before the first picture; 0 x 0 without video). The bitmap belongs to
  // the player and is reused by the next call: copy it. pts: microseconds
  // from the file start, -1 when no picture is shown.
  const Bitmap& CaptureFrame();
  const Bitmap& CaptureFrameEx(std::int64_t& pts);

  // ---- state (any thread) ----
  std::string LastErrMsg() const;
  MediaProbe& Probe();  // describes the open file; use from the main thread
  bool IsOpen() const;
  bool IsPaused() const;
  bool IsSeeking() const;
  PlayState LastState() const;
  std::string FileName() const;
  // Clocks of the open file, in seconds of stream time (0 when closed).
  double MasterClock() const;
  double AudioClock() const;
  double VideoClock() const;

  // ---- properties (set from the main thread) ----
  const std::string& About() const;
  void SetAbout(const std::string&) {}  // no effect
  static std::string Version() { return "2.3"; }

  // > 0 that ratio, 0 from the picture, < 0 fill the area. A new value
  // while a file is open re-lays the picture out.
  float AspectRatio() const;
  void SetAspectRatio(float value);
  AudioDriver GetAudioDriver() const;
  void SetAudioDriver(AudioDriver value);
  VideoDriver GetVideoDriver() const;
  void SetVideoDriver(VideoDriver value);
  // 0..128, takes effect at once (values outside are clipped).
  int AudioVolume() const;
  void SetAudioVolume(int value);
  // Silence while the clocks keep running.
  bool Mute() const;
  void SetMute(bool value);
  bool DisableAudio() const;
  void SetDisableAudio(bool value);
  bool DisableVideo() const;
  void SetDisableVideo(bool value);
  // No picture output at all (also disables video at open).
  bool DisableDisplay() const;
  void SetDisableDisplay(bool value);
  // Picture size given to raw input formats.
  int FrameWidth() const;
  void SetFrameWidth(int value);
  int FrameHeight() const;
  void SetFrameHeight(int value);
  // Run OnHook for every picture.
  bool Hook() const;
  void SetHook(bool value);
  // The picture area; 0 takes the surface's size after OnFileOpen.
  int ScreenWidth() const;
  void SetScreenWidth(int value);
  int ScreenHeight() const;
  void SetScreenHeight(int value);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);

  // ---- events ----
  void SetOnFileOpen(FileOpenEvent handler);
  void SetOnHook(HookEvent handler);
  void SetOnPosition(PositionEvent handler);
  void SetOnState(PlayStateEvent handler);

  // Internal state (playback context, threads, notification queue).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo
