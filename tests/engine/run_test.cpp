/*
 * Runs the Transcoder from end to end on generated and shared clips and decodes what it wrote to
 * check frame counts, sizes, durations and samples. Each run follows the same order: OpenInput,
 * SetOption, OpenOutput, then Run, after which ExceptionRaised and ExceptionMessage report any
 * failure. Options set before an OpenInput call, such as ss and itsoffset, apply to that input,
 * while options set after it shape the output. Errors in mappings, codecs or filter graphs surface
 * from Run rather than from OpenOutput. Generated clips are written once per process by MadeClip,
 * and each output name is cleared by Out before use.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "engine/temporary_output.h"
#include "engine/transcoder.h"
#include "media/av_entries.h"
#include "media/engine_log.h"
#include "media/media_probe.h"
#include "media/utils.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// A clip written once per process into the fixture folder.
const std::string& MadeClip(const std::string& name, const std::function<void(test::ClipOptions&)>& setup) {
  // The mutex and cache are shared by every test in the process. A repeated name returns the first
  // path without calling setup again, so two tests using one name must agree on its setup.
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  test::ClipOptions o;
  // Clips live under <fixture>/engine-run/<name>.
  o.path = (fs::path(test::FixtureDir()) / "engine-run" / name).string();
  fs::create_directories(fs::path(o.path).parent_path());
  setup(o);
  std::string error;
  // A write failure is only an expectation failure. The path is still cached and returned, so the
  // calling test then fails when it opens the file.
  EXPECT_TRUE(test::WriteClip(o, &error)) << name << ": " << error;
  // std::map does not move its elements when others are inserted, so the returned reference stays
  // valid across later calls.
  return made.emplace(name, o.path).first->second;
}

// Returns the probed file duration in seconds, converted from microseconds, or -1 when the file
// cannot be probed.
double DurationOf(const std::string& path) {
  MediaProbe probe;
  if (!probe.ProbeFile(path)) return -1;
  FileStreamInfo fi;
  probe.GetFileStreamInfo(fi);
  return static_cast<double>(fi.Duration) / 1e6;
}

class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    outDir = fs::path(test::FixtureDir()) / "engine-run" / "out";
    fs::create_directories(outDir);
  }
  // Deletes any earlier file of that name, ignoring the error code when there is none, so each
  // check reads what this run wrote.
  std::string Out(const std::string& name) {
    const std::string p = (outDir / name).string();
    std::error_code ec;
    fs::remove(p, ec);
    return p;
  }
  fs::path outDir;
};

// Converts 25 fps to 30000/1001 (about 29.97 fps). Two seconds then need about 59.94 frames
// against 50 source pictures, so roughly 10 duplicates are expected.
TEST_F(EngineRun, TwentyFiveToNtscRateDuplicatesAboutOneFrameInFive) {
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  t.SetOption("r", "30000/1001");
  t.SetOption("vsync", "1");
  const std::string out = Out("ntsc.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  // 50 pictures in 2 s become about 60: one duplicate per five.
  EXPECT_GE(t.DuplicatedFrames(), 8);
  EXPECT_LE(t.DuplicatedFrames(), 11);
  const test::DecodedFacts facts = test::DecodeFile(out);
  // The written picture count must equal the source's 50 plus duplicates minus drops, exactly.
  EXPECT_EQ(facts.videoFrames, 50 + t.DuplicatedFrames() - t.DroppedFrames());
}

TEST_F(EngineRun, StopEndsALongDuplicationRunPromptly) {
  // One picture every eight seconds: at 25 fps each is 200 frames, written
  // as copies (a gap below the discontinuity threshold is filled).
  const std::string& sparse = MadeClip("sparse.mkv", [](test::ClipOptions& o) {
    // A rate of 1/8 over 80 s gives 10 source pictures, each held for 8 s.
    o.fpsNum = 1;
    o.fpsDen = 8;
    o.seconds = 80;
    o.audioCodec.clear();
    o.videoCodec = "mpeg4";
  });
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(sparse));
  t.SetOption("r", "25");
  t.SetOption("vsync", "1");
  const std::string out = Out("sparse.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  // Progress comes while the copies are written; stop in the middle of them.
  std::vector<int> frames;
  // The front() check below needs reports from inside the first picture's 200 copies, so the
  // interval is set to 0.
  t.SetProgressInterval(0);
  t.SetOnProgress([&](const EngineProgress& p) {
    // Reports with a negative file index are skipped. The join test shows that the last report
    // carries -1.
    if (p.fileIndex < 0) return;
    frames.push_back(p.frameNumber);
    // The stop is requested from inside the progress callback. Run then returns with Finished()
    // false, and the output is still closed properly.
    if (p.frameNumber >= 50) t.RequestStop();
  });
  t.Run();
  EXPECT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  EXPECT_FALSE(t.Finished());
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.front(), 50);  // reported before the first picture's copies were done
  const test::DecodedFacts facts = test::DecodeFile(out);  // the trailer was written: the file plays
  EXPECT_GE(facts.videoFrames, 50);
  EXPECT_LE(facts.videoFrames, 52);  // the stop landed within the current copy
}

TEST_F(EngineRun, RecordingTimeAfterAStartTime) {
  Transcoder t;
  // Set before OpenInput, so it seeks that input. The t set afterwards limits the output to 1 s,
  // counted from 0.5 s into the source.
  t.SetOption("ss", "0.5");
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  t.SetOption("t", "1");
  const std::string out = Out("trim.mp4");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  // The tolerance is 0.09 s, and 1 s at 25 fps is about 25 pictures.
  EXPECT_NEAR(DurationOf(out), 1.0, 0.04 + 0.05);
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_NEAR(facts.videoFrames, 25, 1);
}

TEST_F(EngineRun, TimestampJumpBackIsCorrected) {
  // Two transport streams one after the other: the second starts its clock again.
  const std::string& part = MadeClip("part.ts", [](test::ClipOptions& o) {
    o.videoCodec = "mpeg2video";
    o.audioCodec = "mp2";
  });
  const std::string joined = (fs::path(test::FixtureDir()) / "engine-run" / "restart.ts").string();
  {
    // The same transport stream is written twice in a row, so the timestamps in the second copy
    // restart at the first copy's start.
    std::ifstream a(part, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    std::ofstream(joined, std::ios::binary) << bytes << bytes;
  }
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(joined));
  const std::string out = Out("restart.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  // Expects 2 × 50 pictures.
  EXPECT_NEAR(facts.videoFrames, 100, 3);  // both halves, not one dropped as "late"
}

TEST_F(EngineRun, ShortestEndsWithTheFirstInput) {
  const std::string& second = MadeClip("one-second.wav", [](test::ClipOptions& o) {
    o.videoCodec.clear();
    o.audioCodec = "pcm_s16le";
    o.seconds = 1.0;
  });
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(second));
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  // Input 1 is the mp4. Its stream order is read from the container rather than assumed.
  const AVFormatContext* video = t.Input(1).opened.ctx.get();
  const int videoIndex = video->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
  // The video of the 2 s mp4 is mapped first and the wav's only stream second. With shortest, the
  // 1 s sound ends the output.
  t.SetOption("map", "1:" + std::to_string(videoIndex));
  t.SetOption("map", "0:0");
  t.SetOption("shortest", "");
  const std::string out = Out("shortest.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_LT(facts.videoFrames, 40);  // about 25: the sound ends after one second
}

TEST_F(EngineRun, SetupFailureEndsTheRunAndDeletesTheEmptyOutput) {
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  // Stream 9 does not exist. OpenOutput still returns 0 because the map is only resolved in Run.
  t.SetOption("map", "0:9");
  t.SetOption("map", "0:0");
  const std::string out = Out("never.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  // OpenOutput creates the output under this temporary name. After the failed run, neither the
  // temporary file nor the final name may remain.
  const std::string temporary = TemporaryOutputName(out, getpid());
  EXPECT_TRUE(fs::exists(temporary));
  bool terminated = false;
  // The terminate callback must fire even when the run fails during setup.
  t.SetOnTerminate([&] { terminated = true; });
  t.Run();
  EXPECT_TRUE(t.ExceptionRaised());
  EXPECT_EQ(t.ExceptionMessage(), "Could not find input stream #0.9");
  EXPECT_TRUE(terminated);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(EngineRun, JoinPlaysTheInputsOneAfterAnother) {
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  ASSERT_TRUE(t.OpenInput(test::H264Clip()));  // 640x360: scaled like the rest
  t.SetOption("s", "320x240");
  t.SetOption("vcodec", "mpeg4");
  t.SetOption("acodec", "libmp3lame");
  const std::string out = Out("joined.avi");
  // The second argument requests a join, so both inputs are written one after another into one
  // output.
  ASSERT_EQ(t.OpenOutput(out, true), 0) << t.ErrorMessage();
  std::vector<int> files;
  t.SetOnProgress([&](const EngineProgress& p) { files.push_back(p.fileIndex); });
  t.SetProgressInterval(1);
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << "join: " << t.ExceptionMessage();
  // Two 2 s inputs give 4 s and about 100 pictures, all scaled to 320 wide.
  EXPECT_NEAR(DurationOf(out), 4.0, 0.2);
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_NEAR(facts.videoFrames, 100, 3);
  EXPECT_EQ(facts.width, 320);
  ASSERT_FALSE(files.empty());
  // The final progress report carries file index -1, and some report must name input 1.
  EXPECT_EQ(files.back(), -1);
  EXPECT_NE(std::find(files.begin(), files.end(), 1), files.end());  // the second input was played
}

TEST_F(EngineRun, StreamCopyAndItsRefusals) {
  {
    Transcoder t;
    ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
    t.SetOption("vcodec", "copy");
    t.SetOption("acodec", "copy");
    // Volume 256 is accepted with acodec copy here. By the formula in the volume test,
    // (s*256+128)>>8 returns s unchanged, while the 300 below is refused.
    t.SetOption("vol", "256");
    const std::string out = Out("copy.mkv");
    ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    t.Run();
    ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
    const test::DecodedFacts facts = test::DecodeFile(out);
    EXPECT_EQ(facts.videoFrames, 50);
    EXPECT_EQ(facts.decodeErrors, 0);
  }
  const struct { const char* option; const char* value; bool hook; bool preview; const char* message; } kCases[] = {
      {"vcodec", "copy", true, false, "-vcodec copy and CustomHook are incompatible (frames are not decoded)"},
      {"vcodec", "copy", false, true, "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
      {"acodec", "copy", false, false, "-acodec copy and -vol are incompatible (frames are not decoded)"},
  };
  for (const auto& c : kCases) {
    Transcoder t;
    ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
    t.SetOption(c.option, c.value);
    // Volume 300 is set in every case. In the first two cases only video is copied, so the volume
    // is not the cause of the refusal there.
    t.SetOption("vol", "300");
    if (c.hook) t.SetCustomHook([](HookCall&) {});
    if (c.preview) t.SetPreviewSwitches(kPreviewBitmap);
    // OpenOutput still succeeds. The refusal only appears as Run's exception message.
    ASSERT_EQ(t.OpenOutput(Out("refused.mkv"), false), 0) << t.ErrorMessage();
    t.Run();
    EXPECT_EQ(t.ExceptionMessage(), c.message);
  }
}

TEST_F(EngineRun, VolumeScalesSixteenBitSamplesExactly) {
  const std::string& wav = MadeClip("tone.wav", [](test::ClipOptions& o) {
    o.videoCodec.clear();
    o.audioCodec = "pcm_s16le";
    o.seconds = 0.5;
  });
  const test::DecodedFacts in = test::DecodeFile(wav);
  for (int volume : {128, 300}) {
    Transcoder t;
    ASSERT_TRUE(t.OpenInput(wav));
    t.SetOption("vol", std::to_string(volume));
    const std::string out = Out("vol" + std::to_string(volume) + ".wav");
    ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    t.Run();
    ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
    const test::DecodedFacts got = test::DecodeFile(out);
    ASSERT_EQ(got.samples.size(), in.samples.size());
    int wrong = 0;
    for (size_t i = 0; i < in.samples.size(); ++i)
      if (got.samples[i] != Clip((in.samples[i] * volume + 128) >> 8, -32768, 32767)) ++wrong;
    EXPECT_EQ(wrong, 0) << "volume " << volume;
  }
}

TEST_F(EngineRun, TwoPassEncodeReadsItsOwnLog) {
  // Both passes share this prefix. Pass 1 writes <prefix>-0.log, which pass 2 must find.
  const std::string prefix = (outDir / "twopass").string();
  for (int pass : {1, 2}) {
    Transcoder t;
    ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
    t.SetOption("vcodec", "mpeg4");
    t.SetOption("b", "200000");
    t.SetOption("pass", std::to_string(pass));
    t.SetOption("passlogfile", prefix);
    t.SetOption("an", "");
    const std::string out = Out("twopass" + std::to_string(pass) + ".avi");
    ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    t.Run();
    ASSERT_FALSE(t.ExceptionRaised()) << "pass " << pass << ": " << t.ExceptionMessage();
    if (pass == 1) {
      // The statistics log must not be empty after pass 1.
      EXPECT_GT(FileSize64(prefix + "-0.log"), 0);
    }
    EXPECT_EQ(test::DecodeFile(out).videoFrames, 50);
  }
}

TEST_F(EngineRun, FilterGraphCropsAndPads) {
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  // Crops a 160x120 corner, then pads it to 320x240 with the picture at offset 80,60, which
  // centres it.
  t.SetOption("vf", "crop=160:120:0:0,pad=320:240:80:60:black");
  t.SetOption("an", "");
  const std::string out = Out("padded.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_EQ(facts.videoFrames, 50);
  EXPECT_EQ(facts.width, 320);
  EXPECT_EQ(facts.height, 240);

  Transcoder bad;
  ASSERT_TRUE(bad.OpenInput(test::VideoAudioMp4()));
  bad.SetOption("vf", "nosuchfilter=1");
  ASSERT_EQ(bad.OpenOutput(Out("badgraph.avi"), false), 0);
  bad.Run();
  // rfind(x, 0) == 0 tests for a prefix. An unknown filter only fails at Run.
  EXPECT_EQ(bad.ExceptionMessage().rfind("Error opening filters", 0), 0u) << bad.ExceptionMessage();
}

TEST_F(EngineRun, PictureSizeChangeMidStreamKeepsTheOutputSize) {
  const std::string& small = MadeClip("small.ts", [](test::ClipOptions& o) {
    // The small clip keeps the default size and the large one is 640x360. Joined, they change
    // picture size mid-stream.
    o.videoCodec = "mpeg2video";
    o.audioCodec.clear();
  });
  const std::string& large = MadeClip("large.ts", [](test::ClipOptions& o) {
    o.videoCodec = "mpeg2video";
    o.audioCodec.clear();
    o.width = 640;
    o.height = 360;
  });
  const std::string both = (fs::path(test::FixtureDir()) / "engine-run" / "sizes.ts").string();
  {
    std::ifstream a(small, std::ios::binary), b(large, std::ios::binary);
    std::string sa((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    std::string sb((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    std::ofstream(both, std::ios::binary) << sa << sb;
  }
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(both));
  // 8 rows are cropped from the top before scaling to 160x120, for both sizes.
  t.SetOption("croptop", "8");  // crop first, then scale
  t.SetOption("s", "160x120");
  const std::string out = Out("sizes.avi");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_EQ(facts.width, 160);
  EXPECT_EQ(facts.height, 120);
  EXPECT_NEAR(facts.videoFrames, 100, 3);
}

TEST_F(EngineRun, AudioStartingLateGetsSilenceWithAsync) {
  const std::string& wav = MadeClip("tone.wav", [](test::ClipOptions& o) {
    o.videoCodec.clear();
    o.audioCodec = "pcm_s16le";
    o.seconds = 0.5;
  });
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(test::VideoAudioMp4()));
  // Set after the first OpenInput and before the wav's, so the wav starts 2 s late.
  t.SetOption("itsoffset", "2");
  ASSERT_TRUE(t.OpenInput(wav));
  const AVFormatContext* first = t.Input(0).opened.ctx.get();
  const int videoIndex = first->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
  t.SetOption("map", "0:" + std::to_string(videoIndex));
  t.SetOption("map", "1:0");
  // Async 1 fills the 2 s gap before the delayed sound with silence.
  t.SetOption("async", "1");
  const std::string out = Out("late.wav.avi");
  t.SetOption("acodec", "pcm_s16le");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  // Two seconds of silence, then the half second of tone.
  EXPECT_NEAR(static_cast<double>(facts.audioSamples) / 44100, 2.5, 0.05);
  ASSERT_GT(facts.samples.size(), 2u * 44100);
  EXPECT_TRUE(std::all_of(facts.samples.begin(), facts.samples.begin() + 2 * 44100, [](std::int16_t s) { return s == 0; }));
  // Some of the last 1000 samples must be non-zero, showing that the tone itself was written after
  // the silence.
  EXPECT_TRUE(std::any_of(facts.samples.end() - 1000, facts.samples.end(), [](std::int16_t s) { return s != 0; }));
}

TEST_F(EngineRun, TruncatedInputConvertsWhatCanBeRead) {
  const std::string& whole = MadeClip("whole.ts", [](test::ClipOptions& o) {
    o.videoCodec = "mpeg2video";
    o.audioCodec = "mp2";
  });
  const std::string cut = (fs::path(test::FixtureDir()) / "engine-run" / "cut.ts").string();
  {
    std::ifstream a(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    // Keeps the first 60% of the file plus 77 bytes. Between 15 and 50 pictures are expected, with
    // no decode errors in what was written.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10 + 77);
  }
  Transcoder t;
  ASSERT_TRUE(t.OpenInput(cut));
  const std::string out = Out("cut.mp4");
  ASSERT_EQ(t.OpenOutput(out, false), 0) << t.ErrorMessage();
  t.Run();
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_EQ(facts.decodeErrors, 0);
  EXPECT_GT(facts.videoFrames, 15);
  EXPECT_LT(facts.videoFrames, 50);
}

}  // namespace
