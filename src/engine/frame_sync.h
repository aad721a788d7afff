// Frame-rate synchronisation decisions and sample scaling, apart from the
// run that uses them, so they can be read (and tested) on their own.
//
// Threads: plain functions; they touch only what they are given.
#pragma once

#include <cstdint>

extern "C" {
struct AVFrame;
}

namespace zelvo {

// How many times a decoded picture is encoded (0: dropped) so the output
// follows the input's time. syncIpts is the input time and syncOpts the
// output count, both in encoder frames; method is the "vsync" option (-1
// automatic, 0 pass-through, 1 constant rate, 2 variable rate).
// syncOpts is moved where the method re-bases it; it never goes backwards.
std::int64_t VideoCopies(double syncIpts, std::int64_t& syncOpts, int method, bool variableRateFormat);

// Scales the first `samples` samples of every channel by volume / 256
// (256 = unchanged): 16-bit samples as (s * volume + 128) >> 8, clipped.
void ScaleVolume(AVFrame* frame, int samples, int volume);

}  // namespace zelvo
