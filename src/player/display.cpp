// Picture output into the surface: the picture area, the aspect rectangle,
// the waveform and spectrum of files without pictures, and the picture hook.
//
// Threads: everything here runs in the event-loop thread, except
// RunPictureHook (video decoder thread).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "media/bitmap.h"
#include "media/utils.h"
#include "player/display_geometry.h"
#include "player/player_core.h"

namespace zelvo::player {

namespace {

// Returns index modulo kSampleArraySize, moved into 0 to size - 1: C++ % keeps the sign of a
// negative index, so with a size S, -3 becomes S - 3.
int Wrap(int index) {
  index %= kSampleArraySize;
  return index < 0 ? index + kSampleArraySize : index;
}

// Resizes and zero-clears the canvas, and restarts the spectrum sweep at column 0, only when the
// area's size has changed.
void EnsureCanvas(PlaybackContext& ctx) {
  if (!ctx.Canvas) ctx.Canvas = std::make_unique<zelvo::Bitmap>();
  if (ctx.Canvas->Width() != ctx.AreaWidth || ctx.Canvas->Height() != ctx.AreaHeight) {
    ctx.Canvas->SetSize(ctx.AreaWidth, ctx.AreaHeight);
    std::memset(ctx.Canvas->Bits(), 0, static_cast<size_t>(ctx.Canvas->Stride()) * ctx.AreaHeight);
    ctx.SpectrumColumn = 0;
  }
}

// Paints pixel x in rows y to y + height - 1, clipped to the canvas rows but not its width; pixels
// are 3 bytes in blue, green, red order.
void FillColumn(zelvo::Bitmap& canvas, int x, int y, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  for (int row = std::max(y, 0); row < std::min(y + height, canvas.Height()); ++row) {
    std::uint8_t* p = canvas.ScanLine(row) + x * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
}

// The start of the samples to show, and a copy of them (frames x channels).
std::vector<std::int16_t> TakeSamples(PlaybackContext& ctx, int channels, int frames) {
  // Zero-filled, so a call made before any sound has been appended returns silence.
  std::vector<std::int16_t> out(static_cast<size_t>(frames) * channels + 10 * channels, 0);
  std::lock_guard<std::mutex> guard(ctx.SampleLock);
  if (ctx.SampleArray.empty()) return out;
  const auto& s = ctx.SampleArray;
  // While paused, the start from the last call is reused, so the picture holds still.
  if (!ctx.Paused) {
    // Delay in frames: the decoded frames not yet handed over, less those played since the
    // callback, plus two widths. For stereo, 4096 bytes left (1024 frames), 10 ms at 44100 Hz
    // (441) and frames 640 give 1024 - 441 + 1280 = 1863.
    int delay = ctx.AudioBufLeftForDisplay / (2 * channels);
    const std::int64_t callback = ctx.CallbackTimeUs;
    if (callback != 0) {
      const auto nowUs = static_cast<std::int64_t>(NowSeconds() * 1000000.0);
      delay -= static_cast<int>(static_cast<std::int64_t>(ctx.AudioRate) * (nowUs - callback) / 1000000);
    }
    delay += 2 * frames;
    if (delay < frames) delay = frames;
    int start = Wrap(ctx.SampleArrayIndex - delay * channels);
    if (ctx.WaveformMode == 1) {
      // Steady picture: start where the wave crosses zero with the steepest fall.
      int best = INT_MIN, bestStart = start;
      // Steps back up to 1000 samples a frame at a time. (b ^ c) < 0 holds when frames 4 and 5
      // differ in sign. The fall from frame 0 to frame 9 scores the crossing. With no crossing,
      // start stays.
      for (int i = 0; i < 1000; i += channels) {
        const int idx = Wrap(start - i);
        const int a = s[idx], b = s[Wrap(idx + 4 * channels)], c = s[Wrap(idx + 5 * channels)];
        const int d = s[Wrap(idx + 9 * channels)];
        if ((b ^ c) < 0 && a - d > best) {
          best = a - d;
          bestStart = idx;
        }
      }
      start = bestStart;
    }
    ctx.LastWaveStart = start;
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = s[Wrap(ctx.LastWaveStart + static_cast<int>(i))];
  return out;
}

void DrawWaveform(PlaybackContext& ctx, int channels) {
  const int width = ctx.AreaWidth, height = ctx.AreaHeight;
  const std::vector<std::int16_t> s = TakeSamples(ctx, channels, width);
  zelvo::Bitmap& canvas = *ctx.Canvas;
  std::memset(canvas.Bits(), 0, static_cast<size_t>(canvas.Stride()) * height);
  const int band = height / channels;
  for (int ch = 0; ch < channels; ++ch) {
    const int centre = ch * band + band / 2;
    int i = ch;
    for (int x = 0; x < width; ++x, i += channels) {
      // Scales full scale to just under 45% of the band. A band of 200 gives a factor of 90, so
      // sample 16384 is (16384 * 90) >> 15 = 45 rows above the centre.
      const int v = (s[i] * (band * 9 / 20)) >> 15;
      if (v > 0) FillColumn(canvas, x, centre - v, v, 255, 255, 255);
      else if (v < 0) FillColumn(canvas, x, centre, -v, 255, 255, 255);
    }
  }
  // White lines between the channel bands, kept on the canvas.
  for (int ch = 1; ch < channels; ++ch) {
    std::uint8_t* row = canvas.ScanLine(std::min(ch * band, height - 1));
    std::memset(row, 255, static_cast<size_t>(width) * 3);
  }
  ctx.Surface->PresentDrawing(canvas, SurfaceRect{0, 0, width, height});
}

// bits is the smallest with 2^bits >= 2 * height, so n >= height. For height 300: 1024 >= 600,
// bits 10, n 512. The transform and its 4n-float buffer (2n per shown channel) are rebuilt only
// when bits changes. A failed init returns here and is retried on the next call.
void DrawSpectrum(PlaybackContext& ctx, int channels) {
  const int width = ctx.AreaWidth, height = ctx.AreaHeight;
  int bits = 1;
  while ((1 << bits) < 2 * height) ++bits;
  const int n = 1 << (bits - 1);  // frequencies shown; the transform takes 2n samples
  if (bits != ctx.RdftBits || !ctx.Rdft) {
    if (ctx.Rdft) lib::avcodec.av_rdft_end(ctx.Rdft);
    ctx.Rdft = lib::avcodec.av_rdft_init(bits, DFT_R2C);
    ctx.RdftBits = bits;
    ctx.RdftData.assign(static_cast<size_t>(4) * n, 0.0f);
  }
  if (!ctx.Rdft) return;
  const int shown = std::min(channels, 2);
  const std::vector<std::int16_t> s = TakeSamples(ctx, channels, 2 * n);
  for (int ch = 0; ch < shown; ++ch) {
    float* data = ctx.RdftData.data() + static_cast<size_t>(2) * n * ch;
    for (int x = 0; x < 2 * n; ++x) {
      // Weights each sample by 1 - w², with w running from -1 up to nearly 1. The first sample
      // gets zero and the middle sample gets the full weight.
      const double w = (x - n) / static_cast<double>(n);
      data[x] = static_cast<float>(s[static_cast<size_t>(x) * channels + ch] * (1.0 - w * w));
    }
    lib::avcodec.av_rdft_calc(ctx.Rdft, data);
  }
  zelvo::Bitmap& canvas = *ctx.Canvas;
  const int x = ctx.SpectrumColumn;
  const float* d0 = ctx.RdftData.data();
  // With one channel both colours read the same data, so the column is grey.
  const float* d1 = shown == 2 ? d0 + static_cast<size_t>(2) * n : d0;
  for (int y = 0; y < height && y < n; ++y) {
    const auto mag = [&](const float* d) {
      // Bin y's real and imaginary pair, scaled down by sqrt(n), then square-rooted to lift faint
      // bins, rounded and capped at 255.
      const double m = std::sqrt(std::hypot(d[2 * y], d[2 * y + 1]) / std::sqrt(static_cast<double>(n)));
      return static_cast<int>(std::min(255.0, std::round(m)));
    };
    const int a = mag(d0), b = mag(d1);
    // Row height - 1 - y: the lowest frequency on the area's last row.
    std::uint8_t* p = canvas.ScanLine(height - 1 - y) + x * 3;
    p[0] = static_cast<std::uint8_t>((a + b) / 2);
    p[1] = static_cast<std::uint8_t>(b);
    p[2] = static_cast<std::uint8_t>(a);
  }
  // Only the new column is presented. The column then advances and wraps to 0 at the area's width.
  ctx.Surface->PresentDrawing(canvas, SurfaceRect{x, 0, 1, height});
  ctx.SpectrumColumn = x + 1 >= width ? 0 : x + 1;
}

void Present(PlaybackContext& ctx, const AVFrame* frame, int width, int height, double pts) {
  PlayerCore& player = *ctx.Player;
  const double aspect = DisplayAspect(player.AspectRatio, width, height, frame->sample_aspect_ratio.num,
                                      frame->sample_aspect_ratio.den, ctx.AreaWidth, ctx.AreaHeight);
  const SurfaceRect rect =
      AspectRectangle(aspect, SurfaceRect{ctx.AreaLeft, ctx.AreaTop, ctx.AreaWidth, ctx.AreaHeight});
  // Without a surface only ShownRect is updated.
  if (ctx.Surface) {
    SurfacePicture picture;
    for (int i = 0; i < 3; ++i) {
      picture.Data[i] = frame->data[i];
      picture.LineSize[i] = frame->linesize[i];
    }
    picture.Width = width;
    picture.Height = height;
    picture.Pts = pts;
    ctx.Surface->PresentPicture(picture, rect);
  }
  std::lock_guard<std::mutex> guard(ctx.ShownLock);
  ctx.ShownRect = rect;
}

}  // namespace

int VideoOpen(PlaybackContext& ctx, bool force) {
  PlayerCore& player = *ctx.Player;
  int w, h;
  // The size comes from the player's screen when set, else the output size, else 640x480. A
  // negative size is stored as 0, which makes DrawAudioDisplay draw nothing.
  if (player.ScreenWidth > 0) {
    w = player.ScreenWidth;
    h = player.ScreenHeight;
  } else if (ctx.OutWidth > 0) {
    w = ctx.OutWidth;
    h = ctx.OutHeight;
  } else {
    w = 640;
    h = 480;
  }
  if (!force && ctx.ScreenOpen && ctx.AreaWidth == w && ctx.AreaHeight == h) return 0;
  ctx.ScreenOpen = true;
  ctx.AreaWidth = std::max(w, 0);
  ctx.AreaHeight = std::max(h, 0);
  return 0;
}

void PresentPicture(PlaybackContext& ctx, QueuedPicture& vp) {
  if (!ctx.ScreenOpen) VideoOpen(ctx, false);
  // With a waveform or spectrum mode and an audio stream, the audio display is drawn instead of
  // the picture.
  if (ctx.WaveformMode != 0 && ctx.AudioIndex >= 0) {
    DrawAudioDisplay(ctx);
    return;
  }
  if (!vp.Frame) return;
  FramePtr shown(lib::avutil.av_frame_clone(vp.Frame.get()));
  if (!shown) return;
  BlendSubtitle(ctx, shown.get(), vp.Pts);
  // Captures see the picture from the moment the surface gets it.
  const AVFrame* frame = shown.get();
  {
    // Stored before presenting, so RedrawCurrent and captures find it. frame still points at the
    // object ctx.Shown now owns.
    std::lock_guard<std::mutex> guard(ctx.ShownLock);
    ctx.Shown = std::move(shown);
    ctx.ShownPts = vp.Pts;
  }
  Present(ctx, frame, vp.Width, vp.Height, vp.Pts);
}

void RedrawCurrent(PlaybackContext& ctx) {
  if (!ctx.ScreenOpen) VideoOpen(ctx, false);
  if (ctx.WaveformMode != 0 && ctx.AudioIndex >= 0) {
    DrawAudioDisplay(ctx);
    return;
  }
  FramePtr shown;
  double pts;
  {
    std::lock_guard<std::mutex> guard(ctx.ShownLock);
    if (!ctx.Shown) return;
    // Cloned under the lock and presented outside it. Sizes are rounded down to even, so 721
    // becomes 720.
    shown.reset(lib::avutil.av_frame_clone(ctx.Shown.get()));
    pts = ctx.ShownPts;
  }
  if (shown) Present(ctx, shown.get(), shown->width & ~1, shown->height & ~1, pts);
}

void DrawAudioDisplay(PlaybackContext& ctx) {
  if (!ctx.Surface || ctx.WaveformMode == 0 || ctx.AudioIndex < 0) return;
  if (!ctx.ScreenOpen) VideoOpen(ctx, false);
  if (ctx.AreaWidth <= 0 || ctx.AreaHeight <= 0) return;
  EnsureCanvas(ctx);
  const int channels = std::max(ctx.AudioChannels, 1);
  // Mode 1 is the waveform; any other nonzero mode is the spectrum. channels is at least 1, so
  // height / channels never divides by zero.
  if (ctx.WaveformMode == 1) DrawWaveform(ctx, channels);
  else DrawSpectrum(ctx, channels);
}

void RunPictureHook(PlaybackContext& ctx, AVFrame* frame, double pts) {
  PlayerCore& player = *ctx.Player;
  if (!player.Hook) return;
  HookEvent handler = player.HookHandler();
  if (!handler) return;
  // The frame is made writable first because the hook's drawing is converted back into its planes
  // below.
  if (lib::avutil.av_frame_make_writable(frame) < 0) return;
  const int w = frame->width, h = frame->height;
  PictureConverter& conv = ctx.HookConverter;
  if (!PictureToBitmap(conv, frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format), h, w)) {
    player.Log(LogLevel::llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  zelvo::Bitmap& bitmap = *conv.Bitmap;
  // Microseconds from the start: pts 12.5 s with StartTime 2,000,000 gives 10,500,000.
  const std::int64_t ptsUs = std::llround(pts * 1000000.0) - ctx.StartTime;
  // The handler runs under the bitmap's canvas lock. If it throws, the error is logged and the
  // frame is not rewritten.
  try {
    std::lock_guard<std::mutex> canvas(bitmap.CanvasLock());
    handler(player.Self, bitmap, ptsUs);
  } catch (const std::exception& e) {
    player.Log(LogLevel::llError, std::string("Error occurs OnHook: ") + e.what());
    return;
  } catch (...) {
    player.Log(LogLevel::llError, "Error occurs OnHook: unknown exception");
    return;
  }
  // The cached context is released to the library, which reuses or replaces it, then owned again.
  SwsContext* sws = lib::swscale.sws_getCachedContext(conv.ScaleContext2.release(), w, h, AV_PIX_FMT_BGR24, w, h,
                                                      static_cast<AVPixelFormat>(frame->format), SWS_BICUBIC,
                                                      nullptr, nullptr, nullptr);
  conv.ScaleContext2.reset(sws);
  if (!sws) {
    player.Log(LogLevel::llError, "Cannot initialize the fromRGB conversion context");
    return;
  }
  const std::uint8_t* src[4] = {bitmap.Bits(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {bitmap.Stride(), 0, 0, 0};
  lib::swscale.sws_scale(sws, src, srcStride, 0, h, frame->data, frame->linesize);
}

void FreeDisplay(PlaybackContext& ctx) {
  if (ctx.Rdft) lib::avcodec.av_rdft_end(ctx.Rdft);
  // Nulled so a later DrawSpectrum builds a new transform.
  ctx.Rdft = nullptr;
  ctx.Canvas.reset();
  std::lock_guard<std::mutex> guard(ctx.ShownLock);
  ctx.Shown.reset();
}

}  // namespace zelvo::player
