// The playback context: opening, the reader thread, stream components,
// seeking, pausing, closing and the clocks.
#include "player/playback.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "media/dispatcher.h"
#include "media/library_loader.h"
#include "media/utils.h"
#include "player/player_core.h"

namespace zelvo::player {

namespace {

using namespace std::chrono_literals;

// Readers that PlaybackClose left blocked inside a read.
std::mutex g_detachedLock;
std::condition_variable g_detachedCond;
int g_detachedReaders = 0;  // guarded by g_detachedLock

int InterruptCallback(void* opaque) {
  return static_cast<PlaybackContext*>(opaque)->AbortRequest.load() ? 1 : 0;
}

void SetStatus(PlaybackContext& ctx, int status) {
  std::lock_guard<std::mutex> guard(ctx.StatusLock);
  ctx.Status = status;
  ctx.StatusChanged.notify_all();
}

int GetStatus(PlaybackContext& ctx) {
  std::lock_guard<std::mutex> guard(ctx.StatusLock);
  return ctx.Status;
}

// Waits for pred in 10 ms slices; the main thread runs its pending calls in
// between, so that handlers delivered meanwhile cannot deadlock.
template <typename Pred>
void WaitPumping(std::mutex& lock, std::condition_variable& cond, Pred pred) {
  const bool main = Dispatcher()->IsMainThread();
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      if (cond.wait_for(guard, 10ms, pred)) return;
    }
    if (main) ProcessPendingMessages();
  }
}

// Waits for a manual-reset event in 100 ms slices, pumping in the main
// thread; gives up when the context is aborted, or after the limit.
void WaitEventPumping(ManualResetEvent& event, PlaybackContext& ctx,
                      std::chrono::milliseconds limit = std::chrono::milliseconds::max()) {
  const bool main = Dispatcher()->IsMainThread();
  const auto start = std::chrono::steady_clock::now();
  while (!event.WaitFor(100ms)) {
    if (ctx.AbortRequest) return;
    if (limit != std::chrono::milliseconds::max() && std::chrono::steady_clock::now() - start > limit) return;
    if (main) ProcessPendingMessages();
  }
}

bool OpenDecoder(PlayerCore& player, PlaybackContext& ctx, AVStream* st, CodecContextPtr& out) {
  const AVCodec* codec = lib::avcodec.avcodec_find_decoder(st->codecpar->codec_id);
  CodecContextPtr dec(codec ? lib::avcodec.avcodec_alloc_context3(codec) : nullptr);
  bool ok = dec && lib::avcodec.avcodec_parameters_to_context(dec.get(), st->codecpar) >= 0;
  if (ok) {
    dec->pkt_timebase = st->time_base;
    dec->workaround_bugs = FF_BUG_AUTODETECT;
    dec->err_recognition = AV_EF_CAREFUL;
    dec->error_concealment = 3;
    dec->debug = 0;
    dec->lowres = 0;
    dec->idct_algo = FF_IDCT_AUTO;
    dec->skip_frame = AVDISCARD_DEFAULT;
    dec->skip_idct = AVDISCARD_DEFAULT;
    dec->skip_loop_filter = AVDISCARD_DEFAULT;
    dec->thread_count = 1;
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    ok = lib::avcodec.avcodec_open2(dec.get(), codec, nullptr) >= 0;
  }
  if (!ok) {
    player.Log(LogLevel::llError, "avcodec_open() failed.");
    (void)ctx;
    return false;
  }
  out = std::move(dec);
  return true;
}

void CloseDecoder(CodecContextPtr& dec) {
  if (!dec) return;
  std::lock_guard<std::recursive_mutex> guard(CodecLock());
  dec.reset();
}

bool OpenComponent(PlayerCore& player, PlaybackContext& ctx, int index) {
  AVStream* st = ctx.Ic->streams[index];
  const AVMediaType type = st->codecpar->codec_type;
  CodecContextPtr dec;
  if (!OpenDecoder(player, ctx, st, dec)) return false;
  switch (type) {
    case AVMEDIA_TYPE_AUDIO: {
      ctx.AudioDec = std::move(dec);
      ctx.AudioIndex = index;
      ctx.AudioTimeBase = st->time_base;
      ctx.AudioRate = ctx.AudioDec->sample_rate;
      const int channels = ctx.AudioDec->ch_layout.nb_channels;
      // The device gets 1 or 2 channels; others are mixed down by the converter.
      ctx.AudioChannels = (channels == 1 || channels == 2) ? channels : 2;
      ctx.AudioEndPos = st->duration != AV_NOPTS_VALUE
                            ? lib::avutil.av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000})
                            : -1;
      ctx.AudioFrame.reset(lib::avutil.av_frame_alloc());
      ctx.AudioBufSize = ctx.AudioBufIndex = 0;
      ctx.AudioQ.Start();
      if (!OpenAudioDevice(ctx)) {
        ctx.AudioQ.Abort();
        ctx.AudioQ.Flush();
        CloseDecoder(ctx.AudioDec);
        ctx.AudioIndex = -1;
        return false;
      }
      break;
    }
    case AVMEDIA_TYPE_VIDEO:
      ctx.VideoDec = std::move(dec);
      ctx.VideoIndex = index;
      ctx.VideoTimeBase = st->time_base;
      ctx.VideoFrameRate = st->avg_frame_rate;
      ctx.VideoSar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
      ctx.CodecWidth = st->codecpar->width;
      ctx.CodecHeight = st->codecpar->height;
      ctx.VideoQ.Start();
      ctx.VideoThread = std::thread(VideoThreadMain, &ctx);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ctx.SubtitleDec = std::move(dec);
      ctx.SubtitleIndex = index;
      ctx.SubtitleTimeBase = st->time_base;
      ctx.SubtitleQ.Start();
      ctx.SubtitleThread = std::thread(SubtitleThreadMain, &ctx);
      break;
    default:
      CloseDecoder(dec);
      return false;
  }
  st->discard = AVDISCARD_DEFAULT;
  return true;
}

// The stream indexes stay as they are: other threads may still read them
// until the context is dropped.
void CloseComponents(PlaybackContext& ctx) {
  if (ctx.AudioIndex >= 0) {
    ctx.AudioQ.Abort();
    CloseAudioDevice(ctx);  // the callback thread has ended after this
    ctx.AudioQ.Flush();
    ctx.Swr.reset();
    CloseDecoder(ctx.AudioDec);
  }
  if (ctx.VideoIndex >= 0) {
    ctx.VideoQ.Abort();
    WakePictureQueue(ctx);
    if (ctx.VideoThread.joinable()) ctx.VideoThread.join();
    ctx.VideoQ.Flush();
    CloseDecoder(ctx.VideoDec);
  }
  if (ctx.SubtitleIndex >= 0) {
    ctx.SubtitleQ.Abort();
    {
      std::lock_guard<std::mutex> guard(ctx.SubLock);
      ctx.SubCond.notify_all();
    }
    if (ctx.SubtitleThread.joinable()) ctx.SubtitleThread.join();
    ctx.SubtitleQ.Flush();
    FreeSubtitles(ctx);
    CloseDecoder(ctx.SubtitleDec);
  }
}

bool IsStillImageFormat(const char* name) {
  const std::string n = name ? name : "";
  return n == "image2" || (n.size() > 5 && n.compare(n.size() - 5, 5, "_pipe") == 0);
}

bool IsLiveFormat(const char* name) {
  const std::string n = name ? name : "";
  return n == "vfwcap" || n == "vfwcapture" || n == "video4linux2,v4l2";
}

// Steps of the reader before its loop; false with LastErrMsg set.
bool ReaderOpen(PlayerCore& player, PlaybackContext& ctx) {
  FormatContextPtr pre(lib::avformat.avformat_alloc_context());
  if (!pre) {
    player.SetLastErr(ErrorText(ctx.FileName, AVERROR(ENOMEM)));
    return false;
  }
  pre->interrupt_callback.callback = InterruptCallback;
  pre->interrupt_callback.opaque = &ctx;
  AVDictionary* opts = nullptr;
  const int fw = player.FrameWidth, fh = player.FrameHeight;
  if (fw > 0 && fh > 0) {
    // Only raw inputs read these; others leave them unused.
    lib::avutil.av_dict_set(&opts, "video_size", Format("%dx%d", fw, fh).c_str(), 0);
    lib::avutil.av_dict_set(&opts, "framerate", "25", 0);
  }
  int ret = OpenInputFile(std::move(pre), ctx.LibraryName, nullptr, &opts, ctx.Input);
  lib::avutil.av_dict_free(&opts);
  if (ret < 0) {
    player.SetLastErr(ErrorText(ctx.FileName, ret));
    return false;
  }
  ctx.Ic = ctx.Input.ctx.get();
  {
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    ret = lib::avformat.avformat_find_stream_info(ctx.Ic, nullptr);
  }
  if (ret < 0) {
    player.SetLastErr(Format("%s: could not find codec parameters", ctx.FileName.c_str()));
    return false;
  }
  if (ctx.Ic->pb) ctx.Ic->pb->eof_reached = 0;
  ctx.SeekByBytes = (ctx.Ic->iformat->flags & AVFMT_TS_DISCONT) != 0;
  ctx.StillImage = IsStillImageFormat(ctx.Ic->iformat->name);
  ctx.LiveCapture = IsLiveFormat(ctx.Ic->iformat->name);
  ctx.StartTime = ctx.Ic->start_time != AV_NOPTS_VALUE ? ctx.Ic->start_time : 0;
  ctx.Duration = ctx.Ic->duration != AV_NOPTS_VALUE ? ctx.Ic->duration : -1;
  ctx.BitRate = ctx.Ic->bit_rate;

  // Stream choice: the libraries' best stream of each kind (the one with the
  // most frames seen during analysis); everything else is discarded.
  for (unsigned i = 0; i < ctx.Ic->nb_streams; ++i) ctx.Ic->streams[i]->discard = AVDISCARD_ALL;
  const bool noVideo = player.DisableVideo, noAudio = player.DisableAudio;
  int videoIdx = noVideo ? -1 : lib::avformat.av_find_best_stream(ctx.Ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audioIdx = noAudio ? -1
                         : lib::avformat.av_find_best_stream(ctx.Ic, AVMEDIA_TYPE_AUDIO, -1, videoIdx, nullptr, 0);
  int subIdx = noVideo ? -1
                       : lib::avformat.av_find_best_stream(ctx.Ic, AVMEDIA_TYPE_SUBTITLE, -1, videoIdx, nullptr, 0);
  if (audioIdx >= 0) OpenComponent(player, ctx, audioIdx);
  bool videoOpen = videoIdx >= 0 && OpenComponent(player, ctx, videoIdx);
  if (!videoOpen && !player.DisableDisplay) ctx.WaveformMode = 2;
  if (subIdx >= 0) OpenComponent(player, ctx, subIdx);
  ctx.HasVideo = ctx.VideoIndex >= 0 ? 1 : 0;
  if (ctx.AudioIndex < 0 && ctx.VideoIndex < 0) {
    player.SetLastErr(Format("%s: could not open codecs, no stream to play.", ctx.FileName.c_str()));
    return false;
  }
  return true;
}

void ExecuteSeek(PlayerCore& player, PlaybackContext& ctx) {
  std::int64_t target, rel;
  int flags;
  {
    std::lock_guard<std::mutex> guard(ctx.SeekLock);
    target = ctx.SeekPos;
    rel = ctx.SeekRel;
    flags = ctx.SeekFlags;
  }
  const std::int64_t lo = rel > 0 ? target - rel + 2 : INT64_MIN;
  const std::int64_t hi = rel < 0 ? target - rel - 2 : INT64_MAX;
  // Pictures decoded before the seek are dropped from here on. Both flags
  // are set before the flush marker goes in, so that only the first picture
  // after the marker clears them.
  ctx.FlushSeen = false;
  ctx.SkipAfterSeek = true;
  int ret = lib::avformat.avformat_seek_file(ctx.Ic, -1, lo, target, hi, flags);
  if (ret < 0) ret = lib::avformat.av_seek_frame(ctx.Ic, -1, target, flags);
  if (ret < 0) ret = lib::avformat.av_seek_frame(ctx.Ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (ret < 0) {
    player.Log(LogLevel::llError, Format("%s: error while seeking", ctx.FileName.c_str()));
    ctx.FlushSeen = true;  // no marker follows
    player.PictureReady.Set();
  } else {
    if (ctx.AudioIndex >= 0) {
      ctx.AudioQ.Flush();
      ctx.AudioQ.PutFlush();
    }
    if (ctx.SubtitleIndex >= 0) {
      ctx.SubtitleQ.Flush();
      ctx.SubtitleQ.PutFlush();
    }
    if (ctx.VideoIndex >= 0) {
      ctx.VideoQ.Flush();
      // Reset before the marker goes in, so the decoder's signal is not lost.
      player.PictureReady.Reset();
      ctx.VideoQ.PutFlush();
    }
  }
  ctx.ReadErrorReported = false;
  ctx.EndReached = false;
  ctx.EndReported = false;
  ctx.EndSeen = false;
  ctx.DrainPacketQueued = false;
  {
    std::lock_guard<std::mutex> guard(ctx.SeekLock);
    ctx.SeekReq = false;
  }
  ctx.SeekPending = false;
  player.SeekDone.Set();
  if (ctx.VideoIndex < 0) player.Seeking = false;
}

bool QueuesFull(PlaybackContext& ctx) {
  const std::int64_t total = ctx.AudioQ.Bytes() + ctx.VideoQ.Bytes() + ctx.SubtitleQ.Bytes();
  if (total > kMaxQueueBytes) return true;
  const bool audioFull = ctx.AudioIndex < 0 || ctx.AudioQ.Bytes() > kAudioLowMark;
  const bool videoFull = ctx.VideoIndex < 0 || ctx.VideoQ.Count() > kPacketLowMark;
  const bool subFull = ctx.SubtitleIndex < 0 || ctx.SubtitleQ.Count() > kPacketLowMark;
  return audioFull && videoFull && subFull;
}

// End of input: the decoder gets one empty packet to release its delayed
// pictures; the end is reached when every queue is empty and the last
// picture has been shown.
void HandleEndOfInput(PlayerCore& player, PlaybackContext& ctx) {
  if (ctx.VideoIndex >= 0 && !ctx.DrainPacketQueued) {
    PacketPtr empty(lib::avcodec.av_packet_alloc());
    if (empty) ctx.VideoQ.Put(std::move(empty));
    ctx.DrainPacketQueued = true;
    player.PictureReady.Set();
  }
  std::this_thread::sleep_for(10ms);
  const bool queuesEmpty = ctx.AudioQ.Count() == 0 && ctx.VideoQ.Count() == 0 && ctx.SubtitleQ.Count() == 0;
  bool picturesDone = true;
  if (ctx.VideoIndex >= 0) {
    std::lock_guard<std::mutex> guard(ctx.PictLock);
    picturesDone = ctx.VideoDrained && ctx.PictqSize == 0;
  }
  if (queuesEmpty && picturesDone) ctx.EndReached = true;
}

// False when the byte reader failed and reading must stop.
bool ReadOnePacket(PlayerCore& player, PlaybackContext& ctx, AVPacket* pkt) {
  ctx.ReadInProgress = true;
  int ret = lib::avformat.av_read_frame(ctx.Ic, pkt);
  ctx.ReadInProgress = false;
  if (ctx.AbortRequest) {
    lib::avcodec.av_packet_unref(pkt);
    return true;
  }
  if (ret == AVERROR(EAGAIN)) {
    std::this_thread::sleep_for(10ms);
    return true;
  }
  if (ret < 0) {
    player.PictureReady.Set();
    if (!ctx.ReadErrorReported && !ctx.StillImage) {
      ctx.ReadErrorReported = true;
      if (ret == AVERROR_EOF)
        player.Log(LogLevel::llInfo, Format("reach end of file: %s", ctx.FileName.c_str()));
      else
        player.Log(LogLevel::llError, Format("error #%d while reading file: %s", ret, ctx.FileName.c_str()));
    }
    if (ret == AVERROR_EOF) ctx.EndSeen = true;
    if (ctx.Ic->pb && ctx.Ic->pb->error) return false;  // the byte reader failed: the loop ends
    std::this_thread::sleep_for(100ms);
    return true;
  }
  if (pkt->pos >= 0) ctx.LastReadPos = pkt->pos;
  PacketPtr owned(lib::avcodec.av_packet_alloc());
  if (!owned) {
    lib::avcodec.av_packet_unref(pkt);
    return true;
  }
  lib::avcodec.av_packet_move_ref(owned.get(), pkt);
  if (owned->stream_index == ctx.AudioIndex) ctx.AudioQ.Put(std::move(owned));
  else if (owned->stream_index == ctx.VideoIndex) ctx.VideoQ.Put(std::move(owned));
  else if (owned->stream_index == ctx.SubtitleIndex) ctx.SubtitleQ.Put(std::move(owned));
  return true;
}

void ReaderLoop(PlayerCore& player, PlaybackContext& ctx) {
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  bool lastPaused = false;
  while (!ctx.AbortRequest) {
    const bool paused = ctx.Paused;
    if (paused != lastPaused) {
      lastPaused = paused;
      ctx.ReadPauseResult = paused ? lib::avformat.av_read_pause(ctx.Ic) : lib::avformat.av_read_play(ctx.Ic);
    }
    bool seek;
    {
      std::lock_guard<std::mutex> guard(ctx.SeekLock);
      seek = ctx.SeekReq;
    }
    if (seek) ExecuteSeek(player, ctx);
    if (QueuesFull(ctx)) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    // The end is what reading said: the byte reader's own end mark may
    // outlive a seek that did not move it.
    if (ctx.EndSeen) {
      HandleEndOfInput(player, ctx);
      continue;
    }
    if (!ReadOnePacket(player, ctx, pkt.get())) break;
  }
  while (!ctx.AbortRequest) std::this_thread::sleep_for(100ms);
}

void ReaderMain(ContextPtr self, PlayerCore* player) {
  PlaybackContext& ctx = *self;
  bool opened = ReaderOpen(*player, ctx);
  if (opened) {
    SetStatus(ctx, 1);
    ReaderLoop(*player, ctx);
  } else {
    // The opener waits for -2; nobody else closes what was opened.
    ctx.AbortRequest = true;
    CloseComponents(ctx);
    ctx.Ic = nullptr;
    ctx.Input = OpenedInput{};
    SetStatus(ctx, -1);
    SetStatus(ctx, -2);
  }
  // The container is the reader's own; it goes here, after every decoder
  // has been closed by PlaybackClose.
  ctx.Ic = nullptr;
  ctx.Input = OpenedInput{};
  std::lock_guard<std::mutex> guard(ctx.ReaderDoneLock);
  ctx.ReaderDone = true;
  ctx.ReaderDoneCond.notify_all();
}

void RefreshMain(PlaybackContext* ctx) {
  PlayerCore* player = ctx->Player;
  while (!ctx->AbortRequest) {
    if (!ctx->RefreshPending.exchange(true)) player->Events.Push({kEventRefresh, 0, 0});
    std::this_thread::sleep_for(ctx->WaveformMode != 0 && ctx->VideoIndex < 0 ? 20ms : 5ms);
  }
}

}  // namespace

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PlaybackContext::~PlaybackContext() {
  for (auto& p : Pictq) p.Frame.reset();
  FreeDisplay(*this);
  ConverterReset(HookConverter);
}

ContextPtr PlaybackOpen(PlayerCore& player, const std::string& fileName, VideoSurface* surface, bool startPaused,
                        std::string& error) {
  ContextPtr ctx;
  try {
    ctx = std::make_shared<PlaybackContext>();
  } catch (const std::bad_alloc&) {
    error = "av_mallocz() failed.";
    return nullptr;
  }
  ctx->Player = &player;
  ctx->Surface = surface;
  ctx->FileName = fileName;
  ctx->LibraryName = LibraryFileNameOf(fileName);
  if (startPaused) {
    ctx->Paused = true;
    ctx->StartPausedCounter = 1;
    player.StepFlag = false;
  }
  try {
    ctx->Reader = std::thread(ReaderMain, ctx, &player);
  } catch (const std::system_error&) {
    error = "SDL_CreateThread() failed.";
    return nullptr;
  }
  WaitPumping(ctx->StatusLock, ctx->StatusChanged, [&] { return ctx->Status != 0; });
  if (GetStatus(*ctx) != 1) {
    WaitPumping(ctx->StatusLock, ctx->StatusChanged, [&] { return ctx->Status == -2; });
    ctx->Reader.join();
    std::lock_guard<std::mutex> guard(player.ErrLock);
    error = player.LastErrMsg;
    return nullptr;
  }
  if (ctx->VideoIndex < 0 && !player.DisableDisplay) ctx->WaveformMode = 1;
  try {
    ctx->Refresh = std::thread(RefreshMain, ctx.get());
  } catch (const std::system_error&) {
    error = "SDL_CreateThread() failed.";
    PlaybackClose(ctx);
    return nullptr;
  }
  return ctx;
}

void PlaybackPauseToggle(PlayerCore& player, PlaybackContext& ctx) {
  if (!player.SeekDone.WaitFor(250ms)) player.SeekDone.Set();
  if (ctx.AbortRequest) return;
  if (ctx.Paused) {
    std::lock_guard<std::mutex> guard(ctx.ClockLock);
    const double now = NowSeconds();
    ctx.FrameTimer += now + ctx.CurrentPtsDrift - ctx.CurrentPts;
    if (ctx.ReadPauseResult != AVERROR(ENOSYS)) ctx.CurrentPts = ctx.CurrentPtsDrift + now;
    ctx.CurrentPtsDrift = ctx.CurrentPts - now;
    ctx.Paused = false;
  } else {
    if (ctx.VideoIndex >= 0) {
      if (!player.PictureReady.WaitFor(250ms)) player.PictureReady.Set();
      if (ctx.AbortRequest) return;
    }
    std::lock_guard<std::mutex> guard(ctx.ClockLock);
    ctx.Paused = true;
  }
}

void PlaybackSeek(PlayerCore& player, PlaybackContext& ctx, int flags, bool wait, std::int64_t pos, std::int64_t rel) {
  {
    std::lock_guard<std::mutex> guard(ctx.SeekLock);
    if (ctx.SeekReq) return;  // one seek at a time
    player.Seeking = true;
    ctx.PausedBeforeSeek = ctx.Paused.load();
    ctx.SeekPos = pos;
    ctx.SeekRel = rel;
    ctx.SeekFlags = flags & 0x0F;
    player.SeekDone.Reset();
    ctx.SeekPending = true;
    ctx.SeekReq = true;
  }
  if (!wait) return;
  WaitEventPumping(player.SeekDone, ctx);
  // A seek may land where no picture at or after the target comes before the
  // queues fill (a file whose timestamps jump): the caller is not held for
  // ever waiting for one.
  if (ctx.VideoIndex >= 0) WaitEventPumping(player.PictureReady, ctx, 2s);
}

void PlaybackClose(const ContextPtr& ctx) {
  ctx->AbortRequest = true;
  if (ctx->Refresh.joinable()) ctx->Refresh.join();
  CloseComponents(*ctx);
  // The reader checks the abort request at least every 100 ms, and reads of
  // the libraries' own protocols return at once through the interrupt
  // callback. A read that cannot be interrupted (a pipe nobody writes to)
  // is waited for briefly, then left to end on its own.
  if (ctx->Reader.joinable()) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    const auto readDeadline = std::chrono::steady_clock::now() + 500ms;
    bool done = false;
    {
      std::unique_lock<std::mutex> guard(ctx->ReaderDoneLock);
      for (;;) {
        if (ctx->ReaderDoneCond.wait_for(guard, 10ms, [&] { return ctx->ReaderDone; })) {
          done = true;
          break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (ctx->ReadInProgress && now >= readDeadline)) break;
      }
    }
    if (done) {
      ctx->Reader.join();
    } else {
      {
        std::lock_guard<std::mutex> guard(g_detachedLock);
        ++g_detachedReaders;
      }
      // The thread owns a reference to the context; it counts itself out
      // when it ends (below, through a small guard thread).
      std::thread watcher([ctx, reader = std::move(ctx->Reader)]() mutable {
        reader.join();
        std::lock_guard<std::mutex> guard(g_detachedLock);
        --g_detachedReaders;
        g_detachedCond.notify_all();
      });
      watcher.detach();
    }
  }
}

bool WaitForDetachedReaders(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(g_detachedLock);
  return g_detachedCond.wait_for(guard, timeout, [] { return g_detachedReaders == 0; });
}

double GetAudioClock(PlaybackContext& ctx) { return ctx.Clock.Value(NowSeconds()); }

double GetVideoClock(PlaybackContext& ctx) {
  std::lock_guard<std::mutex> guard(ctx.ClockLock);
  if (ctx.Paused) return ctx.CurrentPts;
  if (ctx.CurrentPtsDrift != 0) return NowSeconds() + ctx.CurrentPtsDrift;
  return static_cast<double>(ctx.StartTime) / 1000000.0;
}

double GetMasterClock(PlaybackContext& ctx) {
  return ctx.AudioIndex >= 0 ? GetAudioClock(ctx) : GetVideoClock(ctx);
}

}  // namespace zelvo::player
