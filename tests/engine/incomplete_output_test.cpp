// What a finished run wrote, checked against what it was asked for, and the
// temporary name an output is written under until it is closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "engine/temporary_output.h"
#include "engine/transcoder.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;
using Maker = std::function<bool(const std::string& path, std::string& error)>;

// A source written once per process.
const std::string& Source(const std::string& name, const Maker& make) {
  // The same once-per-process cache as in the other engine test, writing into the "incomplete"
  // fixture folder.
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = made.find(name); it != made.end()) return it->second;
  const fs::path path = fs::path(test::FixtureDir()) / "incomplete" / name;
  fs::create_directories(path.parent_path());
  std::string error;
  EXPECT_TRUE(make(path.string(), error)) << name << ": " << error;
  return made.emplace(name, path.string()).first->second;
}

// Unlike the Clip in the damaged-media test, the length is set here; edit runs after the defaults
// and may override them.
Maker Clip(const std::string& format, double seconds, const std::function<void(test::ClipOptions&)>& edit) {
  return [=](const std::string& path, std::string& error) {
    test::ClipOptions o;
    o.path = path;
    o.format = format;
    o.seconds = seconds;
    o.width = 160;
    o.height = 120;
    edit(o);
    return test::WriteClip(o, &error);
  };
}

// Only the video codec is set; the audio codec is left as ClipOptions has it.
void H264Aac(test::ClipOptions& o) { o.videoCodec = "libx264"; }
void SorensonMp3(test::ClipOptions& o) {
  o.videoCodec = "flv";
  o.audioCodec = "libmp3lame";
}

// The files in folder whose names are temporary output names.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
  // Any name that parses as a temporary output name is collected. An empty result shows that no
  // run left a temporary file behind.
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string final;
    pid_t writer = 0;
    if (ParseTemporaryOutputName(e.path().filename().string(), final, writer)) found.push_back(e.path().string());
  }
  return found;
}

class IncompleteOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    dir = test::FreshTestFolder("incomplete-out");
  }
  void Convert(Transcoder& t, const std::string& input, const std::string& out, const Options& options) {
    ASSERT_TRUE(t.OpenInput(input)) << t.ErrorMessage();
    for (const auto& [name, value] : options) t.SetOption(name, value);
    ASSERT_GE(t.OpenOutput(out, false), 0) << t.ErrorMessage();
    // No progress callback and no stop, so every run goes to its natural end.
    t.Run();
  }
  std::string dir;
};

const Options kToMp4 = {{"vcodec", "mpeg4"}, {"acodec", "aac"}};

TEST_F(IncompleteOutput, WhatWasWrittenIsComparedWithWhatWasAsked) {
  const Maker kAudioWithoutPackets = [](const std::string& path, std::string& error) {
    const std::string whole = path + ".whole.mkv";
    // A 2 s Matroska clip is written whole, then remuxed so that stream 1 has no packets. The
    // .whole.mkv file stays next to the fixture.
    return Clip("matroska", 2, [](test::ClipOptions&) {})(whole, error) && test::RemuxWithoutPackets(whole, path, 1, &error);
  };
  const struct {
    const char* name;
    Maker make;
    Options options;
    const char* extension;
    // The first character is tested at the check below, so "" is the complete case.
    const char* reason;  // empty: a complete output
  } kCases[] = {
      {"clean.flv", Clip("flv", 4, H264Aac), kToMp4, "mp4", ""},
      {"undecodable-video.flv",
       [](const std::string& path, std::string& error) {
         if (!Clip("flv", 4, SorensonMp3)(path, error)) return false;
         // The message is set first, so a false return from the garbling step carries it.
         error = "no video tag";
         return test::GarbleFlvPayloads(path, false);
       },
       {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"s", "160x120"}}, "mp4", "no video: the source's video could not be decoded"},
      {"truncated.flv",
       [](const std::string& path, std::string& error) {
         if (!Clip("flv", 8, SorensonMp3)(path, error)) return false;
         error = "cannot cut";
         // Cut to half its size, so the 8 s source ends early.
         return test::TruncateFile(path, fs::file_size(path) / 2);
       },
       kToMp4, "mp4", " of 8.0 s: the source ends early"},
      {"audio-without-packets.mkv", kAudioWithoutPackets, kToMp4, "mp4", "no audio: the source's audio stream has no packets"},
      // DV waits for sound that never comes: the muxer writes nothing.
      {"audio-without-packets.mkv", kAudioWithoutPackets,
       {{"s", "720x576"}, {"r", "25"}, {"vcodec", "dvvideo"}, {"pix_fmt", "yuv420p"}, {"acodec", "pcm_s16le"}, {"ar", "48000"}},
       "dv",
       "no output file written: the dv format wrote 0 bytes from 50 packets; no audio: the source's audio stream has no "
       "packets"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string& input = Source(c.name, c.make);
    // The case's index is part of the output name, because the two audio-without-packets cases
    // share a source name and Source gives both the same fixture.
    const std::string out = dir + "/" + fs::path(c.name).stem().string() + "-" + std::to_string(&c - kCases) + "." + c.extension;
    Transcoder t;
    Convert(t, input, out, c.options);
    EXPECT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
    EXPECT_TRUE(t.Finished());
    // The measure must be present before the reason and byte counts mean anything.
    ASSERT_TRUE(t.Written().measured);
    EXPECT_EQ(t.Incomplete(), *c.reason != 0) << t.IncompleteReason();
    // find("") returns 0, so for the complete case this passes whatever the reason is.
    EXPECT_NE(t.IncompleteReason().find(c.reason), std::string::npos) << t.IncompleteReason();
    // What was written is kept (a file the muxer wrote nothing to is no file).
    EXPECT_EQ(fs::exists(out), t.Written().outputs[0].bytes > 0);
    EXPECT_TRUE(TemporaryFiles(dir).empty());
  }
}

TEST_F(IncompleteOutput, TheOutputIsWrittenUnderATemporaryNameUntilItIsClosed) {
  const std::string out = dir + "/written.mp4";
  Transcoder t;
  bool finalSeen = false, temporarySeen = false;
  t.SetProgressInterval(0);
  t.SetOnProgress([&](const EngineProgress&) {
    finalSeen = finalSeen || fs::exists(out);
    // The temporary name is derived from the final path and this process's id, as in the name test
    // below.
    temporarySeen = temporarySeen || fs::exists(TemporaryOutputName(out, getpid()));
  });
  Convert(t, test::VideoAudioMp4(), out, kToMp4);
  ASSERT_FALSE(t.ExceptionRaised()) << t.ExceptionMessage();
  // The final name must not exist at any progress report, only after the run closes the output.
  EXPECT_FALSE(finalSeen);
  EXPECT_TRUE(temporarySeen);
  EXPECT_FALSE(t.Incomplete()) << t.IncompleteReason();
  EXPECT_EQ(test::DecodeFile(out).videoFrames, 50);
  EXPECT_TRUE(TemporaryFiles(dir).empty());
  // The measure of what was written: both streams, about the clip's 2 s.
  const WrittenOutput& written = t.Written().outputs.at(0);
  // The measured size must equal the size of the file on disk.
  EXPECT_EQ(written.bytes, static_cast<std::int64_t>(fs::file_size(out)));
  ASSERT_EQ(written.streams.size(), 2u);
  for (const WrittenStream& s : written.streams) {
    EXPECT_GT(s.packets, 0);
    // Start and end are divided by 1e6, so they are microseconds; each stream must span about 2 s.
    EXPECT_NEAR(static_cast<double>(s.end - s.start) / 1e6, 2.0, 0.1);
  }
  EXPECT_NEAR(static_cast<double>(t.Written().keptRange) / 1e6, 2.0, 0.1);
}

TEST(TemporaryOutputName, NamesTheFinalFileAndItsWriter) {
  // The temporary file sits in the same folder, named as a dot, the final name, the writer's id
  // and ".zelvo-part".
  EXPECT_EQ(TemporaryOutputName("/out/clip_(new).mp4", 4321), "/out/.clip_(new).mp4.4321.zelvo-part");
  const struct {
    const char* name;
    bool ok;
    const char* final;
    pid_t writer;
  } kNames[] = {
      {".clip_(new).mp4.4321.zelvo-part", true, "clip_(new).mp4", 4321},
      {".a.b.7.zelvo-part", true, "a.b", 7},
      {"clip_(new).mp4.4321.zelvo-part", false, "", 0},  // no leading point
      {".clip.mp4.zelvo-part", false, "", 0},            // no writer
      {".clip.mp4.12a.zelvo-part", false, "", 0},
      {".clip.mp4.0.zelvo-part", false, "", 0},
      {".clip.mp4.4321.part", false, "", 0},
  };
  // The name is rejected without a leading dot, without a writer, with a non-numeric writer, with
  // writer 0, or with another suffix.
  for (const auto& n : kNames) {
    std::string final;
    pid_t writer = 0;
    EXPECT_EQ(ParseTemporaryOutputName(n.name, final, writer), n.ok) << n.name;
    // The final name and writer are only compared when the name parses.
    if (!n.ok) continue;
    EXPECT_EQ(final, n.final);
    EXPECT_EQ(writer, n.writer);
  }
}

}  // namespace
