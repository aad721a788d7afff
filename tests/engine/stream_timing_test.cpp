// The picture rate a conversion keeps when none is given: the source's real
// rate, whatever the container declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/transcoder.h"
#include "media/av_entries.h"
#include "media/handles.h"
#include "media/unicode_io.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// The presentation times (seconds) of every video packet of a file, in
// order, and the stream's rates as the demuxer states them.
struct VideoTiming {
  std::vector<double> times;
  double nominal = 0, average = 0;
};

VideoTiming TimingOf(const std::string& path) {
  VideoTiming t;
  OpenedInput in;
  if (OpenInputFile(FormatContextPtr(lib::avformat.avformat_alloc_context()), LibraryFileNameOf(path), nullptr, nullptr,
                    in) < 0 ||
      lib::avformat.avformat_find_stream_info(in.ctx.get(), nullptr) < 0)
    return t;
  const int index = lib::avformat.av_find_best_stream(in.ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return t;
  const AVStream* st = in.ctx->streams[index];
  t.nominal = st->r_frame_rate.den ? av_q2d(st->r_frame_rate) : 0;
  t.average = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate) : 0;
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  while (lib::avformat.av_read_frame(in.ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == index) {
      const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (ts != AV_NOPTS_VALUE) t.times.push_back(static_cast<double>(ts) * av_q2d(st->time_base));
    }
    lib::avcodec.av_packet_unref(pkt.get());
  }
  std::sort(t.times.begin(), t.times.end());
  return t;
}

class StreamTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    outDir_ = test::FreshTestFolder("engine-timing");
  }
  // Converts with the encoders named and no picture rate given.
  std::string Convert(const std::string& source, const std::string& name, const std::string& videoCodec,
                      const std::string& audioCodec) {
    const std::string out = outDir_ + "/" + name;
    Transcoder t;
    EXPECT_TRUE(t.OpenInput(source)) << t.ErrorMessage();
    t.SetOption("vcodec", videoCodec);
    t.SetOption("acodec", audioCodec);
    EXPECT_GE(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    t.Run();
    EXPECT_FALSE(t.ExceptionRaised()) << name << ": " << t.ExceptionMessage();
    return out;
  }
  std::string outDir_;
};

TEST_F(StreamTiming, TheRealRateOfSourcesRatedByTheirContainer) {
  constexpr double kSeconds = 2;
  const struct Source {
    const char* name;
    const std::string& path;
    bool variable;  // pictures of two lengths: 20 a second on average
  } kSources[] = {
      {"ms-asf", test::MillisecondClip("asf", kSeconds), false},
      {"ms-mkv", test::MillisecondClip("matroska", kSeconds), false},
      {"vfr-mp4", test::VariableRateClip("mp4", kSeconds), true},
      {"vfr-mkv", test::VariableRateClip("matroska", kSeconds), true},
  };
  const struct Target {
    const char* ext;
    const char* video;
    const char* audio;
    bool keepsTiming;  // the container carries a time for every picture
  } kTargets[] = {
      {"mp4", "mpeg4", "aac", true},
      {"mkv", "libx264", "libvorbis", true},
      {"avi", "mpeg4", "libmp3lame", false},
      {"wmv", "wmv2", "wmav2", false},
  };
  for (const Source& s : kSources) {
    const VideoTiming in = TimingOf(s.path);
    ASSERT_FALSE(in.times.empty()) << s.name;
    const double rate = s.variable ? 20 : 25;
    // The container's own claim is what makes these sources hard: a time
    // base (1000), or the finest step of two picture lengths (30).
    EXPECT_GT(in.nominal, rate * 1.2) << s.name << " is rated " << in.nominal;
    EXPECT_NEAR(static_cast<double>(in.times.size()), rate * kSeconds, 1) << s.name;
    for (const Target& t : kTargets) {
      const std::string name = std::string(s.name) + "." + t.ext;
      SCOPED_TRACE(name);
      const VideoTiming out = TimingOf(Convert(s.path, name, t.video, t.audio));
      ASSERT_FALSE(out.times.empty());
      // Never more pictures than the source shows.
      EXPECT_LE(out.times.size(), in.times.size());
      EXPECT_GE(out.times.size() + 2, in.times.size());
      if (s.variable && t.keepsTiming) {
        // Each picture keeps its own time.
        const size_t n = std::min(out.times.size(), in.times.size());
        for (size_t i = 0; i < n; ++i) ASSERT_NEAR(out.times[i] - out.times[0], in.times[i] - in.times[0], 0.004) << i;
      } else {
        // A constant rate: the source's average.
        EXPECT_NEAR(out.average, rate, 0.05 * rate) << "nominal " << out.nominal;
        EXPECT_NEAR(out.nominal, rate, 0.05 * rate);
      }
    }
  }
}

}  // namespace
