// Arithmetic on timestamps that come from a file. A damaged file can hold any
// value, so sums, differences and rescales saturate instead of overflowing,
// and a value beyond any real media time counts as no timestamp at all.
//
// Threads: plain functions; they touch only what they are given.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
struct AVPacket;
}

namespace zelvo {

// The largest media time taken as real: about 35 years in microseconds. Sums
// of a few such values stay far from the 64-bit limits.
constexpr std::int64_t kMaxMediaTimeUs = std::int64_t{1} << 50;

// a + b and a - b, clamped to the 64-bit range without its lowest value
// (which is the libraries' "no timestamp").
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t SaturatingSub(std::int64_t a, std::int64_t b);

// ts from one time base to another; "no timestamp" stays so, and a result
// too large for 64 bits is clamped.
std::int64_t RescaleTs(std::int64_t ts, AVRational from, AVRational to);

// A timestamp in `tb` that is no timestamp or beyond kMaxMediaTimeUs either
// way becomes "no timestamp"; others are kept. True when it was kept.
bool KeepPlausibleTs(std::int64_t& ts, AVRational tb);

// ts * scale, clamped to the 64-bit range (a huge product has no defined
// conversion to an integer); "no timestamp" stays so.
std::int64_t ScaleTs(std::int64_t ts, double scale);

// A packet's times from a file made safe for the arithmetic after them:
// values beyond any real media time (and negative durations) count as
// absent, then the input's offset (microseconds) and, unless 0, its scale
// are applied with saturation. tb is the packet's stream time base.
void SanitizePacketTimes(AVPacket* pkt, AVRational tb, std::int64_t offsetUs, double scale);

}  // namespace zelvo
