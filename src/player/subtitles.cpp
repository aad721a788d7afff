// Bitmap subtitles: the subtitle thread decodes them into a queue of four,
// the refresh drops the ones whose time has passed and blends the due one
// into the picture shown.
//
// Threads: the subtitle thread fills the queue; the event loop expires and
// blends; SubLock guards the queue.
#include <algorithm>

#include "player/player_core.h"

namespace zelvo::player {

namespace {

using namespace std::chrono_literals;

constexpr int kScaleBits = 10;
constexpr int kOneHalf = 1 << (kScaleBits - 1);
constexpr int Fix(double x) { return static_cast<int>(x * (1 << kScaleBits) + 0.5); }

// ARGB palette entries to AYUV, studio-range BT.601.
void PaletteToYuva(AVSubtitleRect* rect) {
  auto* pal = reinterpret_cast<std::uint32_t*>(rect->data[1]);
  if (!pal) return;
  for (int i = 0; i < rect->nb_colors; ++i) {
    const std::uint32_t c = pal[i];
    const int a = c >> 24, r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    const int y = (Fix(0.29900 * 219.0 / 255.0) * r + Fix(0.58700 * 219.0 / 255.0) * g +
                   Fix(0.11400 * 219.0 / 255.0) * b + (kOneHalf + (16 << kScaleBits))) >>
                  kScaleBits;
    const int u = ((-Fix(0.16874 * 224.0 / 255.0) * r - Fix(0.33126 * 224.0 / 255.0) * g +
                    Fix(0.50000 * 224.0 / 255.0) * b + kOneHalf - 1) >>
                   kScaleBits) +
                  128;
    const int v = ((Fix(0.50000 * 224.0 / 255.0) * r - Fix(0.41869 * 224.0 / 255.0) * g -
                    Fix(0.08131 * 224.0 / 255.0) * b + kOneHalf - 1) >>
                   kScaleBits) +
                  128;
    pal[i] = (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(std::clamp(y, 0, 255)) << 16) |
             (static_cast<std::uint32_t>(std::clamp(u, 0, 255)) << 8) | static_cast<std::uint32_t>(std::clamp(v, 0, 255));
  }
}

// Blends in integer math with alpha 0..255 as the weight of src; for example dst 100, src 200,
// alpha 128 gives (100*127 + 200*128) / 255 = 150, and alpha 255 gives src exactly.
std::uint8_t Mix(std::uint8_t dst, int src, int alpha) {
  return static_cast<std::uint8_t>((dst * (255 - alpha) + src * alpha) / 255);
}

// Draws one palettized rectangle onto a three-plane picture, skipping pixels that fall outside the
// frame and fully transparent palette entries. It expects the palette to have already been turned
// into AYUV by PaletteToYuva.
void BlendRect(AVFrame* frame, const AVSubtitleRect* rect) {
  const auto* pal = reinterpret_cast<const std::uint32_t*>(rect->data[1]);
  if (!pal || !rect->data[0]) return;
  for (int y = 0; y < rect->h; ++y) {
    const int fy = rect->y + y;
    if (fy < 0 || fy >= frame->height) continue;
    for (int x = 0; x < rect->w; ++x) {
      const int fx = rect->x + x;
      if (fx < 0 || fx >= frame->width) continue;
      const std::uint32_t c = pal[rect->data[0][y * rect->linesize[0] + x]];
      const int a = c >> 24;
      if (a == 0) continue;
      std::uint8_t& luma = frame->data[0][fy * frame->linesize[0] + fx];
      luma = Mix(luma, (c >> 16) & 0xff, a);
      // Planes 1 and 2 are indexed at half width and half height. Chroma is mixed only from the
      // pixel at even x and even y, so each chroma sample is blended once per 2x2 block.
      if ((fx & 1) == 0 && (fy & 1) == 0) {
        std::uint8_t& cb = frame->data[1][(fy / 2) * frame->linesize[1] + fx / 2];
        std::uint8_t& cr = frame->data[2][(fy / 2) * frame->linesize[2] + fx / 2];
        cb = Mix(cb, (c >> 8) & 0xff, a);
        cr = Mix(cr, c & 0xff, a);
      }
    }
  }
}

// The caller must hold SubLock and have SubqSize > 0. The notify wakes SubtitleThreadMain if it is
// waiting for a free slot.
void FreeHeadLocked(PlaybackContext& ctx) {
  QueuedSubtitle& sp = ctx.Subq[ctx.SubqRindex];
  if (sp.Valid) lib::avcodec.avsubtitle_free(&sp.Sub);
  sp.Valid = false;
  ctx.SubqRindex = (ctx.SubqRindex + 1) % kSubtitleQueueSize;
  --ctx.SubqSize;
  ctx.SubCond.notify_all();
}

}  // namespace

void SubtitleThreadMain(PlaybackContext* c) {
  PlaybackContext& ctx = *c;
  for (;;) {
    while (ctx.Paused && !ctx.SubtitleQ.Aborted()) std::this_thread::sleep_for(10ms);
    QueuedPacket item;
    // Get returns a negative value once the queue is aborted, which ends the thread.
    if (ctx.SubtitleQ.Get(item, true) < 0) break;
    if (item.Flush) {
      lib::avcodec.avcodec_flush_buffers(ctx.SubtitleDec.get());
      // Sets a flag instead of touching the queue here; the next ExpireSubtitles call drops
      // everything queued before the flush.
      ctx.SubtitleStreamChanged = true;
      continue;
    }
    int index;
    {
      std::unique_lock<std::mutex> guard(ctx.SubLock);
      // The slot index is reserved under the lock but filled only after decoding, outside it. This
      // works because only this thread advances SubqWindex, so the index is still the write slot
      // when it is published at 280.
      ctx.SubCond.wait(guard, [&] { return ctx.SubqSize < kSubtitleQueueSize || ctx.SubtitleQ.Aborted(); });
      if (ctx.SubtitleQ.Aborted()) break;
      index = ctx.SubqWindex;
    }
    AVSubtitle sub{};
    int got = 0;
    AVPacket* pkt = item.Packet.get();
    // Converted to seconds through the stream time base; a packet without pts is taken as 0.
    const double pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts * av_q2d(ctx.SubtitleTimeBase) : 0;
    // On failure or no output the reserved slot stays empty and SubqSize is unchanged.
    if (lib::avcodec.avcodec_decode_subtitle2(ctx.SubtitleDec.get(), &sub, &got, pkt) < 0 || !got) continue;
    if (sub.format != 0) {  // text subtitles are not drawn
      lib::avcodec.avsubtitle_free(&sub);
      continue;
    }
    for (unsigned i = 0; i < sub.num_rects; ++i) PaletteToYuva(sub.rects[i]);
    std::lock_guard<std::mutex> guard(ctx.SubLock);
    QueuedSubtitle& sp = ctx.Subq[index];
    sp.Sub = sub;
    sp.Pts = pts;
    sp.Valid = true;
    ctx.SubqWindex = (index + 1) % kSubtitleQueueSize;
    ++ctx.SubqSize;
  }
}

void FreeSubtitles(PlaybackContext& ctx) {
  std::lock_guard<std::mutex> guard(ctx.SubLock);
  while (ctx.SubqSize > 0) FreeHeadLocked(ctx);
}

// Both tests treat display times as milliseconds offset from the subtitle's pts. For example, with
// Pts 10.0 and end_display_time 2500, the head is freed once pts passes 12.5. It is also freed
// earlier if the next queued subtitle's start time has passed.
void ExpireSubtitles(PlaybackContext& ctx, double pts) {
  if (ctx.SubtitleIndex < 0) return;
  std::lock_guard<std::mutex> guard(ctx.SubLock);
  if (ctx.SubtitleStreamChanged.exchange(false)) {
    while (ctx.SubqSize > 0) FreeHeadLocked(ctx);
    return;
  }
  while (ctx.SubqSize > 0) {
    const QueuedSubtitle& sp = ctx.Subq[ctx.SubqRindex];
    const QueuedSubtitle* next = ctx.SubqSize > 1 ? &ctx.Subq[(ctx.SubqRindex + 1) % kSubtitleQueueSize] : nullptr;
    const bool ended = pts > sp.Pts + sp.Sub.end_display_time / 1000.0;
    const bool superseded = next && pts > next->Pts + next->Sub.start_display_time / 1000.0;
    if (!ended && !superseded) break;
    FreeHeadLocked(ctx);
  }
}

// Only the head of the queue is drawn, and only once its start time is reached.
void BlendSubtitle(PlaybackContext& ctx, AVFrame* frame, double pts) {
  if (ctx.SubtitleIndex < 0) return;
  std::lock_guard<std::mutex> guard(ctx.SubLock);
  if (ctx.SubqSize == 0) return;
  const QueuedSubtitle& sp = ctx.Subq[ctx.SubqRindex];
  if (sp.Pts + sp.Sub.start_display_time / 1000.0 > pts) return;
  // av_frame_make_writable gives the frame its own buffer when the data is shared. If that fails,
  // the picture is shown without the subtitle.
  if (lib::avutil.av_frame_make_writable(frame) < 0) return;
  for (unsigned i = 0; i < sp.Sub.num_rects; ++i)
    if (sp.Sub.rects[i]->type == SUBTITLE_BITMAP) BlendRect(frame, sp.Sub.rects[i]);
}

}  // namespace zelvo::player
