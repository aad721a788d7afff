// Timestamp arithmetic on values from damaged files, and the bounds on what
// a file states about its sound.
#include <gtest/gtest.h>

#include <climits>

#include "engine/input_limits.h"
#include "engine/timestamps.h"
#include "media/utils.h"
#include "test_media.h"

using namespace zelvo;

namespace {

// Tests of SaturatingAdd and SaturatingSub clamp to ±INT64_MAX, not to INT64_MIN. In the last
// case, (INT64_MIN+1) + (-2) gives -INT64_MAX.
constexpr std::int64_t kMax = INT64_MAX;

TEST(Timestamps, SumsAndDifferencesSaturate) {
  const struct {
    std::int64_t a, b, sum, difference;
  } kCases[] = {
      {1, 2, 3, -1},
      {kMax, 1, kMax, kMax - 1},
      {kMax - 5, kMax, kMax, -5},
      {-kMax, -1, -kMax, -kMax + 1},
      {-kMax, kMax, 0, -kMax},
      {kMax, -kMax, 0, kMax},
      {INT64_MIN + 1, -2, -kMax, INT64_MIN + 3},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

TEST(Timestamps, RescalesClampAndImplausibleValuesBecomeAbsent) {
  test::LoadMediaLibrariesForTests();
  const AVRational us{1, 1000000}, audio{1, 44100}, second{1, 1};
  // 44100 ticks at 1/44100 is 1 s, which is 1,000,000 µs. kNoPts passes through unchanged.
  EXPECT_EQ(RescaleTs(44100, audio, us), 1000000);
  EXPECT_EQ(RescaleTs(kNoPts, audio, us), kNoPts);
  // kMax/2 seconds times 1e6 overflows, so the result clamps to ±kMax.
  EXPECT_EQ(RescaleTs(kMax / 2, second, us), kMax);
  EXPECT_EQ(RescaleTs(-kMax / 2, second, us), -kMax);
  const struct {
    std::int64_t ts;
    AVRational tb;
    bool kept;
  } kCases[] = {
      {0, audio, true},         {44100LL * 3600, audio, true}, {kMaxMediaTimeUs, us, true},
      {kMaxMediaTimeUs + 1, us, false}, {-kMaxMediaTimeUs - 1, us, false}, {kMax - 5, audio, false},
      {INT64_MIN + 7, audio, false},    {kNoPts, us, false},           {kMax / 3, second, false},
  };
  // KeepPlausibleTs returns whether ts lies within ±kMaxMediaTimeUs once expressed in
  // microseconds, and otherwise replaces it with kNoPts. For example, 44100*3600 at 1/44100 is one
  // hour and is kept, while kMax/3 seconds is not.
  for (const auto& c : kCases) {
    std::int64_t ts = c.ts;
    EXPECT_EQ(KeepPlausibleTs(ts, c.tb), c.kept) << c.ts;
    EXPECT_EQ(ts, c.kept ? c.ts : kNoPts) << c.ts;
  }
  // ScaleTs multiplies by the factor and clamps on overflow. For example, 1000 × 0.5 gives 500.
  EXPECT_EQ(ScaleTs(kMax / 2, 4.0), kMax);
  EXPECT_EQ(ScaleTs(-kMax / 2, 4.0), -kMax);
  EXPECT_EQ(ScaleTs(1000, 0.5), 500);
}

TEST(InputLimits, AbsurdSoundIsNamed) {
  const struct {
    int rate, channels;
    const char* problem;  // "" when plausible
  } kCases[] = {
      {44100, 2, ""},      {8000, 1, ""},       {0, 0, ""},  // not stated
      {1, 2, "sample rate of 1 Hz"}, {999, 2, "sample rate of 999 Hz"}, {4000000, 2, "sample rate of 4000000 Hz"},
      {44100, 65, "65 channels"},
  };
  // ImplausibleAudio returns an empty string when the values are plausible or unstated (0 Hz and 0
  // channels). Otherwise it returns text containing the offending value; here 999 Hz is named
  // while 8000 Hz passes.
  for (const auto& c : kCases) {
    const std::string problem = ImplausibleAudio(c.rate, c.channels);
    // An empty expected problem means the result must be empty. Otherwise only the named value
    // must appear in it.
    if (*c.problem == '\0') EXPECT_EQ(problem, "") << c.rate << " " << c.channels;
    else EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

}  // namespace
