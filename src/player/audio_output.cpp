// Sound: a device per player through the sound library, its callback, and
// decoding into signed 16-bit samples at the stream's rate with 1 or 2
// channels.
//
// Threads: the callback runs in the sound library's own thread; it alone
// touches the audio decoder, converter and buffers while the device is open.
// The device is opened by the reader and closed by PlaybackClose.
#include <algorithm>
#include <cstring>

#include "media/sdl_entries.h"
#include "media/utils.h"
#include "player/player_core.h"

namespace zelvo::player {

namespace {

constexpr int kSilenceBytes = 1024;

// Converts the decoded frame into ctx.AudioBuf; bytes, or -1 when dropped.
int ConvertFrame(PlaybackContext& ctx, AVFrame* frame) {
  PlayerCore* player = ctx.Player;
  const int channels = frame->ch_layout.nb_channels;
  if (!ctx.Swr || frame->format != ctx.SwrSrcFormat || frame->sample_rate != ctx.SwrSrcRate ||
      channels != ctx.SwrSrcChannels) {
    AVChannelLayout outLayout{};
    lib::avutil.av_channel_layout_default(&outLayout, ctx.AudioChannels);
    SwrContext* swr = nullptr;
    int ret = lib::avcodec.swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, ctx.AudioRate, &frame->ch_layout,
                                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                                nullptr);
    ctx.Swr.reset(swr);
    if (ret < 0 || lib::avcodec.swr_init(swr) < 0) {
      ctx.Swr.reset();
      const char* from = lib::avutil.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
      player->Log(LogLevel::llError, Format("Cannot convert %s sample format to %s sample format",
                                            from ? from : "?", lib::avutil.av_get_sample_fmt_name(AV_SAMPLE_FMT_S16)));
      return -1;
    }
    ctx.SwrSrcFormat = frame->format;
    ctx.SwrSrcRate = frame->sample_rate;
    ctx.SwrSrcChannels = channels;
  }
  const int outSamples = lib::avcodec.swr_get_out_samples(ctx.Swr.get(), frame->nb_samples);
  const int bytesPerSample = 2 * ctx.AudioChannels;
  const size_t need = static_cast<size_t>(std::max(outSamples, 0)) * bytesPerSample;
  if (ctx.AudioBuf.size() < need) ctx.AudioBuf.resize(need);
  std::uint8_t* out[1] = {ctx.AudioBuf.data()};
  const int got = lib::avcodec.swr_convert(ctx.Swr.get(), out, outSamples,
                                           const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) {
    player->Log(LogLevel::llError, "av_audio_convert() failed");
    return -1;
  }
  return got * bytesPerSample;
}

// Decodes the next block of samples into ctx.AudioBuf: bytes, or -1 when
// there is nothing to play now (no packet, paused, aborted).
int AudioDecodeFrame(PlaybackContext& ctx) {
  AVCodecContext* dec = ctx.AudioDec.get();
  AVFrame* frame = ctx.AudioFrame.get();
  for (;;) {
    while (!ctx.AudioDecoderDrained) {
      int ret = lib::avcodec.avcodec_receive_frame(dec, frame);
      if (ret == AVERROR(EAGAIN)) break;
      if (ret == AVERROR_EOF) {
        ctx.AudioDecoderDrained = true;
        break;
      }
      if (ret < 0) {
        ctx.Player->Log(LogLevel::llInfo, "avcodec_decode_audio2() failed");
        break;
      }
      // A timestamp puts the clock at the frame's start; it then runs on by
      // what was decoded.
      if (frame->pts != AV_NOPTS_VALUE) ctx.AudioClockEnd = frame->pts * av_q2d(ctx.AudioTimeBase);
      const int bytes = ConvertFrame(ctx, frame);
      const int samples = frame->nb_samples;
      const int rate = frame->sample_rate;
      lib::avutil.av_frame_unref(frame);
      if (bytes <= 0) continue;
      ctx.AudioClockEnd += static_cast<double>(samples) / rate;
      return bytes;
    }
    if (ctx.Paused || ctx.AbortRequest) return -1;
    QueuedPacket item;
    if (ctx.AudioQ.Get(item, false) <= 0) return -1;
    if (item.Flush) {
      ctx.Clock.Discontinuity();
      lib::avcodec.avcodec_flush_buffers(dec);
      ctx.AudioDecoderDrained = false;
      if (ctx.Swr) lib::avcodec.swr_close(ctx.Swr.get()), ctx.Swr.reset();
      continue;
    }
    if (ctx.AudioDecoderDrained) continue;
    int ret = lib::avcodec.avcodec_send_packet(dec, item.Packet->size > 0 ? item.Packet.get() : nullptr);
    if (ret < 0 && ret != AVERROR_EOF) ctx.Player->Log(LogLevel::llInfo, "avcodec_decode_audio2() failed");
  }
}

void AppendSamples(PlaybackContext& ctx, const std::uint8_t* data, int bytes) {
  const auto* samples = reinterpret_cast<const std::int16_t*>(data);
  int n = bytes / 2;
  std::lock_guard<std::mutex> guard(ctx.SampleLock);
  if (ctx.SampleArray.empty()) ctx.SampleArray.assign(kSampleArraySize, 0);
  while (n > 0) {
    int len = std::min(n, kSampleArraySize - ctx.SampleArrayIndex);
    std::memcpy(ctx.SampleArray.data() + ctx.SampleArrayIndex, samples, static_cast<size_t>(len) * 2);
    samples += len;
    ctx.SampleArrayIndex += len;
    if (ctx.SampleArrayIndex >= kSampleArraySize) ctx.SampleArrayIndex = 0;
    n -= len;
  }
}

// Playback starts with the first picture: until one is queued (or a while
// has passed, for a video stream that yields none) the device plays silence,
// so that the sound does not run ahead while the video decoder starts up.
bool SoundMayStart(PlaybackContext& ctx, double now) {
  if (ctx.SoundStarted) return true;
  if (ctx.SoundWaitSince == 0) ctx.SoundWaitSince = now;
  const int video = ctx.HasVideo;  // -1 while the reader still opens the streams
  if (video != 0 && !ctx.FirstPictureQueued && now - ctx.SoundWaitSince < kSoundStartWait) return false;
  ctx.SoundStarted = true;
  return true;
}

void AudioCallback(void* opaque, Uint8* stream, int len) {
  auto& ctx = *static_cast<PlaybackContext*>(opaque);
  PlayerCore* player = ctx.Player;
  const double callbackTime = NowSeconds();
  ctx.CallbackTimeUs = static_cast<std::int64_t>(callbackTime * 1000000.0);
  std::memset(stream, 0, static_cast<size_t>(len));
  const int frameBytes = 2 * ctx.AudioChannels;
  const double bytesPerSecond = static_cast<double>(frameBytes) * ctx.AudioRate;
  while (len > 0) {
    if (ctx.AudioBufIndex >= ctx.AudioBufSize) {
      const int size = SoundMayStart(ctx, callbackTime) ? AudioDecodeFrame(ctx) : -1;
      if (ctx.AudioQ.Aborted()) break;
      if (size < 0) {
        ctx.AudioBufSilent = true;
        ctx.AudioBufSize = kSilenceBytes;
        if (ctx.AudioBuf.size() < static_cast<size_t>(kSilenceBytes)) ctx.AudioBuf.resize(kSilenceBytes);
        std::memset(ctx.AudioBuf.data(), 0, kSilenceBytes);
      } else {
        ctx.AudioBufSilent = false;
        ctx.AudioBufSize = size;
        if (ctx.WaveformMode != 0) AppendSamples(ctx, ctx.AudioBuf.data(), size);
      }
      ctx.AudioBufIndex = 0;
    }
    const int len1 = std::min(len, ctx.AudioBufSize - ctx.AudioBufIndex);
    // Muted or not, real samples move the clock; silence holds it.
    const double streamTime = ctx.AudioClockEnd - (ctx.AudioBufSize - ctx.AudioBufIndex) / bytesPerSecond;
    ctx.Clock.Add(len1 / frameBytes, streamTime, ctx.AudioBufSilent);
    if (!ctx.AudioBufSilent) {
      const int volume = player->AudioVolume;
      if (!player->Mute && volume > 0)
        lib::sdl.SDL_MixAudioFormat(stream, ctx.AudioBuf.data() + ctx.AudioBufIndex, AUDIO_S16SYS,
                               static_cast<Uint32>(len1), std::min(volume, SDL_MIX_MAXVOLUME));
    }
    len -= len1;
    stream += len1;
    ctx.AudioBufIndex += len1;
  }
  ctx.Clock.Add(len / frameBytes, 0, true);  // what an abort left unwritten is silence
  ctx.Clock.Commit(callbackTime);
  std::lock_guard<std::mutex> guard(ctx.SampleLock);
  ctx.AudioBufLeftForDisplay = ctx.AudioBufSilent ? 0 : ctx.AudioBufSize - ctx.AudioBufIndex;
}

}  // namespace

bool OpenAudioDevice(PlaybackContext& ctx) {
  SDL_AudioSpec want{}, have{};
  want.freq = ctx.AudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(ctx.AudioChannels);
  want.silence = 0;
  want.samples = 1024;
  want.callback = AudioCallback;
  want.userdata = &ctx;
  const SDL_AudioDeviceID dev = lib::sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    ctx.Player->Log(LogLevel::llError, std::string("SDL_OpenAudio() failed: ") + lib::sdl.SDL_GetError());
    return false;
  }
  ctx.AudioDevice = dev;
  // The device holds one granted buffer ahead of the block being handed over.
  ctx.Clock.Configure(ctx.AudioRate, have.samples, static_cast<double>(ctx.StartTime) / 1000000.0);
  lib::sdl.SDL_PauseAudioDevice(dev, 0);
  return true;
}

void CloseAudioDevice(PlaybackContext& ctx) {
  if (ctx.AudioDevice == 0) return;
  lib::sdl.SDL_CloseAudioDevice(ctx.AudioDevice);
  ctx.AudioDevice = 0;
}

}  // namespace zelvo::player
