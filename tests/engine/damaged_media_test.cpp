// Damaged and unusual inputs: streams that appear late, sound that changes
// its layout, timestamps that jump, inputs with nothing to convert, and what
// a failed run leaves on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "engine/transcoder.h"
#include "media/engine_log.h"
#include "media/media_probe.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// A fixture written once per process; make writes the file at the path given.
const std::string& Made(const std::string& name, const std::function<bool(const std::string&, std::string&)>& make) {
  // The mutex and map persist for the whole process, so each fixture name is built at most once
  // even when several tests ask for it. Returning a reference is sound because std::map never
  // moves its elements when others are inserted.
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  // Once a name has been made, the cached path is returned and make is not called again, even if
  // the first attempt failed.
  if (auto it = made.find(name); it != made.end()) return it->second;
  const fs::path path = fs::path(test::FixtureDir()) / "damaged" / name;
  // The maker writes straight into path, so the "damaged" subfolder must exist before make runs.
  fs::create_directories(path.parent_path());
  std::string error;
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void.
  // A failed maker is recorded, and its path is still cached and returned.
  EXPECT_TRUE(make(path.string(), error)) << name << ": " << error;
  return made.emplace(name, path.string()).first->second;
}

// A small clip: edit changes the standard options.
std::function<bool(const std::string&, std::string&)> Clip(const std::string& format,
                                                           const std::function<void(test::ClipOptions&)>& edit) {
  // format and edit are captured by value, so the returned maker stays usable after the caller's
  // temporaries are gone. Edit runs after the 160x120 defaults are set, so it can override them
  // (321x241 in the DV test).
  return [format, edit](const std::string& path, std::string& error) {
    test::ClipOptions o;
    o.path = path;
    o.format = format;
    o.width = 160;
    o.height = 120;
    edit(o);
    return test::WriteClip(o, &error);
  };
}

// Each part is written as its own clip at path.part0, path.part1 and so on, then the files are
// joined in order into path. Only the edit in each pair is passed to Clip.
std::function<bool(const std::string&, std::string&)> Spliced(
    const std::vector<std::pair<std::string, std::function<void(test::ClipOptions&)>>>& parts, const std::string& format) {
  return [parts, format](const std::string& path, std::string& error) {
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); ++i) {
      names.push_back(path + ".part" + std::to_string(i));
      if (!Clip(format, parts[i].second)(names.back(), error)) return false;
    }
    // The part files are deleted whether or not the join worked, and the join's result becomes the
    // maker's result.
    const bool ok = test::AppendFiles(names, path, &error);
    for (const std::string& n : names) fs::remove(n);
    return ok;
  };
}

// An FLV (Sorenson video, MP3 sound) whose timestamps damage changes.
std::function<bool(const std::string&, std::string&)> DamagedFlv(bool audio, int fromMs, int byMs, bool onlyFirst) {
  // [=] copies audio, fromMs, byMs and onlyFirst into the maker. The clip is a 4 s FLV with
  // Sorenson video and MP3 sound, and its timestamps are then shifted in place.
  return [=](const std::string& path, std::string& error) {
    if (!Clip("flv", [](test::ClipOptions& o) {
          o.seconds = 4;
          o.videoCodec = "flv";
          o.audioCodec = "libmp3lame";
        })(path, error))
      return false;
    // If the shift reports nothing to change, the maker fails with its own message, because the
    // shift itself supplies no error text.
    if (test::ShiftFlvTimestamps(path, audio, fromMs, byMs, onlyFirst)) return true;
    error = "no tag to damage";
    return false;
  };
}

// Returns -1 when probing fails, which no EXPECT_NEAR against a positive length accepts. Duration
// is divided by 1e6, so it is read as microseconds: 4,000,000 gives 4.0 s.
double DurationOf(const std::string& path) {
  MediaProbe probe;
  if (!probe.ProbeFile(path)) return -1;
  FileStreamInfo fi;
  probe.GetFileStreamInfo(fi);
  return static_cast<double>(fi.Duration) / 1e6;
}

// Overwrites the JPEG pictures of a file from the first-th on with zeros
// (each from its start-of-image marker to the next one).
bool ZeroJpegPictures(const std::string& path, int first) {
  // The whole file is read into memory, because pictures are found by a byte search and
  // overwritten in place.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // FF D8 is the JPEG start-of-image marker; the third FF is the start of the marker that follows
  // it.
  const std::string soi = "\xFF\xD8\xFF";
  std::vector<size_t> starts;
  // Each search begins one byte after the previous match, so every occurrence is collected in file
  // order.
  for (size_t at = bytes.find(soi); at != std::string::npos; at = bytes.find(soi, at + 1)) starts.push_back(at);
  // At least first+1 pictures are required. With 40 pictures and first = 30, pictures 30 through
  // 39 are zeroed.
  if (starts.size() <= static_cast<size_t>(first)) return false;
  for (size_t i = static_cast<size_t>(first); i < starts.size(); ++i) {
    // The last picture has no following marker, so zeroing stops 512 bytes after its start, or at
    // the end of the file if that comes sooner.
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : std::min(bytes.size(), starts[i] + 512);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(starts[i]), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\0');
  }
  // The file is rewritten at its original length, and the stream state after the write is the
  // result.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

class DamagedMedia : public ::testing::Test {
 protected:
  // Every test gets an empty output folder, so the exists() checks only see files written by that
  // test.
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    dir = test::FreshTestFolder("damaged-out");
  }
  // Converts with the options; a run that writes more than a minute of
  // output from these few seconds is stopped (and fails the duration checks).
  void Convert(Transcoder& t, const std::string& input, const std::string& out, const Options& options) {
    // A failed ASSERT here returns from Convert only, not from the test. The caller carries on and
    // usually fails at its next ExceptionRaised or DecodeFile check.
    ASSERT_TRUE(t.OpenInput(input)) << t.ErrorMessage();
    for (const auto& [name, value] : options) t.SetOption(name, value);
    ASSERT_GE(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    t.SetProgressInterval(0);
    t.SetOnProgress([&t](const EngineProgress& p) {
      // 60,000,000 µs is 60 s, so the stop fires once the output claims a minute.
      if (p.currentDuration > 60000000) t.RequestStop();
    });
    // Run returns after completion, failure or a requested stop. Callers tell these apart with
    // ExceptionRaised and Finished.
    t.Run();
  }
  std::string dir;
};

const Options kToMp4 = {{"vcodec", "mpeg4"}, {"acodec", "aac"}};

TEST_F(DamagedMedia, StreamsThatAppearAfterTheAnalysisAreLeftOut) {
  // FLV: the sound starts after the analysis has ended. MPEG-TS: a file
  // without sound, then one with sound whose tables add a stream, an hour
  // later (the demuxer announces that stream during the analysis already).
  const std::string& flv = Made("late-audio.flv", Clip("flv", [](test::ClipOptions& o) {
                                  o.seconds = 8;
                                  o.videoCodec = "flv";
                                  o.audioCodec = "libmp3lame";
                                  // The sound starts 6.5 s into the 8 s clip, well after the 0.5 s
                                  // analysis set below.
                                  o.audioOffset = 6.5;
                                }));
  const std::string& ts = Made("late-audio.ts", Spliced({{"video", [](test::ClipOptions& o) {
                                                           o.seconds = 6;
                                                           o.videoCodec = "mpeg2video";
                                                           o.audioCodec.clear();
                                                         }},
                                                        {"both", [](test::ClipOptions& o) {
                                                           o.videoCodec = "mpeg2video";
                                                           o.audioCodec = "mp2";
                                                           // Both streams of the second part are offset by 3600
                                                           // s, one hour.
                                                           o.videoOffset = o.audioOffset = 3600;
                                                         }}},
                                                       "mpegts"));
  // The late count is 1 for FLV, where the sound appears during conversion, and 0 for TS, where
  // the demuxer reports the stream while it is still analysing.
  const struct {
    const std::string& input;
    double seconds;
    int late;  // streams that appear after the analysis
  } kCases[] = {{flv, 8, 1}, {ts, 8, 0}};
  // Atomic because triggering in the main thread is turned off below, so the log callback may run
  // on a thread other than the test's.
  std::atomic<int> late{0};
  EngineLog& log = EngineLog::Logger();
  // The logger is shared by everything in the process, so its settings are saved here and put back
  // after the loop.
  const bool inMain = log.TriggerEventInMainThread();
  const LogLevel level = log.Level();
  log.SetTriggerEventInMainThread(false);
  // Verbose, so that the message counted below is not filtered out by the log level.
  log.SetLogLevel(LogLevel::llVerbose);
  log.SetOnLog([&late](const void*, std::uint32_t, LogLevel, const std::string& line) {
    if (line.find("appeared after the stream analysis") != std::string::npos) ++late;
  });
  for (const auto& c : kCases) {
    // The count starts again for each case, so one file's message cannot be credited to the other.
    late = 0;
    Transcoder t;
    const std::string out = dir + "/" + fs::path(c.input).stem().string() + ".mp4";
    // A short analysis, so the sound surely comes after it.
    t.SetOption("probesize", "32768");
    // 32768 bytes of probing and 500000 µs (0.5 s) of analysis, far shorter than the 6.5 s before
    // the FLV sound starts.
    t.SetOption("analyzeduration", "500000");
    Convert(t, c.input, out, kToMp4);
    ASSERT_FALSE(t.ExceptionRaised()) << c.input << ": " << t.ExceptionMessage();
    EXPECT_TRUE(t.Finished());
    // Within 0.5 s of 8 s: the late stream left out, and the TS's hour-long jump not filled in.
    EXPECT_NEAR(DurationOf(out), c.seconds, 0.5) << c.input;
    EXPECT_EQ(late, c.late) << c.input;
  }
  // The callback captures the local late by reference, so it is removed before late goes out of
  // scope.
  log.SetOnLog(nullptr);
  log.SetLogLevel(level);
  log.SetTriggerEventInMainThread(inMain);
}

TEST_F(DamagedMedia, ResamplerFollowsAChannelAndRateSwitch) {
  const std::string& mp3 = Made("stereo-then-mono.mp3", Spliced({{"stereo", [](test::ClipOptions& o) {
                                                                    // No video, so the output's length and sample count
                                                                    // come from the sound alone.
                                                                    o.videoCodec.clear();
                                                                    o.audioCodec = "libmp3lame";
                                                                  }},
                                                                 {"mono", [](test::ClipOptions& o) {
                                                                    o.videoCodec.clear();
                                                                    o.audioCodec = "libmp3lame";
                                                                    // The second half is mono at 22050 Hz, so both the
                                                                    // channel count and the rate change where the halves
                                                                    // meet.
                                                                    o.channels = 1;
                                                                    o.sampleRate = 22050;
                                                                  }}},
                                                                "mp3"));
  for (const char* name : {"switch.wav", "switch.mp3"}) {
    Transcoder t;
    const std::string out = dir + "/" + name;
    // The output is fixed at 44100 Hz stereo, so the resampler has to be rebuilt when the input
    // layout changes.
    Convert(t, mp3, out, {{"ar", "44100"}, {"ac", "2"}});
    ASSERT_FALSE(t.ExceptionRaised()) << name << ": " << t.ExceptionMessage();
    const test::DecodedFacts facts = test::DecodeFile(out);
    // Both halves are there, at the output's rate.
    EXPECT_NEAR(static_cast<double>(facts.audioSamples) / 44100.0, 4.0, 0.2) << name;
  }
}

TEST_F(DamagedMedia, TimestampJumpsAreNeitherFilledNorFatal) {
  // 1 << 20 ms is 1,048,576 ms, about 17.5 minutes; 3,600,000 ms is one hour.
  const struct {
    const char* name;
    std::function<bool(const std::string&, std::string&)> make;
    const char* output;
    double seconds;
  } kCases[] = {
      // One flipped bit in a timestamp: one tag seventeen minutes ahead.
      {"audio-bit.flv", DamagedFlv(true, 2000, 1 << 20, true), "audio-bit.flv", 4},
      {"video-bit.flv", DamagedFlv(false, 2000, 1 << 20, true), "video-bit.avi", 4},
      // The rest of the video an hour later.
      {"video-hour.flv", DamagedFlv(false, 2000, 3600000, false), "video-hour.mp4", 4},
      // Video timestamps a thousand hours after the sound's; ASF output
      // queues while it waits for the other stream.
      {"far-apart.asf", Clip("asf", [](test::ClipOptions& o) {
         o.seconds = 3;
         o.videoCodec = "wmv2";
         o.audioCodec = "wmav2";
         // 3600 s × 1000 is 3,600,000 s, a thousand hours.
         o.videoOffset = 3600.0 * 1000;
       }),
       "far-apart.wmv", 3},
  };
  for (const auto& c : kCases) {
    // Made caches by name, so each damaged file is built once and then used for both async
    // settings.
    const std::string& input = Made(c.name, c.make);
    for (const char* async : {"0", "1"}) {
      Transcoder t;
      // The async value prefixes the output name, so the two runs of a case write separate files.
      const std::string out = dir + "/" + async + "-" + c.output;
      Options options = {{"async", async}};
      // Codecs are chosen by the output's extension. AVI and MP4 outputs both get MPEG-4 video
      // with MP3 sound.
      if (std::string(c.output).ends_with(".flv")) options.insert(options.end(), {{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"ar", "44100"}});
      else if (std::string(c.output).ends_with(".wmv")) options.insert(options.end(), {{"vcodec", "wmv2"}, {"acodec", "wmav2"}});
      else options.insert(options.end(), {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}});
      Convert(t, input, out, options);
      ASSERT_FALSE(t.ExceptionRaised()) << c.name << " async " << async << ": " << t.ExceptionMessage();
      EXPECT_TRUE(t.Finished()) << c.name;
      EXPECT_NEAR(DurationOf(out), c.seconds, 0.6) << c.name << " async " << async;
      // 250 frames is ten seconds at 25 fps. Filling the 17-minute jump would add about 26,000.
      EXPECT_LT(t.DuplicatedFrames(), 10 * 25) << c.name;
      const test::DecodedFacts facts = test::DecodeFile(out);
      // For the 4 s cases this means fewer than 125 decoded frames.
      EXPECT_LT(facts.videoFrames, (c.seconds + 1) * 25) << c.name;
    }
  }
}

TEST_F(DamagedMedia, BothDvNormsTakeSoundOfAnyRateAndLayout) {
  const struct {
    const char* name;
    std::function<void(test::ClipOptions&)> edit;
    const char* format;
  } kSources[] = {
      {"mp3-44k.flv", [](test::ClipOptions& o) { o.videoCodec = "flv"; o.audioCodec = "libmp3lame"; }, "flv"},
      {"odd-mono-44k.avi", [](test::ClipOptions& o) {
         // An odd width and height that must be scaled to both DV frame sizes.
         o.width = 321;
         o.height = 241;
         o.audioCodec = "libmp3lame";
         o.channels = 1;
       }, "avi"},
      {"surround-48k.mkv", [](test::ClipOptions& o) { o.audioCodec = "ac3"; o.sampleRate = 48000; o.channels = 6; }, "matroska"},
  };
  // NTSC DV: 720x480 at 30000/1001 (about 29.97 fps) with 4:1:1 chroma.
  const Options kNtsc = {{"s", "720x480"}, {"r", "30000/1001"}, {"vcodec", "dvvideo"}, {"pix_fmt", "yuv411p"}};
  // PAL DV: 720x576 at 25 fps with 4:2:0 chroma.
  const Options kPal = {{"s", "720x576"}, {"r", "25"}, {"vcodec", "dvvideo"}, {"pix_fmt", "yuv420p"}};
  for (const auto& source : kSources) {
    const std::string& input = Made(source.name, Clip(source.format, source.edit));
    // The norms are looped over by pointer, so comparing against &kNtsc picks both the file suffix
    // and the frame rate below.
    for (const Options* norm : {&kNtsc, &kPal}) {
      Transcoder t;
      const std::string out = dir + "/" + fs::path(source.name).stem().string() + (norm == &kNtsc ? "-ntsc.dv" : "-pal.dv");
      Options options = *norm;
      // Every source, whether mono MP3 or 6-channel AC3, must become 48 kHz stereo 16-bit PCM.
      options.insert(options.end(), {{"acodec", "pcm_s16le"}, {"ar", "48000"}, {"ac", "2"}});
      Convert(t, input, out, options);
      ASSERT_FALSE(t.ExceptionRaised()) << out << ": " << t.ExceptionMessage();
      const test::DecodedFacts facts = test::DecodeFile(out);
      const double fps = norm == &kNtsc ? 30000.0 / 1001 : 25;
      // About 2 s at either rate, for example 60 NTSC frames / 29.97 ≈ 2.0 s.
      EXPECT_NEAR(facts.videoFrames / fps, 2.0, 0.15) << out;
      EXPECT_NEAR(static_cast<double>(facts.audioSamples) / 48000, 2.0, 0.15) << out;
    }
  }
}

TEST_F(DamagedMedia, AnOutputWithNothingInItIsAFailureAndRemoved) {
  // The tables and one video packet of an MPEG-TS: its sound has no packet.
  const std::string& ts = Made("tables-only.ts", [](const std::string& path, std::string& error) {
    // The file is cut to 564 bytes, three 188-byte TS packets.
    return Clip("mpegts", [](test::ClipOptions& o) {
             o.videoCodec = "mpeg2video";
             o.audioCodec = "mp2";
           })(path, error) &&
           test::TruncateFile(path, 564);
  });
  Transcoder t;
  const std::string out = dir + "/nothing.mp3";
  MediaProbe probe;
  // Video is dropped, so the only stream left is the sound that has no packet.
  Convert(t, ts, out, {{"vn", "1"}, {"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}});
  ASSERT_TRUE(t.ExceptionRaised());
  EXPECT_NE(t.ExceptionMessage().find("no audio that could be decoded"), std::string::npos) << t.ExceptionMessage();
  // The failed run leaves no output behind.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(DamagedMedia, AFailureMidWayRemovesTheOutputAndAStopKeepsIt) {
  // The picture size changes half-way; without scaling that ends the run
  // after part of the file was written.
  const std::string& resized = Made("resized.ts", Spliced({{"large", [](test::ClipOptions& o) {
                                                              // The picture size is not set here, so this part
                                                              // keeps Clip's 160x120.
                                                              o.videoCodec = "mpeg2video";
                                                              o.audioCodec.clear();
                                                            }},
                                                           {"small", [](test::ClipOptions& o) {
                                                              o.videoCodec = "mpeg2video";
                                                              o.audioCodec.clear();
                                                              // The second part is 96x64, so the size changes
                                                              // where the halves meet.
                                                              o.width = 96;
                                                              o.height = 64;
                                                              o.videoOffset = 2;
                                                            }}},
                                                          "mpegts"));
  {
    // Undecodable pictures from the middle on, with decoding errors fatal.
    const std::string& damaged = Made("damaged-middle.mov", [](const std::string& path, std::string& error) {
      test::MjpegMovOptions o;
      // 40 pictures, of which 30 through 39 are zeroed below; the failure comes partway through
      // the run.
      o.frames = 40;
      o.pcm = false;
      return test::WriteMjpegMov(path, o, &error) && ZeroJpegPictures(path, 30);
    });
    Transcoder t;
    const std::string out = dir + "/failed.avi";
    // xerror makes the first decoding error end the run.
    Convert(t, damaged, out, {{"vcodec", "mpeg4"}, {"xerror", "1"}});
    ASSERT_TRUE(t.ExceptionRaised());
    // The exact text is checked, including the decoder's own reason and the note that the file was
    // removed.
    EXPECT_EQ(t.ExceptionMessage(),
              "Error while decoding stream #0.0 (video) (mjpeg: No JPEG data found in image); the unfinished output file was removed");
    EXPECT_FALSE(fs::exists(out));
  }
  {
    Transcoder t;
    const std::string out = dir + "/stopped.avi";
    // Written out instead of calling Convert, because this run is stopped by frame count rather
    // than by duration.
    ASSERT_TRUE(t.OpenInput(resized)) << t.ErrorMessage();
    t.SetOption("vcodec", "mpeg4");
    ASSERT_GE(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    t.SetProgressInterval(0);
    t.SetOnProgress([&t](const EngineProgress& p) {
      // The stop is requested at the first progress report at or after frame 10, before the size
      // change in the second half.
      if (p.frameNumber >= 10) t.RequestStop();
    });
    t.Run();
    EXPECT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
    // A stopped run does not count as finished, yet its output is kept and decodes cleanly.
    EXPECT_FALSE(t.Finished());
    const test::DecodedFacts facts = test::DecodeFile(out);
    EXPECT_GE(facts.videoFrames, 10);
    EXPECT_EQ(facts.decodeErrors, 0);
  }
}

TEST_F(DamagedMedia, TheLibrariesLastErrorNamesTheCause) {
  // An encoder that refuses its parameters says why in the library's log.
  Transcoder t;
  // H.263 encodes only a fixed set of standard picture sizes, and 320x240 is not among them, so
  // opening the encoder fails.
  Convert(t, test::VideoAudioMp4(), dir + "/refused.3gp", {{"vcodec", "h263"}, {"s", "320x240"}});
  ASSERT_TRUE(t.ExceptionRaised());
  EXPECT_NE(t.ExceptionMessage().find("Error while opening encoder for output stream #0.0 (video)"), std::string::npos)
      << t.ExceptionMessage();
  // The library's own complaint follows, prefixed with the codec name.
  EXPECT_NE(t.ExceptionMessage().find(" (h263: "), std::string::npos) << t.ExceptionMessage();
}

TEST_F(DamagedMedia, PicturesThatChangeSizeMidStreamAreConvertedWhole) {
  // MJPEG whose pictures grow from 96x64 to 96x80 half-way, with sound.
  const std::string& mov = Made("taller.mov", [](const std::string& path, std::string& error) {
    test::MjpegMovOptions o;
    // From half-way on, the pictures are 80 pixels tall instead of 64.
    o.changedHeight = 80;
    return test::WriteMjpegMov(path, o, &error);
  });
  // Expected sizes: cropped is 64x(48-8-8) = 64x32; scaled-padded is 64x(48-8) = 64x40, padded to
  // 64x64.
  const struct {
    const char* name;
    Options options;
    int width, height;
  } kCases[] = {
      {"scaled.avi", {{"vcodec", "mpeg4"}, {"s", "64x48"}}, 64, 48},
      // The stream needs no scaler until the pictures change.
      {"same-shape.avi", {{"vcodec", "mjpeg"}, {"pix_fmt", "yuvj420p"}, {"s", "96x64"}}, 96, 64},
      // The crop bands come off the frame size.
      {"cropped.avi", {{"vcodec", "mpeg4"}, {"s", "64x48"}, {"croptop", "8"}, {"cropbottom", "8"}}, 64, 32},
      // Filters without a scale stage in front of them.
      {"padded.avi", {{"vcodec", "mpeg4"}, {"s", "96x64"}, {"vf", "pad=96:80:0:8"}}, 96, 80},
      {"scaled-padded.avi", {{"vcodec", "mpeg4"}, {"s", "64x48"}, {"vf", "pad=64:64:0:8"}, {"croptop", "8"}}, 64, 64},
  };
  for (const auto& c : kCases) {
    Transcoder t;
    const std::string out = dir + "/" + c.name;
    Options options = c.options;
    // At 10 fps the clip should give about 20 frames, which the check below allows within ±1.
    options.insert(options.end(), {{"r", "10"}, {"acodec", "libmp3lame"}, {"ar", "22050"}});
    Convert(t, mov, out, options);
    ASSERT_FALSE(t.ExceptionRaised()) << c.name << ": " << t.ExceptionMessage();
    const test::DecodedFacts facts = test::DecodeFile(out);
    EXPECT_NEAR(facts.videoFrames, 20, 1) << c.name;
    EXPECT_EQ(facts.width, c.width) << c.name;
    EXPECT_EQ(facts.height, c.height) << c.name;
    // No decoding errors in the output, across the change in picture size.
    EXPECT_EQ(facts.decodeErrors, 0) << c.name;
  }
}

TEST_F(DamagedMedia, TimestampsNearTheLimitsAreNeitherOverflowedNorFatal) {
  // Ogg Vorbis whose pages claim granule positions at the ends of the
  // 64-bit range, as damaged files do.
  const std::string& ogg = Made("huge-granules.ogg", [](const std::string& path, std::string& error) {
    if (!Clip("ogg", [](test::ClipOptions& o) {
          o.seconds = 6;
          o.videoCodec.clear();
          // Sound only, so the output's length depends on the Vorbis granules alone.
          o.audioCodec = "libvorbis";
        })(path, error))
      return false;
    // Pages 2, 3 and 4 get values near the top, bottom and a third of the signed 64-bit range. All
    // three must be written or the fixture fails.
    const bool ok = test::SetOggGranule(path, 2, INT64_MAX - 5) && test::SetOggGranule(path, 3, INT64_MIN + 7) &&
                    test::SetOggGranule(path, 4, INT64_MAX / 3);
    if (!ok) error = "no page to damage";
    return ok;
  });
  for (const char* async : {"0", "1"}) {
    Transcoder t;
    const std::string out = dir + "/" + async + "-huge-granules.mp3";
    // Both async settings, so neither mode overflows when filling or stretching against these
    // timestamps.
    Convert(t, ogg, out, {{"acodec", "libmp3lame"}, {"ar", "44100"}, {"async", async}});
    ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
    EXPECT_TRUE(t.Finished());
    // The sound is all there and no gap of centuries was filled.
    EXPECT_NEAR(DurationOf(out), 6.0, 0.5) << async;
  }
}

TEST_F(DamagedMedia, AnAbsurdSampleRateFailsWithAClearMessage) {
  const struct {
    const char* name;
    std::uint32_t rate;
  } kCases[] = {{"1-hz.wav", 1}, {"2-mhz.wav", 2000000}};
  for (const auto& c : kCases) {
    // c is captured by reference; this is sound because Made calls the maker straight away, within
    // this iteration.
    const std::string& wav = Made(c.name, [&c](const std::string& path, std::string& error) {
      const bool ok = Clip("wav", [](test::ClipOptions& o) {
                        o.videoCodec.clear();
                        o.audioCodec = "pcm_s16le";
                      })(path, error) &&
                      test::SetWavSampleRate(path, c.rate);
      // Clip fills error when it fails, so the fallback text only covers a failed header rewrite.
      if (!ok && error.empty()) error = "no WAV header";
      return ok;
    });
    Transcoder t;
    const std::string out = dir + "/" + c.name + ".mp3";
    if (!t.OpenInput(wav)) continue;  // a header the library itself refuses is fine too
    t.SetOption("acodec", "libmp3lame");
    t.SetOption("ar", "44100");
    // The failure may come when the output is opened, in which case the message must name the
    // unit.
    if (t.OpenOutput(out, false) < 0) {
      EXPECT_NE(t.ErrorMessage().find("Hz"), std::string::npos) << c.name << ": " << t.ErrorMessage();
      continue;
    }
    // If nothing refused the rate earlier, the run itself must fail with both phrases.
    t.Run();
    ASSERT_TRUE(t.ExceptionRaised()) << c.name;
    EXPECT_NE(t.ExceptionMessage().find("sample rate of"), std::string::npos) << c.name << ": " << t.ExceptionMessage();
    EXPECT_NE(t.ExceptionMessage().find("not plausible"), std::string::npos) << c.name << ": " << t.ExceptionMessage();
  }
}

TEST_F(DamagedMedia, TheAudioStreamThatCarriesTheSoundIsConverted) {
  // FLV whose audio tags say 8-bit from the second on: the demuxer makes a
  // second audio stream with all but the first packet.
  const std::string& flv = Made("audio-flags.flv", [](const std::string& path, std::string& error) {
    if (!Clip("flv", [](test::ClipOptions& o) {
          o.videoCodec = "flv";
          o.audioCodec = "libmp3lame";
        })(path, error))
      return false;
    // Tags from the second on get the new flags, and the result must exceed 10 for the fixture to
    // count.
    if (test::SetFlvAudioFlags(path, 1, 0x2d) > 10) return true;  // MP3, 44 kHz, 8 bit, stereo
    error = "no audio tags to change";
    return false;
  });
  Transcoder t;
  const std::string out = dir + "/audio-flags.mp3";
  // Without video, 2 s of output is only reached if the stream holding all but the first packet is
  // the one converted.
  Convert(t, flv, out, {{"vn", "1"}, {"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}});
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  const test::DecodedFacts facts = test::DecodeFile(out);
  EXPECT_NEAR(static_cast<double>(facts.audioSamples) / 44100.0, 2.0, 0.2);
}

}  // namespace
