// Bounds on what a file states about its sound before those values size a
// buffer: a damaged header can claim 1 Hz or thousands of channels, and the
// resampler would then allocate gigabytes for a few samples.
//
// Threads: plain functions; they touch only what they are given.
#pragma once

#include <string>

namespace zelvo {

constexpr int kMinSampleRate = 1000;      // below any real recording's rate
constexpr int kMaxSampleRate = 1536000;   // eight times the highest studio rate
constexpr int kMaxAudioChannels = 64;

// Empty when sound at this rate with this many channels is plausible; else a
// sentence that says what is wrong, for an error message. A value of 0 or
// less is one the file does not state and passes.
std::string ImplausibleAudio(int sampleRate, int channels);

}  // namespace zelvo
