// The audio clock on simulated devices: callback moments are given, so the
// results do not depend on the machine's timing.
#include "player/audio_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace zelvo::player {
namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 1024;
constexpr double kPeriod = static_cast<double>(kBlock) / kRate;

// A device that asks for 1024-sample blocks and holds one more.
struct Device {
  AudioClock clock;
  double stream = 0;  // stream time of the next real sample

  Device() { clock.Configure(kRate, kBlock, 0); }
  void Call(double now, bool silent = false) {
    clock.Add(kBlock, stream, silent);
    if (!silent) stream += kPeriod;
    clock.Commit(now);
  }
};

struct Sample {
  double Wall, Value;
};

// Runs callbacks at the given moments and reads the clock every 2 ms.
std::vector<Sample> Play(Device& d, const std::vector<double>& calls, double until) {
  std::vector<Sample> out;
  std::size_t next = 0;
  for (double t = calls.front(); t < until; t += 0.002) {
    while (next < calls.size() && calls[next] <= t) d.Call(calls[next++]);
    out.push_back({t, d.clock.Value(t)});
  }
  return out;
}

// How far the clock strays around the line the device really plays along,
// and the largest step it takes between two reads, after the first second.
struct Shape {
  double Spread = 0, MaxStep = 0, MinStep = 1;
};
Shape Measure(const std::vector<Sample>& s, double rate) {
  double lo = 1e9, hi = -1e9;
  Shape shape;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].Wall - s.front().Wall < 1.0) continue;
    const double off = s[i].Value - s[i].Wall * rate;
    lo = std::min(lo, off);
    hi = std::max(hi, off);
    const double step = s[i].Value - s[i - 1].Value;
    shape.MaxStep = std::max(shape.MaxStep, step);
    shape.MinStep = std::min(shape.MinStep, step);
  }
  shape.Spread = hi - lo;
  return shape;
}

TEST(AudioClockTest, RunsSmoothlyAlongTheDeviceWhateverTheCallbackPattern) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> late(0, 0.008);
  const struct {
    const char* what;
    double rate;  // device seconds per wall second
    std::function<double(int)> when;  // moment of callback k
    double spread;  // largest spread around the device's line
    double rateError;
  } cases[] = {
      {"steady", 1.0, [](int k) { return 10 + k * kPeriod; }, 0.001, 0.001},
      {"each call up to 8 ms late", 1.0, [&](int k) { return 10 + k * kPeriod + late(random); }, 0.004, 0.005},
      {"four calls at once", 1.0, [](int k) { return 10 + (k / 4) * 4 * kPeriod; }, 0.025, 0.015},
      {"device 5 % slow", 0.95, [](int k) { return 10 + k * kPeriod / 0.95; }, 0.003, 0.005},
      {"device 0.4 % fast", 1.004, [](int k) { return 10 + k * kPeriod / 1.004; }, 0.001, 0.002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Device d;
    std::vector<double> calls;
    for (int k = 0; k < 5 * kRate / kBlock; ++k) calls.push_back(c.when(k));
    const Shape shape = Measure(Play(d, calls, calls.back()), c.rate);
    EXPECT_LE(shape.Spread, c.spread);
    // Never back, never a jump: each 2 ms read moves on by at most a
    // quarter more than 2 ms of sound.
    EXPECT_GE(shape.MinStep, 0.0);
    EXPECT_LE(shape.MaxStep, 0.0025 * c.rate + 1e-6);
    EXPECT_NEAR(d.clock.DeviceRate(), c.rate, c.rateError);
  }
}

TEST(AudioClockTest, ReportsWhenTheSoundIsHeardNotWhenItIsWritten) {
  Device d;
  EXPECT_EQ(d.clock.Value(10), 0.0);
  EXPECT_FALSE(d.clock.Started());
  d.Call(10);
  EXPECT_TRUE(d.clock.Started());
  // The first sample plays once the block the device holds has played.
  EXPECT_NEAR(d.clock.Value(10), -kPeriod, 1e-9);
  EXPECT_NEAR(d.clock.Value(10 + kPeriod), 0, 1e-9);
  EXPECT_NEAR(d.clock.Value(10 + 1.5 * kPeriod), 0.5 * kPeriod, 1e-9);
  // It never runs past what the device was given.
  EXPECT_NEAR(d.clock.Value(11), kPeriod, 1e-9);
}

TEST(AudioClockTest, SilenceHoldsTheClockAtTheLastRealSample) {
  Device d;
  double t = 10;
  for (int k = 0; k < 40; ++k, t += kPeriod) d.Call(t);
  const double end = d.stream;
  for (int k = 0; k < 40; ++k, t += kPeriod) d.Call(t, true);
  EXPECT_NEAR(d.clock.Value(t), end, 1e-9);
  EXPECT_FALSE(d.clock.Running(t));
  // The sound goes on from where it stopped once real samples come again.
  for (int k = 0; k < 3; ++k, t += kPeriod) d.Call(t);
  EXPECT_TRUE(d.clock.Running(t));
  EXPECT_NEAR(d.clock.Value(t), end + 2 * kPeriod, 1e-3);
}

TEST(AudioClockTest, AFlushMovesTheClockBackOnceThenItRunsOn) {
  Device d;
  double t = 10;
  for (int k = 0; k < 80; ++k, t += kPeriod) d.Call(t);
  EXPECT_GT(d.clock.Value(t), 1.5);
  d.clock.Discontinuity();
  d.stream = 0.5;
  d.Call(t);
  t += kPeriod;
  const double after = d.clock.Value(t);
  EXPECT_NEAR(after, 0.5, 0.001);
  double last = after;
  for (int k = 0; k < 40; ++k, t += kPeriod) {
    d.Call(t);
    const double v = d.clock.Value(t + kPeriod / 2);
    EXPECT_GE(v, last);
    last = v;
  }
  EXPECT_NEAR(last, 0.5 + 39.5 * kPeriod, 0.002);
}

TEST(AudioClockTest, AStalledDeviceHoldsTheClockAndLosesTheTime) {
  // Callbacks later than the device can play on from its buffer: it ran dry.
  for (const double gap : {0.06, 0.3}) {
    SCOPED_TRACE(gap);
    Device d;
    double t = 10;
    for (int k = 0; k < 100; ++k, t += kPeriod) d.Call(t);
    const double written = d.stream;
    const double resume = t - kPeriod + gap;
    EXPECT_NEAR(d.clock.Value(resume - 0.001), written, 1e-9);  // it played what it had
    EXPECT_TRUE(d.clock.Running(resume - 0.001));                // stalled, not at an end
    d.Call(resume);
    // The new block is heard after the one handed over now: the clock holds
    // until then, with no jump towards the time that passed meanwhile.
    EXPECT_NEAR(d.clock.Value(resume + 0.001), written, 1e-9);
    for (t = resume + kPeriod; t < resume + 1; t += kPeriod) d.Call(t);
    EXPECT_NEAR(d.clock.Value(t), d.stream - kPeriod, 0.002);
  }
}

}  // namespace
}  // namespace zelvo::player
