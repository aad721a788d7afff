#include "player/audio_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo::player {

namespace {

// The loop's bandwidth: low enough to smooth callbacks that come in bursts
// or a scheduling slice late, high enough to follow a device whose clock
// differs from the wall clock within a second or two.
constexpr double kLoopBandwidthHz = 0.5;
// A callback later than the device can play on from what it holds means it
// ran dry (or the machine did not run us): that time is lost, not jitter, so
// the loop starts again from that callback. A device that refills in bursts
// holds more than it says: its callbacks come early by up to a few periods,
// and as much lateness is allowed it (remembered for a few seconds). Only a
// far earlier callback restarts the loop.
constexpr double kEarlinessDecay = 0.99;  // per callback
constexpr double kEarlyRelock = 0.25;
constexpr std::size_t kMaxRuns = 256;
// A small step forward is caught up at this pace; a larger one is taken at once.
constexpr double kCatchUpPace = 1.25;
constexpr double kLargestSmoothedStep = 0.05;

}  // namespace

void AudioClock::Configure(int sampleRate, int deviceBufferSamples, double startValue) {
  pending_.clear();
  pendingSamples_ = 0;
  pendingEpoch_ = 0;
  std::lock_guard<std::mutex> guard(lock_);
  rate_ = sampleRate;
  deviceBuffer_ = deviceBufferSamples;
  startValue_ = startValue;
  runs_.clear();
  written_ = 0;
  locked_ = false;
  blockTime_ = nextTime_ = period_ = 0;
  blockStart_ = blockSamples_ = 0;
  lastCommit_ = 0;
  earliness_ = 0;
  floor_ = startValue;
  floorTime_ = 0;
  floorEpoch_ = -1;
}

void AudioClock::Add(int samples, double streamStart, bool silent) {
  if (samples <= 0) return;
  if (!silent) pending_.push_back(Run{pendingSamples_, samples, streamStart, pendingEpoch_});
  pendingSamples_ += samples;
}

void AudioClock::Discontinuity() { ++pendingEpoch_; }

void AudioClock::Commit(double now) {
  const std::int64_t samples = pendingSamples_;
  if (samples <= 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (rate_ <= 0) {
    pending_.clear();
    pendingSamples_ = 0;
    return;
  }
  if (locked_ && blockSamples_ > 0 && samples != blockSamples_)
    period_ *= static_cast<double>(samples) / static_cast<double>(blockSamples_);
  const double error = now - nextTime_;
  const double held = static_cast<double>(deviceBuffer_) / rate_;
  if (locked_) earliness_ = std::max(-error, earliness_ * kEarlinessDecay);
  if (!locked_ || error > std::max(held, period_) + earliness_ || error < -kEarlyRelock) {
    if (!locked_) period_ = static_cast<double>(samples) / rate_;
    const double omega = 2.0 * std::numbers::pi * kLoopBandwidthHz * period_;
    coefB_ = std::numbers::sqrt2 * omega;
    coefC_ = omega * omega;
    blockTime_ = now;
    nextTime_ = now + period_;
    locked_ = true;
  } else {
    blockTime_ = nextTime_;
    nextTime_ += coefB_ * error + period_;
    // A device runs within a few per cent of its rate; the bounds only keep
    // a run of odd callbacks from taking the loop anywhere absurd.
    const double nominal = static_cast<double>(samples) / rate_;
    period_ = std::clamp(period_ + coefC_ * error, 0.5 * nominal, 2.0 * nominal);
  }
  blockStart_ = written_;
  blockSamples_ = samples;
  lastCommit_ = now;
  for (Run run : pending_) {
    run.DeviceStart += written_;
    if (!runs_.empty()) {
      Run& last = runs_.back();
      const double expected = last.StreamStart + static_cast<double>(last.Count) / rate_;
      if (last.Epoch == run.Epoch && last.DeviceStart + last.Count == run.DeviceStart &&
          std::fabs(expected - run.StreamStart) < 0.5 / rate_) {
        last.Count += run.Count;
        continue;
      }
    }
    runs_.push_back(run);
  }
  written_ += samples;
  pending_.clear();
  pendingSamples_ = 0;
  PruneLocked(PositionLocked(now));
}

double AudioClock::Value(double now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (runs_.empty() || !locked_) return floorEpoch_ >= 0 ? floor_ : startValue_;
  double value = StreamAtLocked(PositionLocked(now));
  const int epoch = runs_.back().Epoch;
  if (epoch == floorEpoch_) {
    // Within a run the clock never goes back, and a small step forward (the
    // device's own buffering outran our estimate of it) is caught up at a
    // quicker pace rather than at once; a large one is a gap in the sound.
    const double elapsed = std::max(now - floorTime_, 0.0);
    const double limit = floor_ + elapsed * kCatchUpPace;
    if (value < floor_) value = floor_;
    else if (value > limit && value - floor_ < kLargestSmoothedStep) value = limit;
  }
  floor_ = value;
  floorTime_ = now;
  floorEpoch_ = epoch;
  return value;
}

double AudioClock::DeviceRate() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!locked_ || period_ <= 0 || rate_ <= 0) return 1.0;
  const double rate = static_cast<double>(blockSamples_) / rate_ / period_;
  return std::clamp(rate, 0.5, 2.0);
}

bool AudioClock::Started() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !runs_.empty();
}

int AudioClock::Epoch() const {
  std::lock_guard<std::mutex> guard(lock_);
  return runs_.empty() ? -1 : runs_.back().Epoch;
}

bool AudioClock::Running(double now) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (runs_.empty() || !locked_) return false;
  if (PositionLocked(now) < static_cast<double>(runs_.back().DeviceStart + runs_.back().Count)) return true;
  // Past the real samples: the device plays silence (paused, starved, the
  // end), or it stalled and has not asked for more, which holds the sound.
  return now - lastCommit_ > static_cast<double>(deviceBuffer_ + blockSamples_) / rate_ + earliness_;
}

// The device sample being heard at wall time now: the block handed over
// last is heard after what the device still held, and the device plays on
// at the loop's rate, never past what it was given.
double AudioClock::PositionLocked(double now) const {
  const double span = nextTime_ - blockTime_;
  const double played = span > 0 ? (now - blockTime_) / span * static_cast<double>(blockSamples_) : 0;
  const double position = static_cast<double>(blockStart_ - deviceBuffer_) + played;
  return std::min(position, static_cast<double>(written_));
}

// The stream time at a device position, from the latest run of samples:
// before its first real sample it counts back from there; in silence it
// holds at the end of the real samples before.
double AudioClock::StreamAtLocked(double position) const {
  const int epoch = runs_.back().Epoch;
  auto first = runs_.end();
  while (first != runs_.begin() && std::prev(first)->Epoch == epoch) --first;
  if (position < static_cast<double>(first->DeviceStart))
    return first->StreamStart - (static_cast<double>(first->DeviceStart) - position) / rate_;
  for (auto it = runs_.end(); it != first;) {
    --it;
    const double offset = position - static_cast<double>(it->DeviceStart);
    if (offset >= 0) return it->StreamStart + std::min(offset, static_cast<double>(it->Count)) / rate_;
  }
  return first->StreamStart;
}

// Runs of earlier epochs, and runs the device has played past, are no
// longer looked at.
void AudioClock::PruneLocked(double position) {
  const int epoch = runs_.empty() ? 0 : runs_.back().Epoch;
  while (!runs_.empty() && runs_.front().Epoch != epoch) runs_.pop_front();
  while (runs_.size() > 1 && static_cast<double>(runs_[1].DeviceStart) <= position) runs_.pop_front();
  while (runs_.size() > kMaxRuns) runs_.pop_front();
}

}  // namespace zelvo::player
