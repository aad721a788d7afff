/*
 * Timestamp arithmetic that clamps to plus or minus the int64 maximum instead of overflowing, and
 * passes kNoPts through. SanitizePacketTimes combines the helpers on one packet: it drops
 * implausible times, then shifts by an offset, then scales.
 */
#include "engine/timestamps.h"

#include <cmath>
#include <limits>

#include "media/av_entries.h"
#include "media/utils.h"

namespace zelvo {

namespace {

constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // On overflow the sign of b tells the direction: a at the maximum plus 1 gives kHighest.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kHighest : -kHighest;
  // The int64 minimum is kept out of results, since the library reads it as no timestamp.
  return sum < -kHighest ? -kHighest : sum;
}

std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  // Subtracting a negative b can only overflow upward.
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kHighest : -kHighest;
  return difference < -kHighest ? -kHighest : difference;
}

std::int64_t RescaleTs(std::int64_t ts, AVRational from, AVRational to) {
  if (ts == kNoPts) return kNoPts;
  // A non-positive rational gives no timestamp rather than a division by zero or a flipped sign.
  if (from.num <= 0 || from.den <= 0 || to.num <= 0 || to.den <= 0) return kNoPts;
  // The library's result for a value that does not fit is "no timestamp":
  // the direction then comes from the input's sign.
  const std::int64_t r = lib::avutil.av_rescale_q_rnd(ts, from, to,
                                                      static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  if (r == kNoPts) return ts > 0 ? kHighest : -kHighest;
  return r;
}

bool KeepPlausibleTs(std::int64_t& ts, AVRational tb) {
  if (ts == kNoPts) return false;
  // Plausibility is judged in microseconds, whatever the time base; an out-of-range time becomes
  // kNoPts.
  const std::int64_t us = RescaleTs(ts, tb, AVRational{1, 1000000});
  if (us == kNoPts || us > kMaxMediaTimeUs || us < -kMaxMediaTimeUs) {
    ts = kNoPts;
    return false;
  }
  return true;
}

std::int64_t ScaleTs(std::int64_t ts, double scale) {
  if (ts == kNoPts) return kNoPts;
  const double v = static_cast<double>(ts) * scale;
  if (!std::isfinite(v)) return v > 0 ? kHighest : -kHighest;
  constexpr double kLimit = 9.0e18;  // below 2^63, so the conversion is defined
  if (v >= kLimit) return kHighest;
  if (v <= -kLimit) return -kHighest;
  return static_cast<std::int64_t>(v);
}

void SanitizePacketTimes(AVPacket* pkt, AVRational tb, std::int64_t offsetUs, double scale) {
  KeepPlausibleTs(pkt->dts, tb);
  KeepPlausibleTs(pkt->pts, tb);
  std::int64_t duration = pkt->duration;
  // The duration is checked on a copy, so a plausible one keeps its value; it is never offset or
  // scaled.
  if (duration < 0 || !KeepPlausibleTs(duration, tb)) pkt->duration = 0;
  // Example: time base 1/1000, offsetUs 2000000 gives 2000 ticks; pts 500 becomes 2500, then scale
  // 0.5 makes it 1250.
  const std::int64_t offset = RescaleTs(offsetUs, AVRational{1, 1000000}, tb);
  if (pkt->dts != kNoPts) pkt->dts = SaturatingAdd(pkt->dts, offset);
  if (pkt->pts != kNoPts) pkt->pts = SaturatingAdd(pkt->pts, offset);
  // A scale of 0 means no scaling.
  if (scale != 0) {
    pkt->dts = ScaleTs(pkt->dts, scale);
    pkt->pts = ScaleTs(pkt->pts, scale);
  }
}

}  // namespace zelvo
