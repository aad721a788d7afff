// The video decoder thread, its filter graph to planar YUV 4:2:0, the
// two-entry picture queue, the target clocks, and the refresh that shows
// pictures when they are due.
//
// Picture queue rules: the decoder writes only the entry at the write index
// while fewer than two entries are queued; the event loop reads only queued
// entries; counters and target clocks change under PictLock.
#include <algorithm>
#include <cmath>

#include "media/utils.h"
#include "player/player_core.h"

namespace zelvo::player {

namespace {

using namespace std::chrono_literals;

struct VideoFilter {
  FilterGraphPtr Graph;
  AVFilterContext* Src = nullptr;
  AVFilterContext* Sink = nullptr;
  int Width = 0, Height = 0, Format = -1;
};

// Decoder-thread state.
struct DecodeState {
  bool DrainSent = false;
  bool Drained = false;
  int FaultyPts = 0, FaultyDts = 0;
  std::int64_t LastPts = AV_NOPTS_VALUE, LastDts = AV_NOPTS_VALUE;
  float SkipCounter = 0;
};

bool BuildFilter(PlaybackContext& ctx, VideoFilter& f, const AVFrame* frame) {
  f = VideoFilter{};
  f.Graph.reset(lib::avfilter.avfilter_graph_alloc());
  if (!f.Graph) return false;
  // Scaling flags 4: bicubic.
  f.Graph->scale_sws_opts = lib::avutil.av_strdup(Format("flags=%d", SWS_BICUBIC).c_str());
  const AVRational sar = frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : AVRational{0, 1};
  const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                                  frame->height, frame->format, ctx.VideoTimeBase.num, ctx.VideoTimeBase.den,
                                  sar.num, sar.den > 0 ? sar.den : 1);
  if (lib::avfilter.avfilter_graph_create_filter(&f.Src, lib::avfilter.avfilter_get_by_name("buffer"), "src",
                                                 args.c_str(), nullptr, f.Graph.get()) < 0)
    return false;
  if (lib::avfilter.avfilter_graph_create_filter(&f.Sink, lib::avfilter.avfilter_get_by_name("buffersink"), "out",
                                                 nullptr, nullptr, f.Graph.get()) < 0)
    return false;
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
  if (lib::avutil.av_opt_set_bin(f.Sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                                 sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0)
    return false;
  if (lib::avfilter.avfilter_link(f.Src, 0, f.Sink, 0) < 0) return false;
  if (lib::avfilter.avfilter_graph_config(f.Graph.get(), nullptr) < 0) return false;
  f.Width = frame->width;
  f.Height = frame->height;
  f.Format = frame->format;
  ctx.OutWidth = lib::avfilter.av_buffersink_get_w(f.Sink) & ~1;
  ctx.OutHeight = lib::avfilter.av_buffersink_get_h(f.Sink) & ~1;
  return true;
}

void HandleFlush(PlaybackContext& ctx, DecodeState& st) {
  lib::avcodec.avcodec_flush_buffers(ctx.VideoDec.get());
  st = DecodeState{};
  ctx.VideoDrained = false;
  {
    std::unique_lock<std::mutex> guard(ctx.PictLock);
    for (auto& p : ctx.Pictq) p.TargetClock = 0;
    ctx.PictCond.wait(guard, [&] { return ctx.PictqSize == 0 || ctx.VideoQ.Aborted(); });
    ctx.SkipRatio = 1.0f;
  }
  {
    std::lock_guard<std::mutex> guard(ctx.ClockLock);
    ctx.CurrentPos = -1;
    ctx.LastFramePtsSet = false;
    ctx.LastFrameDelay = 0;
    ctx.FrameTimer = NowSeconds();
  }
  ++ctx.VideoEpoch;
  ctx.FlushSeen = true;
}

// True while the sound plays samples from the same side of the latest seek
// as the pictures: only then can the pictures follow it.
bool FollowingSound(PlaybackContext& ctx, double now) {
  return ctx.AudioIndex >= 0 && ctx.Clock.Running(now) && ctx.Clock.Epoch() == ctx.VideoEpoch;
}

// The timestamp whose kind made fewer faults so far.
std::int64_t ChooseTimestamp(DecodeState& st, const AVFrame* frame) {
  const std::int64_t pts = frame->pts, dts = frame->pkt_dts;
  if (pts != AV_NOPTS_VALUE) {
    st.FaultyPts += pts <= st.LastPts && st.LastPts != AV_NOPTS_VALUE;
    st.LastPts = pts;
  }
  if (dts != AV_NOPTS_VALUE) {
    st.FaultyDts += dts <= st.LastDts && st.LastDts != AV_NOPTS_VALUE;
    st.LastDts = dts;
  }
  if (pts != AV_NOPTS_VALUE && (st.FaultyPts < st.FaultyDts || dts == AV_NOPTS_VALUE)) return pts;
  if (dts != AV_NOPTS_VALUE) return dts;
  return 0;
}

// 1 a picture to show, 0 none, -1 the queue was aborted.
int GetVideoFrame(PlaybackContext& ctx, DecodeState& st, AVFrame* frame) {
  AVCodecContext* dec = ctx.VideoDec.get();
  for (;;) {
    if (!st.Drained) {
      int ret = lib::avcodec.avcodec_receive_frame(dec, frame);
      if (ret == 0) {
        frame->pts = ChooseTimestamp(st, frame);
        // Frame skipping: a ratio above 1 lets only every ratio-th picture through.
        st.SkipCounter += 1;
        float ratio;
        {
          std::lock_guard<std::mutex> guard(ctx.PictLock);
          ratio = ctx.SkipRatio;
        }
        if (st.SkipCounter >= ratio) {
          st.SkipCounter -= std::max(ratio, 1.0f);
          return 1;
        }
        lib::avutil.av_frame_unref(frame);
        continue;
      }
      if (ret == AVERROR_EOF) {
        st.Drained = true;
        ctx.VideoDrained = true;
      }
    }
    QueuedPacket item;
    if (ctx.VideoQ.Get(item, true) < 0) return -1;
    if (item.Flush) {
      HandleFlush(ctx, st);
      continue;
    }
    if (item.Packet->size == 0 && !item.Packet->data) {
      // End of input: one drain releases the delayed pictures.
      if (!st.DrainSent) {
        st.DrainSent = true;
        lib::avcodec.avcodec_send_packet(dec, nullptr);
        continue;
      }
      if (st.Drained && !ctx.EndReported) CheckPositionAndEnd(ctx);
      return 0;
    }
    if (st.DrainSent) continue;  // only a flush follows a drain
    int ret = lib::avcodec.avcodec_send_packet(dec, item.Packet.get());
    if (ret == AVERROR(EAGAIN)) {
      // Output must be taken first; the packet is sent again after that.
      while (lib::avcodec.avcodec_receive_frame(dec, frame) == 0) lib::avutil.av_frame_unref(frame);
      lib::avcodec.avcodec_send_packet(dec, item.Packet.get());
    }
  }
}

// Target time of a picture (under PictLock and ClockLock).
//
// While the sound plays, the picture's lead over it is judged at the moment
// the picture will be shown, from the frame timer and the audio clock,
// rather than from the picture shown last: after a stall the decoder queues
// several pictures at once, and judging each by the same stale picture would
// correct the same lateness several times over. A lead or lag of a frame
// period or more doubles or drops the delay; a smaller one is taken out a
// little at a time, so the pictures settle on the sound instead of anywhere
// within a frame. Without sound to follow (before it starts, after it ends,
// while it starves, until it has moved with a seek) the pictures keep their
// own pace.
double TargetTimeLocked(PlaybackContext& ctx, double pts) {
  double delay = ctx.LastFramePtsSet ? pts - ctx.LastFramePts : 0;
  if (!ctx.LastFramePtsSet || delay <= 0 || delay >= 10.0) delay = ctx.LastFrameDelay;
  else ctx.LastFrameDelay = delay;
  ctx.LastFramePts = pts;
  ctx.LastFramePtsSet = true;
  double pace = 1.0;
  const double now = NowSeconds();
  if (ctx.AudioIndex >= 0 && (ctx.Paused || FollowingSound(ctx, now))) {
    const double audio = GetAudioClock(ctx);
    double diff;
    if (ctx.Paused) {
      diff = ctx.CurrentPts - audio;
    } else {
      // Stream time passes at the sound device's pace: a device whose clock
      // runs a little fast or slow against the wall clock would otherwise
      // force a dropped or doubled picture every frame period of drift.
      pace = ctx.Clock.DeviceRate();
      const double due = ctx.FrameTimer + delay / pace;
      diff = pts - (audio + (std::max(due, now) - now) * pace);
      if (due < now && diff > 0 && diff < kLatePictureMargin) {
        // Late by the wall clock, yet the sound has not got here either (it
        // stalled with us): go on from the sound rather than hurry. A larger
        // lead is no stall but a clock not yet moved by a seek.
        ctx.FrameTimer = now + diff / pace;
        return ctx.FrameTimer;
      }
    }
    if (std::fabs(diff) < kNoSyncThreshold) {
      const double threshold = std::max(kSyncThreshold, delay);
      if (diff <= -threshold) delay = 0;
      else if (diff >= threshold) delay = 2 * delay;
      else delay += diff * kSyncSlew;
    }
  }
  ctx.FrameTimer += delay / pace;
  return ctx.FrameTimer;
}

int QueuePicture(PlaybackContext& ctx, FramePtr& frame, double pts, std::int64_t pos) {
  int index;
  {
    std::unique_lock<std::mutex> guard(ctx.PictLock);
    if (ctx.PictqSize >= kPictureQueueSize && !ctx.RefreshPending)
      ctx.SkipRatio = std::max(ctx.SkipRatio * 0.95f, 0.95f);
    ctx.PictCond.wait(guard, [&] { return ctx.PictqSize < kPictureQueueSize || ctx.VideoQ.Aborted(); });
    if (ctx.VideoQ.Aborted()) return -1;
    index = ctx.PictqWindex;
  }
  QueuedPicture& vp = ctx.Pictq[index];
  RunPictureHook(ctx, frame.get(), pts);
  vp.Width = frame->width & ~1;
  vp.Height = frame->height & ~1;
  vp.Pts = pts;
  vp.Pos = pos;
  vp.Frame = std::move(frame);
  std::lock_guard<std::mutex> guard(ctx.PictLock);
  {
    std::lock_guard<std::mutex> clock(ctx.ClockLock);
    vp.TargetClock = TargetTimeLocked(ctx, pts);
  }
  ctx.PictqWindex = (index + 1) % kPictureQueueSize;
  ctx.FirstPictureQueued = true;
  ++ctx.PictqSize;
  return 0;
}

// One picture out of the filter graph: clocks, queue, notifications.
int HandlePicture(PlaybackContext& ctx, FramePtr& frame) {
  PlayerCore* player = ctx.Player;
  if (ctx.SkipAfterSeek && ctx.FlushSeen) {
    ctx.SkipAfterSeek = false;
    ctx.PausedBeforeSeek = false;
  }
  double pts;
  {
    std::lock_guard<std::mutex> guard(ctx.PictLock);
    if (frame->pts != AV_NOPTS_VALUE) ctx.DecoderVideoClock = frame->pts * av_q2d(ctx.VideoTimeBase);
    pts = ctx.DecoderVideoClock;
    double frameDelay = ctx.VideoFrameRate.num > 0 ? av_q2d(av_inv_q(ctx.VideoFrameRate)) : 0.04;
    frameDelay += frame->repeat_pict * (frameDelay * 0.5);
    ctx.DecoderVideoClock += frameDelay;
  }
  if (QueuePicture(ctx, frame, pts, frame->pkt_pos) < 0) return -1;
  player->PictureReady.Set();
  ctx.EndReported = false;
  if (!ctx.SeekPending) player->Seeking = false;
  const int counter = ctx.StartPausedCounter;
  if (counter > 1) {
    ctx.StartPausedCounter = 0;
    player->SendState(PlayState::psPause);
  } else if (counter != 0) {
    ctx.StartPausedCounter = counter + 1;
  }
  if (player->StepFlag) PlaybackPauseToggle(*player, ctx);
  return 0;
}

// A picture late by the wall clock is late for the sound too only when the
// sound has reached the picture after it; a sound that stalled along with
// the player gains nothing from skipping (under PictLock).
bool LateForSoundLocked(PlaybackContext& ctx, double now) {
  if (ctx.Paused || !FollowingSound(ctx, now)) return true;
  const double nextPts =
      ctx.PictqSize > 1 ? ctx.Pictq[(ctx.PictqRindex + 1) % kPictureQueueSize].Pts : ctx.DecoderVideoClock;
  return GetAudioClock(ctx) >= nextPts;
}

// Playback starts with the sound (under PictLock, event-loop thread): the
// first picture is held until the device has its first samples, then shown
// when the sound reaches it, with the pictures after it moved as much. A
// sound that does not come soon, or that starts far from the picture, is
// left to the sync rule. True when vp may be shown now.
bool AlignWithSoundLocked(PlaybackContext& ctx, QueuedPicture& vp, double now) {
  if (ctx.AudioIndex < 0 || ctx.Paused) {
    ctx.SoundAligned = true;
    return true;
  }
  if (!ctx.Clock.Started()) {
    if (ctx.SoundWaitStart == 0) ctx.SoundWaitStart = now;
    if (now - ctx.SoundWaitStart < kSoundStartWait) return false;
    ctx.SoundAligned = true;
    return true;
  }
  ctx.SoundAligned = true;
  const double wait = (vp.Pts - ctx.Clock.Value(now)) / ctx.Clock.DeviceRate();
  if (wait <= 0 || wait >= kSoundStartWait) return true;
  const double shift = now + wait - vp.TargetClock;
  for (int i = 0; i < ctx.PictqSize; ++i) ctx.Pictq[(ctx.PictqRindex + i) % kPictureQueueSize].TargetClock += shift;
  std::lock_guard<std::mutex> clock(ctx.ClockLock);
  ctx.FrameTimer += shift;
  return false;
}

}  // namespace

void VideoThreadMain(PlaybackContext* c) {
  PlaybackContext& ctx = *c;
  FramePtr decoded(lib::avutil.av_frame_alloc());
  DecodeState st;
  VideoFilter filter;
  if (!decoded) return;
  for (;;) {
    while (ctx.Paused && !ctx.VideoQ.Aborted() && !ctx.PausedBeforeSeek && ctx.StartPausedCounter == 0)
      std::this_thread::sleep_for(10ms);
    const int ret = GetVideoFrame(ctx, st, decoded.get());
    if (ret < 0) break;
    if (ret == 0) continue;
    if (!filter.Graph || filter.Width != decoded->width || filter.Height != decoded->height ||
        filter.Format != decoded->format) {
      if (!BuildFilter(ctx, filter, decoded.get())) {
        ctx.Player->Log(LogLevel::llError, "Cannot set up the video filter graph");
        lib::avutil.av_frame_unref(decoded.get());
        filter = VideoFilter{};
        continue;
      }
    }
    if (lib::avfilter.av_buffersrc_add_frame_flags(filter.Src, decoded.get(), 0) < 0) {
      lib::avutil.av_frame_unref(decoded.get());
      continue;
    }
    bool aborted = false;
    for (;;) {
      FramePtr out(lib::avutil.av_frame_alloc());
      if (!out || lib::avfilter.av_buffersink_get_frame(filter.Sink, out.get()) < 0) break;
      if (HandlePicture(ctx, out) < 0) {
        aborted = true;
        break;
      }
    }
    if (aborted) break;
  }
}

void WakePictureQueue(PlaybackContext& ctx) {
  std::lock_guard<std::mutex> guard(ctx.PictLock);
  ctx.PictCond.notify_all();
}

void VideoRefresh(PlaybackContext& ctx, bool advance) {
  if (ctx.VideoIndex < 0) {
    if (ctx.AudioIndex >= 0) DrawAudioDisplay(ctx);
    CheckPositionAndEnd(ctx);
    return;
  }
  bool dropped = false;
  for (;;) {
    std::unique_lock<std::mutex> guard(ctx.PictLock);
    if (ctx.PictqSize == 0) {
      guard.unlock();
      if (!advance) RedrawCurrent(ctx);
      if (dropped) return;
      break;
    }
    QueuedPicture& vp = ctx.Pictq[ctx.PictqRindex];
    const double now = NowSeconds();
    if (now < vp.TargetClock) return;
    // The first picture is shown even when the sound has gone past it.
    const bool first = !ctx.SoundAligned;
    if (first && !AlignWithSoundLocked(ctx, vp, now)) return;
    {
      std::lock_guard<std::mutex> clock(ctx.ClockLock);
      ctx.CurrentPts = vp.Pts;
      ctx.CurrentPtsDrift = vp.Pts - now;
      ctx.CurrentPos = vp.Pos;
    }
    const double next = ctx.PictqSize > 1 ? ctx.Pictq[(ctx.PictqRindex + 1) % kPictureQueueSize].TargetClock
                                          : vp.TargetClock + ctx.DecoderVideoClock - vp.Pts;
    const bool skip = ctx.SkipAfterSeek;
    if ((!first && !ctx.LiveCapture && now > next && LateForSoundLocked(ctx, now)) || skip) {
      ctx.SkipRatio *= 1.05f;
      if (ctx.PictqSize > 1 || now > next + kLatePictureMargin || skip) {
        ctx.PictqRindex = (ctx.PictqRindex + 1) % kPictureQueueSize;
        --ctx.PictqSize;
        ctx.PictCond.notify_all();
        dropped = true;
        continue;
      }
    }
    guard.unlock();
    ExpireSubtitles(ctx, vp.Pts);
    PresentPicture(ctx, vp);
    if (advance) {
      guard.lock();
      ctx.PictqRindex = (ctx.PictqRindex + 1) % kPictureQueueSize;
      --ctx.PictqSize;
      ctx.PictCond.notify_all();
    }
    break;
  }
  if (!dropped) CheckPositionAndEnd(ctx);
}

}  // namespace zelvo::player
