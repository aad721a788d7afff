/*
 * Checks a stated sample rate and channel count against fixed bounds, and returns an explanatory
 * sentence for the first value out of range, or an empty string.
 */
#include "engine/input_limits.h"

#include "media/utils.h"

namespace zelvo {

std::string ImplausibleAudio(int sampleRate, int channels) {
  if (sampleRate > 0 && (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate))
    return Format("its sample rate of %d Hz is not plausible (%d to %d Hz are accepted); the file is probably damaged",
                  sampleRate, kMinSampleRate, kMaxSampleRate);
  if (channels > kMaxAudioChannels)
    return Format("its %d channels are not plausible (at most %d are accepted); the file is probably damaged", channels,
                  kMaxAudioChannels);
  return {};
}

}  // namespace zelvo
