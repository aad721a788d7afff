// The headless front end, run as a program on generated clips.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "media/av_entries.h"
#include "media/handles.h"
#include "media/media_probe.h"
#include "media/unicode_io.h"
#include "media/utils.h"
#include "test_media.h"

// The child gets the test's own environment through this.
extern char** environ;
namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// status is the exit code, 128 plus the signal number when a signal ended the child, or -1 when
// spawning failed; out holds stdout and stderr together.
struct Result {
  int status = -1;
  std::string out;
};

// Runs the front end; `whileRunning` is polled while it runs (it may signal it).
Result RunCli(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {}) {
  // One shared log, truncated on each run, so it holds only the latest run's output.
  const fs::path log = fs::path(test::FixtureDir()) / "cli" / "last-output.txt";
  fs::create_directories(log.parent_path());
  // posix_spawn, unlike posix_spawnp, does no PATH search, so ZELVO_CLI must be a usable path.
  std::vector<std::string> all = {ZELVO_CLI};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into `all`, which must stay alive until the spawn has happened.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The log becomes the child's fd 1 first; the dup2 after it then points fd 2 at the same file,
  // so both streams interleave in one log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&actions);
  // The hook gets the child's pid before the wait, so it can watch the output files and signal the
  // child.
  if (whileRunning) whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  // For example, a child ended by SIGKILL (9) gives 137, while one that exits with code 130 gives
  // 130.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after waitpid, so the log is complete.
  std::ifstream in(log);
  r.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

// Defaults mean not probed: ok stays false when the file cannot be probed.
struct Probed {
  bool ok = false;
  std::string video;
  int width = 0, height = 0;
  double seconds = 0;
  int audioStreams = 0;
};

Probed ProbeOutput(const std::string& path) {
  Probed p;
  MediaProbe probe;
  if (!probe.ProbeFile(path)) return p;
  p.ok = true;
  VideoStreamInfo v;
  probe.GetVideoStreamInfo(-1, v);
  p.video = v.CodecName;
  p.width = v.Width;
  p.height = v.Height;
  FileStreamInfo fi;
  probe.GetFileStreamInfo(fi);
  // Duration is divided by 1e6, so 2,000,000 becomes 2.0 seconds.
  p.seconds = static_cast<double>(fi.Duration) / 1e6;
  p.audioStreams = probe.AudioStreamCount();
  return p;
}

// The luma of the first picture, scaled to 320x240.
std::vector<std::uint8_t> FirstLuma(const std::string& path) {
  // Empty when the file does not open, has no video stream or yields no frame; scaling to 320x240
  // gray lets outputs of different sizes be compared pixel by pixel.
  std::vector<std::uint8_t> luma;
  OpenedInput in;
  FormatContextPtr ctx(lib::avformat.avformat_alloc_context());
  if (OpenInputFile(std::move(ctx), LibraryFileNameOf(path), nullptr, nullptr, in) < 0) return luma;
  lib::avformat.avformat_find_stream_info(in.ctx.get(), nullptr);
  const int v = lib::avformat.av_find_best_stream(in.ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) return luma;
  const AVCodec* codec = lib::avcodec.avcodec_find_decoder(in.ctx->streams[v]->codecpar->codec_id);
  CodecContextPtr dec(lib::avcodec.avcodec_alloc_context3(codec));
  lib::avcodec.avcodec_parameters_to_context(dec.get(), in.ctx->streams[v]->codecpar);
  lib::avcodec.avcodec_open2(dec.get(), codec, nullptr);
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  FramePtr frame(lib::avutil.av_frame_alloc());
  bool got = false;
  // Keeps feeding packets until the decoder gives a frame, since it may need several. Packets of
  // other streams are skipped, but each one is unreferenced before the next read.
  while (!got && lib::avformat.av_read_frame(in.ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == v) {
      lib::avcodec.avcodec_send_packet(dec.get(), pkt.get());
      got = lib::avcodec.avcodec_receive_frame(dec.get(), frame.get()) >= 0;
    }
    lib::avcodec.av_packet_unref(pkt.get());
  }
  if (!got) return luma;
  // Sized only once a frame exists, so an empty result always means failure.
  luma.resize(320 * 240);
  SwsContextPtr sws(lib::swscale.sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), 320, 240,
                                                AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr, nullptr));
  std::uint8_t* dst[4] = {luma.data(), nullptr, nullptr, nullptr};
  // One byte per pixel with packed rows, so the row stride is 320.
  int stride[4] = {320, 0, 0, 0};
  lib::swscale.sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, stride);
  return luma;
}

// The mean absolute difference over [x0, x1) x [y0, y1) of two 320-wide images; an empty region
// gives 0. For example, 204..260 x 104..144 averages 56 * 40 = 2240 samples.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += std::abs(a[y * 320 + x] - b[y * 320 + x]);
  return n ? sum / n : 0;
}

// A white 24-bit Windows bitmap.
void WriteWhiteBmp(const std::string& path, int w, int h) {
  // BMP rows are padded to 4 bytes: width 64 gives 192 bytes, already aligned, while width 5 gives
  // 15 rounded up to 16.
  const int stride = (w * 3 + 3) & ~3;
  // 54 bytes of headers: the 14-byte file header plus the 40-byte info header.
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(stride * h);
  // Every pixel byte is 0xff (white in BGR); the header bytes are zeroed right after.
  std::vector<std::uint8_t> b(size, 0xff);
  auto put16 = [&](size_t at, std::uint16_t v) { b[at] = v & 0xff; b[at + 1] = v >> 8; };
  auto put32 = [&](size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff; };
  std::fill(b.begin(), b.begin() + 54, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  // A positive height means the rows are stored bottom-up; compression at offset 30 stays 0, which
  // means uncompressed.
  put32(22, static_cast<std::uint32_t>(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<std::uint32_t>(stride * h));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Each test gets a fresh folder. The media libraries are loaded so the probe and decode helpers
// also work inside the test process.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    dir = test::FreshTestFolder("cli");
  }
  std::string Dir() const { return dir.string(); }
  // The one output of a source in the output folder.
  std::string OutputOf(const std::string& source, const std::string& ext) const {
    // For example, source clip.mp4 with ext "mp4" gives dir/clip_(new).mp4.
    return (dir / (fs::path(source).stem().string() + "_(new)." + ext)).string();
  }
  fs::path dir;
};

// One bad input among good ones: the run ends with status 1, and the other two are still
// converted.
TEST_F(CliTest, BatchWithAnUnreadableFile) {
  const Result r = RunCli({"--format", "0", "--output-dir", Dir(), test::VideoAudioMp4(), test::RandomBytesFile(),
                           test::H264Clip()});
  EXPECT_EQ(r.status, 1) << r.out;
  // The file is named once.
  EXPECT_NE(r.out.find("failed   " + test::RandomBytesFile() + ": Invalid data found when processing input\n"),
            std::string::npos) << r.out;
  for (const std::string& src : {test::VideoAudioMp4(), test::H264Clip()}) {
    const Probed p = ProbeOutput(OutputOf(src, "mp4"));
    EXPECT_TRUE(p.ok) << src;
    // rfind at position 0 tests for a prefix, so any codec name starting with mpeg4 passes.
    EXPECT_EQ(p.video.rfind("mpeg4", 0), 0u) << p.video;
    EXPECT_EQ(test::DecodeFile(OutputOf(src, "mp4")).decodeErrors, 0);
  }
  size_t files = 0;
  // The bool adds 0 or 1; exactly two .mp4 files means nothing was written for the unreadable
  // input.
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".mp4";
  EXPECT_EQ(files, 2u);
}

// Each bad option ends the run with status 2, unlike the 1 of failed files, and the message names
// the option.
TEST_F(CliTest, UsageErrorsNameTheOption) {
  const struct { std::vector<std::string> args; const char* text; } kCases[] = {
      {{"--format", "no such format at all", "x.mp4"}, "--format: no format caption contains"},
      {{"--trim-start", "soon", "x.mp4"}, "--trim-start: not a time"},
      {{"--size", "huge", "x.mp4"}, "--size: Frame Size is not a valid value!"},
      {{"--vbitrate", "fast", "x.mp4"}, "--vbitrate: Please enter numerical."},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--threads", "-1", "x.mp4"}, "--threads: -1 is outside 0..64"},
      {{"--log-level", "loud", "x.mp4"}, "--log-level: one of quiet, panic, fatal, error, warning, info, verbose, debug"},
  };
  for (const auto& c : kCases) {
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
  }
}

TEST_F(CliTest, TrimKeepsTheAskedRange) {
  const Result r = RunCli({"--format", "0", "--output-dir", Dir(), "--trim-start", "0.4", "--trim-length", "00:00:01.000",
                           test::VideoAudioMp4()});
  ASSERT_EQ(r.status, 0) << r.out;
  const Probed p = ProbeOutput(OutputOf(test::VideoAudioMp4(), "mp4"));
  // The tolerance is one frame at 25 fps plus 0.03 s.
  EXPECT_NEAR(p.seconds, 1.0, 1.0 / 25 + 0.03) << r.out;
}

TEST_F(CliTest, ProgressCountsTheKeptRange) {
  // Only the start trimmed: the engine's total is the whole input, the kept
  // range its second half.
  const Result r = RunCli({"--format", "0", "--output-dir", Dir(), "--trim-start", "1", test::VideoAudioMp4()});
  ASSERT_EQ(r.status, 0) << r.out;
  // Only the last progress line matters: it must read 100%, and elapsed/total must be counted in
  // the kept range.
  const size_t last = r.out.rfind("[1/1] ");
  ASSERT_NE(last, std::string::npos) << r.out;
  const std::string expected = "[1/1] " + fs::path(test::VideoAudioMp4()).filename().string() + " 100%";
  // compare returns 0 only when the text at `last` equals `expected` exactly.
  EXPECT_EQ(r.out.compare(last, expected.size(), expected), 0) << r.out;
  EXPECT_NE(r.out.find("00:00:01/00:00:01"), std::string::npos) << r.out;
}

TEST_F(CliTest, LogLevelAndCodecThreads) {
  const std::string clip = test::H264Clip();
  const Result info = RunCli({"--format", "0", "--output-dir", Dir(), "--log-level", "info", "--threads", "2", clip});
  ASSERT_EQ(info.status, 0) << info.out;
  // At info, the library's log lines come through with the program's prefix.
  EXPECT_NE(info.out.find("zelvo-cli: info: Stream mapping:"), std::string::npos) << info.out;
  EXPECT_NEAR(test::DecodeFile(OutputOf(clip, "mp4")).videoFrames, 60, 2) << info.out;  // 2 s at 29.97 fps

  // Removed so that the quiet run writes the same output name again.
  fs::remove(OutputOf(clip, "mp4"));
  const Result quiet = RunCli({"--format", "0", "--output-dir", Dir(), "--log-level", "quiet", clip});
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out.find("zelvo-cli: "), std::string::npos) << quiet.out;
}

TEST_F(CliTest, ZoomModesAndCropKeepTheFormatSize) {
  const struct { const char* zoom; const char* crop; } kCases[] = {
      {"full", nullptr}, {"lbox", nullptr}, {"pan", nullptr}, {"center", nullptr}, {"lbox", "20,40,20,40"},
  };
  for (const auto& c : kCases) {
    // Emptied each round, so the probed file is always this case's output.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> args = {"--format", "0", "--size", "320x240", "--output-dir", Dir(), "--zoom", c.zoom};
    if (c.crop) {
      args.push_back("--crop");
      args.push_back(c.crop);
    }
    args.push_back(test::H264Clip());  // 640x360: wider than 4:3
    const Result r = RunCli(args);
    ASSERT_EQ(r.status, 0) << c.zoom << "\n" << r.out;
    const Probed p = ProbeOutput(OutputOf(test::H264Clip(), "mp4"));
    EXPECT_EQ(p.width, 320) << c.zoom;
    EXPECT_EQ(p.height, 240) << c.zoom;
    const std::vector<std::uint8_t> luma = FirstLuma(OutputOf(test::H264Clip(), "mp4"));
    ASSERT_FALSE(luma.empty());
    // Letter box: black bars above and below a 16:9 picture.
    double top = 0;
    // The mean luma of row 5. A 640x360 picture letter-boxed into 320x240 becomes 320x180 with
    // 30-row bars, so row 5 lies in the top bar.
    for (int x = 0; x < 320; ++x) top += luma[static_cast<size_t>(5 * 320 + x)];
    top /= 320;
    // Only plain letter box and the filling modes are checked; center and the cropped case only
    // need the right size.
    if (std::string(c.zoom) == "lbox" && !c.crop) {
      EXPECT_LT(top, 24) << "letter box bars";
    } else if (std::string(c.zoom) == "full" || std::string(c.zoom) == "pan") {
      EXPECT_GT(top, 24) << c.zoom << ": the picture fills the frame";
    }
  }
}

TEST_F(CliTest, WatermarkChangesOnlyItsRegion) {
  const std::string bmp = (dir / "mark.bmp").string();
  // A 64x48 white mark at 200,100 with alpha 255 covers 200..264 x 100..148 of the 320x240 output.
  WriteWhiteBmp(bmp, 64, 48);
  const std::string plainDir = (dir / "plain").string(), markedDir = (dir / "marked").string();
  ASSERT_EQ(RunCli({"--format", "0", "--size", "320x240", "--output-dir", plainDir, test::VideoAudioMp4()}).status, 0);
  const Result r = RunCli({"--format", "0", "--size", "320x240", "--output-dir", markedDir, "--watermark", bmp,
                           "--watermark-pos", "200,100", "--watermark-alpha", "255", test::VideoAudioMp4()});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string name = fs::path(test::VideoAudioMp4()).stem().string() + "_(new).mp4";
  const auto plain = FirstLuma(plainDir + "/" + name), marked = FirstLuma(markedDir + "/" + name);
  ASSERT_EQ(plain.size(), marked.size());
  ASSERT_FALSE(plain.empty());
  // This region stays 4 pixels inside the mark on each side, away from blur at its edges.
  EXPECT_GT(MeanDifference(plain, marked, 204, 104, 260, 144), 30);  // inside the mark
  // This region lies wholly above and to the left of the mark.
  EXPECT_LT(MeanDifference(plain, marked, 0, 0, 180, 90), 8);        // away from it: codec noise only
}

// A 20-second 640x480 clip, written once per process.
const std::string& LongClip() {
  // A static local is initialised once, on the first call; a write failure is only recorded, and
  // the path is returned anyway.
  static const std::string path = [] {
    const std::string p = (fs::path(test::FixtureDir()) / "cli" / "long.mkv").string();
    test::ClipOptions o;
    o.path = p;
    o.seconds = 20;
    o.width = 640;
    o.height = 480;
    std::string error;
    EXPECT_TRUE(test::WriteClip(o, &error)) << error;
    return p;
  }();
  return path;
}

// The temporary files of outputs in folder (".NAME.PID.zelvo-part").
std::vector<fs::path> TemporaryOutputs(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // The length test ensures there is a name before the 11-character suffix, e.g.
    // ".long_(new).mp4.4242.zelvo-part".
    if (name.size() > 11 && name[0] == '.' && name.compare(name.size() - 11, 11, ".zelvo-part") == 0) found.push_back(e.path());
  }
  return found;
}

// Waits (five minutes at most: only a broken run takes that long) until the
// output of finalName is being written under its temporary name and has
// grown past bytes; its path, or empty.
fs::path WaitForTemporaryOutput(const std::string& finalName, std::int64_t bytes) {
  // For final name .../long_(new).mp4 this gives ".long_(new).mp4.", matching that output's
  // temporary file whatever the pid.
  const std::string prefix = "." + fs::path(finalName).filename().string() + ".";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const fs::path& p : TemporaryOutputs(fs::path(finalName).parent_path()))
      if (p.filename().string().rfind(prefix, 0) == 0 && FileSize64(p.string()) >= bytes) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST_F(CliTest, InterruptKeepsFinishedOutputsAndClosesTheCurrentOne) {
  // INT, TERM and HUP all stop the run as Cancel does: the output being
  // written is closed properly and takes its name, nothing is left under a
  // temporary name, and the program ends soon after.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    const std::string second = OutputOf(LongClip(), "mp4");
    std::chrono::steady_clock::time_point signalled;
    const Result r = RunCli({"--format", "1", "--size", "640x480", "--output-dir", Dir(), test::VideoAudioMp4(), LongClip(),
                             test::H264Clip()},
                            [&](pid_t pid) {
                              // 30000 bytes ensures the writer is well into the file.
                              EXPECT_FALSE(WaitForTemporaryOutput(second, 30000).empty());
                              EXPECT_FALSE(fs::exists(second));  // nothing under the name while it is written
                              signalled = std::chrono::steady_clock::now();
                              kill(pid, signal);
                            });
    // RunCli returns only after waitpid, so this measures the time from the signal to the
    // program's exit.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(15));
    // 130 for every signal means the program exits by itself; a death by SIGTERM would read as 143
    // here.
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_NEAR(test::DecodeFile(OutputOf(test::VideoAudioMp4(), "mp4")).videoFrames, 60, 2);  // 2 s at 29.97 fps
    const test::DecodedFacts partial = test::DecodeFile(second);
    EXPECT_EQ(partial.decodeErrors, 0);
    EXPECT_GT(partial.videoFrames, 0);
    EXPECT_LT(partial.videoFrames, 500);
    // The third input must not have been opened at all.
    EXPECT_FALSE(fs::exists(OutputOf(test::H264Clip(), "mp4")));  // never started
    EXPECT_NE(r.out.find("stopped  " + LongClip()), std::string::npos) << r.out;
    EXPECT_TRUE(TemporaryOutputs(dir).empty());
  }
}

// SIGKILL cannot be caught, so the program gets no chance to rename or delete its temporary file.
TEST_F(CliTest, AKilledRunLeavesOnlyItsTemporaryFileWhichTheNextStartRemoves) {
  const std::string output = OutputOf(LongClip(), "mp4");
  fs::path temporary;
  const Result killed = RunCli({"--format", "1", "--size", "640x480", "--output-dir", Dir(), LongClip()}, [&](pid_t pid) {
    temporary = WaitForTemporaryOutput(output, 30000);
    kill(pid, SIGKILL);
  });
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_FALSE(temporary.empty());
  EXPECT_TRUE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(output));
  // The next start removes it (its writer is gone) and says so.
  const Result next = RunCli({"--format", "1", "--output-dir", Dir(), (dir / "no-such-file.avi").string()});
  EXPECT_EQ(next.status, 1) << next.out;
  EXPECT_FALSE(fs::exists(temporary));
  // The log must name the exact path that was removed.
  EXPECT_NE(next.out.find("removed " + temporary.string()), std::string::npos) << next.out;
}

TEST_F(CliTest, AnOutputThatFallsShortIsIncomplete) {
  // An FLV that states 8 s but holds about half of it.
  const std::string cut = (dir / "cut.flv").string();
  std::string error;
  ASSERT_TRUE(test::WriteCutFlv(cut, 8, 0.5, &error)) << error;
  const Result r = RunCli({"--format", "0", "--output-dir", Dir(), cut, test::VideoAudioMp4()});
  // A short output makes the run's status 1, even though the second file succeeds.
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string prefix = "incomplete " + cut + " -> " + OutputOf(cut, "mp4") + ": ";
  const size_t at = r.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Searched from the prefix onward, so this text must follow that same report.
  EXPECT_NE(r.out.find(" of 8.0 s: the source ends early\n", at), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cut.flv 100%"), std::string::npos) << r.out;  // the progress does not claim it all
  EXPECT_TRUE(ProbeOutput(OutputOf(cut, "mp4")).ok);  // kept
  EXPECT_NE(r.out.find("done     " + test::VideoAudioMp4()), std::string::npos) << r.out;
}

TEST_F(CliTest, TwoJobsAtOnce) {
  const Result r = RunCli({"--format", "0", "--jobs", "2", "--output-dir", Dir(), test::VideoAudioMp4(), test::H264Clip(),
                           test::AudioOnlyWav()});
  // Three inputs on two jobs; the audio-only WAV still yields an .mp4.
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(test::DecodeFile(OutputOf(test::VideoAudioMp4(), "mp4")).videoFrames, 60, 2);  // 2 s at 29.97 fps
  EXPECT_NEAR(test::DecodeFile(OutputOf(test::H264Clip(), "mp4")).videoFrames, 60, 2);
  EXPECT_TRUE(ProbeOutput(OutputOf(test::AudioOnlyWav(), "mp4")).ok);
}

TEST_F(CliTest, TheDefaultOutputHoldsOnlyWhatTheUserCanActOn) {
  // The iPod format's .mp4 extension is the catalogue's choice: the muxer's
  // warning about it is not shown.
  const Result r = RunCli({"--format", "0", "--output-dir", Dir(), test::VideoAudioMp4()});
  ASSERT_EQ(r.status, 0) << r.out;
  // At the default log level, no line carries the program's log prefix.
  EXPECT_EQ(r.out.find("zelvo-cli: "), std::string::npos) << r.out;
}

TEST_F(CliTest, RefusedOutputsReadAsErrorsAndSayWhatToChange) {
  // The video-only fixture persists on disk, so it is written only when missing; clearing the
  // audio codec leaves out the audio stream.
  const std::string& silent = [] () -> const std::string& {
    static const std::string path = (fs::path(test::FixtureDir()) / "cli" / "video-only.mp4").string();
    if (!fs::exists(path)) {
      test::ClipOptions o;
      o.path = path;
      o.seconds = 1;
      o.width = 160;
      o.height = 120;
      o.audioCodec.clear();
      std::string error;
      EXPECT_TRUE(test::WriteClip(o, &error)) << error;
    }
    return path;
  }();
  const struct {
    std::vector<std::string> args;
    const char* failure;  // the message as it starts
    const char* advice;   // what follows it
  } kCases[] = {
      {{"--format", "0", "--acodec", "mp2", test::VideoAudioMp4()},
       "zelvo-cli: error: Could not write header for output file #0 (incorrect codec parameters ?): ",
       "stream #1 (audio mp2 44100 Hz, 2 channels) cannot be stored in ipod: choose another audio codec or another format"},
      {{"--format", "2400", silent}, "zelvo-cli: error: Output file #0 does not contain any stream: ",
       "the source has video only, which the settings of this mp3 output leave out: choose a format that writes video"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"--output-dir", Dir()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, 1) << r.out;
    // The advice is searched from the failure's position, so it must come after the failure text.
    const size_t at = r.out.find(c.failure);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.advice, at), std::string::npos) << r.out;
    // No line may carry the quiet tag.
    EXPECT_EQ(r.out.find(": quiet: "), std::string::npos) << r.out;
  }
}

}  // namespace
