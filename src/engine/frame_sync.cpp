/*
 * Decides how many times each picture is encoded under the chosen vsync method, and scales audio
 * samples in place by a volume out of 256. Both are free functions without state of their own.
 * VideoCopies changes only the output count it is given by reference.
 */
#include "engine/frame_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/av_entries.h"
#include "media/utils.h"

namespace zelvo {

// With method 1 and the output count at 7, an input time of 10.0 gives vdelta 3 and three copies,
// while an input time of 5.5 gives 0. This constant-rate path leaves syncOpts as it is.
std::int64_t VideoCopies(double syncIpts, std::int64_t& syncOpts, int method, bool variableRateFormat) {
  const double vdelta = syncIpts - static_cast<double>(syncOpts);
  if (method == 0) {
    // Timestamps pass through, but what is written never goes backwards.
    syncOpts = std::max(syncOpts, static_cast<std::int64_t>(std::llround(syncIpts)));
    return 1;
  }
  if (vdelta < -1.1) return 0;
  // Variable rate drops a picture only when the output is at least 0.6 frame ahead. When the input
  // has run more than 0.6 frame ahead, the count is moved up to the input time instead of adding
  // copies.
  if (method == 2 || (method < 0 && variableRateFormat)) {
    if (vdelta <= -0.6) return 0;
    if (vdelta > 0.6) syncOpts = std::max(syncOpts, static_cast<std::int64_t>(std::llround(syncIpts)));
    return 1;
  }
  return vdelta > 1.1 ? std::llround(vdelta) : 1;
}

// Planar audio loops over one plane per channel with `samples` values each; packed audio uses one
// plane of samples * channels values. S16 at volume 512 turns 1000 into (512000+128)>>8 = 2000.
// Formats other than S16, S32, FLT and DBL are left unchanged.
void ScaleVolume(AVFrame* frame, int samples, int volume) {
  const int vol = volume;
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = lib::avutil.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  const int planes = planar ? channels : 1;
  const int perPlane = planar ? samples : samples * channels;
  const AVSampleFormat packed = lib::avutil.av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format));
  for (int p = 0; p < planes; ++p) {
    std::uint8_t* data = frame->extended_data[p];
    switch (packed) {
      case AV_SAMPLE_FMT_S16: {
        auto* s = reinterpret_cast<std::int16_t*>(data);
        for (int i = 0; i < perPlane; ++i) s[i] = static_cast<std::int16_t>(Clip((s[i] * vol + 128) >> 8, -32768, 32767));
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* s = reinterpret_cast<std::int32_t*>(data);
        for (int i = 0; i < perPlane; ++i)
          s[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>((static_cast<std::int64_t>(s[i]) * vol + 128) >> 8, INT32_MIN, INT32_MAX));
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        auto* s = reinterpret_cast<float*>(data);
        const float g = static_cast<float>(vol) / 256.0f;
        for (int i = 0; i < perPlane; ++i) s[i] = std::clamp(s[i] * g, -1.0f, 1.0f);
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* s = reinterpret_cast<double*>(data);
        const double g = vol / 256.0;
        for (int i = 0; i < perPlane; ++i) s[i] = std::clamp(s[i] * g, -1.0, 1.0);
        break;
      }
      default: break;
    }
  }
}

}  // namespace zelvo
