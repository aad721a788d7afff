// The audio clock: which stream time is being heard now, worked out from
// what the sound callback hands to the device and when.
//
// A device asks for its blocks at irregular moments: callbacks come early,
// late, or several at once when the device refills a larger buffer. Taking
// each callback's moment at face value makes the clock jump forward on a
// burst and stall after a late call. Instead the callback moments go through
// a delay-locked loop, a second-order filter that learns the device's real
// block period (its rate against the wall clock) and smooths the moment of
// each block; the device's play position then runs on smoothly between
// callbacks. The block handed over now is heard once the device has played
// what it still holds (its buffer size). Stream times come from the history
// of blocks: silence (pause, nothing decoded) holds the clock at the end of
// the last real sample, and a flush starts a new run that may move it back.
//
// Threads: the sound callback thread calls Add, Discontinuity and Commit
// (and Configure before the device starts); any thread calls Value and
// DeviceRate. lock_ guards the shared state; pending_ is the callback
// thread's own.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zelvo::player {

class AudioClock {
 public:
  // Before the device starts: its sample rate, the samples it holds ahead
  // of a block being handed over, and the value before any sound.
  void Configure(int sampleRate, int deviceBufferSamples, double startValue);

  // Callback thread: the next `samples` samples of the block being filled
  // carry stream times from streamStart (seconds), or silence when silent.
  void Add(int samples, double streamStart, bool silent);
  // Callback thread: a flush moved the stream; samples added from now on
  // start a new run.
  void Discontinuity();
  // Callback thread: the block filled by Add was handed to the device at
  // wall time now (seconds).
  void Commit(double now);

  // The stream time heard at wall time now. Within a run it never goes back.
  double Value(double now);
  // Device seconds played per wall second, as measured; 1 until known.
  double DeviceRate() const;
  // True once real samples have been handed to the device.
  bool Started() const;
  // Discontinuities (flushes) counted before the newest real samples handed
  // over; -1 before any.
  int Epoch() const;
  // True while the device has real samples still to play at wall time now,
  // or has stalled with some unplayed; false while it plays silence (paused,
  // starved, past the end of the sound).
  bool Running(double now) const;

 private:
  struct Run {                 // real samples with contiguous stream times
    std::int64_t DeviceStart;  // device sample index of the first one
    std::int64_t Count;
    double StreamStart;
    int Epoch;
  };

  double PositionLocked(double now) const;
  double StreamAtLocked(double position) const;
  void PruneLocked(double position);

  // Callback thread only.
  std::vector<Run> pending_;
  std::int64_t pendingSamples_ = 0;
  int pendingEpoch_ = 0;

  mutable std::mutex lock_;
  int rate_ = 0;                     // guarded by lock_
  std::int64_t deviceBuffer_ = 0;    // guarded by lock_
  double startValue_ = 0;            // guarded by lock_
  std::deque<Run> runs_;             // guarded by lock_: oldest first
  std::int64_t written_ = 0;         // guarded by lock_: device samples handed over
  // The loop: the smoothed moment of the last block, the predicted moment of
  // the next one, and the smoothed block period (seconds).
  bool locked_ = false;              // guarded by lock_
  double blockTime_ = 0, nextTime_ = 0, period_ = 0;  // guarded by lock_
  std::int64_t blockStart_ = 0, blockSamples_ = 0;    // guarded by lock_
  double lastCommit_ = 0;            // guarded by lock_: wall time of the last callback
  double earliness_ = 0;             // guarded by lock_: how early callbacks came lately
  double coefB_ = 0, coefC_ = 0;     // guarded by lock_
  double floor_ = 0;                 // guarded by lock_: the last value reported
  double floorTime_ = 0;             // guarded by lock_: and when
  int floorEpoch_ = -1;              // guarded by lock_
};

}  // namespace zelvo::player
