// The playback context of one open file and the engine procedures that work
// on it: the reader, the decoders, the picture queue, the clocks, seeking,
// pausing, and the output of pictures, drawings and sound.
//
// Threads and locks (each field names its guard or its only thread):
// - the reader thread owns the container (ic) and the read state;
// - the video decoder thread owns the video decoder and its filter graph;
// - the sound device's callback thread owns the audio decoder and buffers;
// - the event-loop thread presents pictures and drawings (display state);
// - pictLock guards the picture queue and the skip ratio;
// - clockLock guards the presentation timing (frame timer, current picture);
// - sampleLock guards the waveform's sample ring;
// - shownLock guards the picture shown last (read by captures).
// Lock order: pictLock, then clockLock, then the audio clock's own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/handles.h"
#include "media/picture_converter.h"
#include "media/unicode_io.h"
#include "player/audio_clock.h"
#include "player/packet_queue.h"
#include "player/video_surface.h"

namespace zelvo::player {

struct PlayerCore;

constexpr int kPictureQueueSize = 2;
constexpr int kSubtitleQueueSize = 4;
constexpr std::int64_t kMaxQueueBytes = 15 * 1024 * 1024;
constexpr std::int64_t kAudioLowMark = 327680;
constexpr int kPacketLowMark = 5;
constexpr int kSampleArraySize = 131072;
constexpr double kSyncThreshold = 0.01;
constexpr double kNoSyncThreshold = 10.0;
constexpr double kSyncSlew = 0.1;  // share of a lead within a frame taken out per picture
constexpr double kSoundStartWait = 0.3;  // longest wait of the sound and the first picture for each other
constexpr double kLatePictureMargin = 0.5;
constexpr std::int64_t kPositionStep = 10000;

// Monotonic seconds; every target clock and drift uses this time line.
double NowSeconds();

struct QueuedPicture {
  FramePtr Frame;          // planar YUV 4:2:0, carries what the hook drew
  double Pts = 0;          // seconds
  double TargetClock = 0;  // NowSeconds() time at which to show it
  std::int64_t Pos = -1;
  int Width = 0, Height = 0;  // even
};

struct QueuedSubtitle {
  AVSubtitle Sub{};
  double Pts = 0;
  bool Valid = false;
};

struct PlaybackContext {
  PlayerCore* Player = nullptr;  // valid while the context is the player's current one
  VideoSurface* Surface = nullptr;
  std::string FileName;     // as the user gave it
  std::string LibraryName;  // as handed to the libraries

  // Threads. The reader is joined by PlaybackClose, or left to end on its
  // own when it stays blocked inside a read.
  std::thread Reader, Refresh, VideoThread, SubtitleThread;

  // Control.
  std::atomic<bool> AbortRequest{false};
  std::atomic<bool> Paused{false};
  std::atomic<int> ReadPauseResult{0};
  std::mutex SeekLock;
  bool SeekReq = false;                // guarded by SeekLock
  int SeekFlags = 0;                   // guarded by SeekLock
  std::int64_t SeekPos = 0, SeekRel = 0;  // guarded by SeekLock
  std::atomic<bool> SeekPending{false};

  std::mutex StatusLock;
  std::condition_variable StatusChanged;
  int Status = 0;  // guarded by StatusLock: 0 opening, 1 running, -1 failed, -2 failed and finished

  // Input (reader thread; read-only for others once Status is 1).
  OpenedInput Input;
  AVFormatContext* Ic = nullptr;
  std::atomic<std::int64_t> LastReadPos{-1};  // byte position of the last packet read

  // Audio.
  int AudioIndex = -1;
  AVRational AudioTimeBase{0, 1};
  PacketQueue AudioQ;
  CodecContextPtr AudioDec;   // callback thread (opened and closed while the device is closed)
  FramePtr AudioFrame;        // callback thread
  SwrContextPtr Swr;          // callback thread
  int SwrSrcFormat = -1, SwrSrcRate = 0, SwrSrcChannels = 0;
  std::vector<std::uint8_t> AudioBuf;  // callback thread: converted samples
  int AudioBufSize = 0, AudioBufIndex = 0;
  bool AudioBufSilent = true;
  double AudioClockEnd = 0;   // callback thread: stream time at the end of AudioBuf
  bool AudioDecoderDrained = false;
  std::uint32_t AudioDevice = 0;
  int AudioRate = 0, AudioChannels = 0;
  std::int64_t AudioEndPos = -1;  // microseconds
  AudioClock Clock;  // when each sample is heard (its own lock)
  bool SoundStarted = false;   // callback thread: the first picture came, sound may play
  double SoundWaitSince = 0;   // callback thread
  std::atomic<std::int64_t> CallbackTimeUs{0};

  // Video.
  int VideoIndex = -1;
  AVRational VideoTimeBase{0, 1};
  AVRational VideoFrameRate{0, 0};
  AVRational VideoSar{0, 1};
  int CodecWidth = 0, CodecHeight = 0;
  PacketQueue VideoQ;
  CodecContextPtr VideoDec;  // video decoder thread
  std::mutex PictLock;
  std::condition_variable PictCond;
  QueuedPicture Pictq[kPictureQueueSize];  // entries: see pictLock rules in video_decoder.cpp
  int PictqRindex = 0, PictqWindex = 0, PictqSize = 0;  // guarded by PictLock
  float SkipRatio = 1.0f;                                // guarded by PictLock
  double DecoderVideoClock = 0;                          // guarded by PictLock
  std::atomic<bool> RefreshPending{false};
  std::atomic<bool> VideoDrained{false};
  std::atomic<int> OutWidth{0}, OutHeight{0};  // filter output size (even)
  std::atomic<int> HasVideo{-1};  // set by the reader once the streams are open: 0 or 1
  std::atomic<bool> FirstPictureQueued{false};
  std::atomic<int> VideoEpoch{0};  // flushes the video decoder has taken (the sound's count to match)
  bool SoundAligned = false;    // event-loop thread: the first picture met the sound
  double SoundWaitStart = 0;    // event-loop thread: when the first picture began to wait

  std::mutex ClockLock;
  double FrameTimer = 0;         // guarded by ClockLock
  double LastFramePts = 0;       // guarded by ClockLock
  bool LastFramePtsSet = false;  // guarded by ClockLock
  double LastFrameDelay = 0;     // guarded by ClockLock
  double CurrentPts = 0;         // guarded by ClockLock
  double CurrentPtsDrift = 0;    // guarded by ClockLock
  std::int64_t CurrentPos = -1;  // guarded by ClockLock

  // Subtitles.
  int SubtitleIndex = -1;
  AVRational SubtitleTimeBase{0, 1};
  PacketQueue SubtitleQ;
  CodecContextPtr SubtitleDec;  // subtitle thread
  std::mutex SubLock;
  std::condition_variable SubCond;
  QueuedSubtitle Subq[kSubtitleQueueSize];  // guarded by SubLock
  int SubqRindex = 0, SubqWindex = 0, SubqSize = 0;  // guarded by SubLock
  std::atomic<bool> SubtitleStreamChanged{false};

  // Display (event-loop thread).
  std::atomic<int> WaveformMode{0};  // 0 off, 1 waveform, 2 spectrum
  bool ScreenOpen = false;
  int AreaLeft = 0, AreaTop = 0, AreaWidth = 0, AreaHeight = 0;
  std::unique_ptr<zelvo::Bitmap> Canvas;  // the waveform or spectrum drawing
  int LastWaveStart = 0;
  int SpectrumColumn = 0;
  int RdftBits = 0;
  RDFTContext* Rdft = nullptr;  // freed with the context
  std::vector<float> RdftData;
  std::mutex SampleLock;
  std::vector<std::int16_t> SampleArray;  // guarded by SampleLock
  int SampleArrayIndex = 0;               // guarded by SampleLock
  int AudioBufLeftForDisplay = 0;         // guarded by SampleLock

  std::mutex ShownLock;
  FramePtr Shown;          // guarded by ShownLock: the picture presented last
  double ShownPts = 0;     // guarded by ShownLock
  SurfaceRect ShownRect;   // guarded by ShownLock

  // Hook (video decoder thread).
  PictureConverter HookConverter;

  // Player additions.
  std::int64_t StartTime = 0;   // microseconds
  std::int64_t Duration = -1;   // microseconds
  std::int64_t BitRate = 0;     // bit/s, 0 unknown
  bool StillImage = false;
  bool LiveCapture = false;
  bool SeekByBytes = false;
  bool ReadErrorReported = false;          // reader thread
  std::atomic<bool> EndReported{false};
  std::atomic<bool> EndReached{false};
  std::atomic<bool> ReadInProgress{false};
  std::atomic<int> StartPausedCounter{0};
  std::atomic<bool> PausedBeforeSeek{false};
  std::atomic<bool> SkipAfterSeek{false};
  std::atomic<bool> FlushSeen{false};
  bool EndSeen = false;          // reader thread
  bool DrainPacketQueued = false;  // reader thread

  // Position reports.
  std::mutex PositionLock;
  bool PositionReported = false;       // guarded by PositionLock
  std::int64_t LastReportedPos = 0;    // guarded by PositionLock

  // The reader signals this when it ends (joined or left running).
  std::mutex ReaderDoneLock;
  std::condition_variable ReaderDoneCond;
  bool ReaderDone = false;  // guarded by ReaderDoneLock

  PlaybackContext() = default;
  ~PlaybackContext();
  PlaybackContext(const PlaybackContext&) = delete;
  PlaybackContext& operator=(const PlaybackContext&) = delete;
};

using ContextPtr = std::shared_ptr<PlaybackContext>;

// ---- playback.cpp ----
// Main thread. Opens a file: starts the reader and waits for it to open the
// input; on success starts the refresh thread. LastErrMsg is set on failure.
ContextPtr PlaybackOpen(PlayerCore& player, const std::string& fileName, VideoSurface* surface, bool startPaused,
                        std::string& error);
void PlaybackPauseToggle(PlayerCore& player, PlaybackContext& ctx);
void PlaybackSeek(PlayerCore& player, PlaybackContext& ctx, int flags, bool wait, std::int64_t pos, std::int64_t rel);
// Stops every thread and frees what the threads leave. A reader blocked
// inside a read is left to end on its own (it keeps the context alive).
void PlaybackClose(const ContextPtr& ctx);
double GetAudioClock(PlaybackContext& ctx);
double GetVideoClock(PlaybackContext& ctx);
double GetMasterClock(PlaybackContext& ctx);
// Waits until readers left running by PlaybackClose have ended.
bool WaitForDetachedReaders(std::chrono::milliseconds timeout);

// ---- audio_output.cpp ----
bool OpenAudioDevice(PlaybackContext& ctx);
void CloseAudioDevice(PlaybackContext& ctx);

// ---- video_decoder.cpp ----
void VideoThreadMain(PlaybackContext* ctx);
// Event-loop thread: shows the next picture when it is due.
void VideoRefresh(PlaybackContext& ctx, bool advance);
void WakePictureQueue(PlaybackContext& ctx);

// ---- subtitles.cpp ----
void SubtitleThreadMain(PlaybackContext* ctx);
void FreeSubtitles(PlaybackContext& ctx);
// Event-loop thread: drops subtitles that ended before the picture at pts.
void ExpireSubtitles(PlaybackContext& ctx, double pts);
// Event-loop thread: blends the due subtitle into a writable picture.
void BlendSubtitle(PlaybackContext& ctx, AVFrame* frame, double pts);

// ---- display.cpp ----
// Event-loop thread.
int VideoOpen(PlaybackContext& ctx, bool force);
void PresentPicture(PlaybackContext& ctx, QueuedPicture& picture);
// Shows the last picture (or drawing) again, with the current layout.
void RedrawCurrent(PlaybackContext& ctx);
void DrawAudioDisplay(PlaybackContext& ctx);
// Decoder thread: runs OnHook on the picture (made writable first).
void RunPictureHook(PlaybackContext& ctx, AVFrame* frame, double pts);
void FreeDisplay(PlaybackContext& ctx);

// ---- preview_player.cpp (the component's side) ----
// Any engine thread: the position and end check.
void CheckPositionAndEnd(PlaybackContext& ctx);

}  // namespace zelvo::player
