// Writes the seed corpora of the fuzz targets into the folder given: every
// container and codec the tests make, small, with the unusual cases (a stream
// that starts late, a channel and rate switch, a jump in time) among them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/library_loader.h"
#include "test_media.h"

namespace fs = std::filesystem;
namespace test = zelvo::test;
using zelvo::test::ClipOptions;

namespace {

struct Seed {
  const char* name;
  const char* format;
  std::function<void(ClipOptions&)> edit;
};

bool Write(const fs::path& dir, const Seed& s) {
  ClipOptions o;
  o.path = (dir / s.name).string();
  o.format = s.format;
  o.seconds = 1;
  o.width = 96;
  o.height = 64;
  o.videoBitRate = 100000;
  o.audioBitRate = 64000;
  s.edit(o);
  std::string error;
  if (!zelvo::test::WriteClip(o, &error)) {
    std::fprintf(stderr, "%s: %s\n", s.name, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!zelvo::LoadMediaLibraries("", zelvo::kPlayerLibraries, error)) {
    std::fprintf(stderr, "cannot load the media libraries: %s\n", error.c_str());
    return 1;
  }
  const fs::path media = fs::path(argv[1]) / "media";
  const fs::path ini = fs::path(argv[1]) / "ini";
  fs::create_directories(media);
  fs::create_directories(ini);
  auto none = [](ClipOptions&) {};
  const Seed kSeeds[] = {
      {"clip.mp4", "mp4", none},
      {"clip.avi", "avi", [](ClipOptions& o) { o.audioCodec = "libmp3lame"; }},
      {"clip.flv", "flv", [](ClipOptions& o) { o.videoCodec = "flv"; o.audioCodec = "libmp3lame"; }},
      {"clip.ts", "mpegts", [](ClipOptions& o) { o.videoCodec = "mpeg2video"; o.audioCodec = "mp2"; }},
      {"clip.mkv", "matroska", [](ClipOptions& o) { o.videoCodec = "libx264"; o.audioCodec = "libvorbis"; }},
      {"clip.asf", "asf", [](ClipOptions& o) { o.videoCodec = "wmv2"; o.audioCodec = "wmav2"; }},
      {"clip.mov", "mov", [](ClipOptions& o) { o.videoCodec = "mpeg4"; o.audioCodec = "pcm_s16le"; }},
      {"clip.3gp", "3gp", [](ClipOptions& o) {
         o.videoCodec = "h263"; o.width = 128; o.height = 96; o.audioCodec = "libopencore_amrnb"; o.sampleRate = 8000; o.channels = 1; o.audioBitRate = 12200;
       }},
      {"clip.mpg", "vob", [](ClipOptions& o) { o.videoCodec = "mpeg2video"; o.audioCodec = "ac3"; o.sampleRate = 48000; o.channels = 6; }},
      {"sound.mp3", "mp3", [](ClipOptions& o) { o.videoCodec.clear(); o.audioCodec = "libmp3lame"; }},
      {"sound.wav", "wav", [](ClipOptions& o) { o.videoCodec.clear(); o.audioCodec = "pcm_s16le"; o.seconds = 0.2; }},
      {"sound.ogg", "ogg", [](ClipOptions& o) { o.videoCodec.clear(); o.audioCodec = "libvorbis"; }},
      {"huge-granules.ogg", "ogg", [](ClipOptions& o) { o.videoCodec.clear(); o.audioCodec = "libvorbis"; o.seconds = 4; }},
      {"odd-size.avi", "avi", [](ClipOptions& o) { o.width = 33; o.height = 17; }},
      {"late-audio.flv", "flv", [](ClipOptions& o) { o.videoCodec = "flv"; o.audioCodec = "libmp3lame"; o.audioOffset = 0.8; }},
      {"far-apart.mkv", "matroska", [](ClipOptions& o) { o.videoCodec = "mpeg4"; o.audioCodec = "aac"; o.videoOffset = 3600.0 * 1000; }},
  };
  int failed = 0;
  for (const Seed& s : kSeeds) failed += Write(media, s) ? 0 : 1;
  // Spliced: stereo then mono sound at half the rate; video then video with sound an hour on.
  const Seed kParts[] = {
      {"part-stereo.mp3", "mp3", [](ClipOptions& o) { o.videoCodec.clear(); o.audioCodec = "libmp3lame"; }},
      {"part-mono.mp3", "mp3", [](ClipOptions& o) { o.videoCodec.clear(); o.audioCodec = "libmp3lame"; o.channels = 1; o.sampleRate = 22050; }},
      {"part-video.ts", "mpegts", [](ClipOptions& o) { o.videoCodec = "mpeg2video"; o.audioCodec.clear(); }},
      {"part-both.ts", "mpegts", [](ClipOptions& o) { o.videoCodec = "mpeg2video"; o.audioCodec = "mp2"; o.videoOffset = o.audioOffset = 3600; }},
  };
  for (const Seed& s : kParts) failed += Write(media, s) ? 0 : 1;
  zelvo::test::AppendFiles({(media / "part-stereo.mp3").string(), (media / "part-mono.mp3").string()},
                           (media / "switch.mp3").string(), &error);
  zelvo::test::AppendFiles({(media / "part-video.ts").string(), (media / "part-both.ts").string()},
                           (media / "spliced.ts").string(), &error);
  for (const Seed& s : kParts) fs::remove(media / s.name);
  fs::copy_file(media / "clip.flv", media / "jump.flv", fs::copy_options::overwrite_existing);
  zelvo::test::ShiftFlvTimestamps((media / "jump.flv").string(), false, 400, 1 << 20, true);

  // MJPEG with PCM in MOV, also with pictures that change height half-way.
  test::MjpegMovOptions mov;
  mov.frames = 10;
  failed += test::WriteMjpegMov((media / "mjpeg-pcm.mov").string(), mov, &error) ? 0 : 1;
  mov.changedHeight = 80;
  failed += test::WriteMjpegMov((media / "mjpeg-taller.mov").string(), mov, &error) ? 0 : 1;
  mov.pcm = false;
  mov.height = 36;
  mov.width = 64;  // the engine target's frame size: no scale stage in front of its filters
  mov.changedHeight = 52;
  failed += test::WriteMjpegMov((media / "mjpeg-taller-64x36.mov").string(), mov, &error) ? 0 : 1;
  // Damaged headers and tables: granules at the ends of the range, a WAV at
  // 1 Hz, FLV audio whose flags change after the first tag.
  test::SetOggGranule((media / "huge-granules.ogg").string(), 2, INT64_MAX - 5);
  test::SetOggGranule((media / "huge-granules.ogg").string(), 3, INT64_MIN + 7);
  fs::copy_file(media / "sound.wav", media / "1-hz.wav", fs::copy_options::overwrite_existing);
  test::SetWavSampleRate((media / "1-hz.wav").string(), 1);
  fs::copy_file(media / "clip.flv", media / "audio-flags.flv", fs::copy_options::overwrite_existing);
  test::SetFlvAudioFlags((media / "audio-flags.flv").string(), 1, 0x2d);  // MP3, 44 kHz, 8 bit, stereo

  // The INI seeds: the shipped catalogue and a settings file.
  const fs::path exe = fs::canonical("/proc/self/exe").parent_path();
  std::error_code ec;
  fs::copy_file(exe / "zelvoflvformat.ini", ini / "zelvoflvformat.ini", fs::copy_options::overwrite_existing, ec);
  std::ofstream(ini / "settings.ini") << "[settings]\nFormatCode=2200\nFormatName=MKV\nOutputPath=/tmp\n"
                                         "[lstformat]\nCategory0=1\n[formatInfo2200]\niVideoSize=1\nparaVideoSize=320x240\n";
  std::printf("seeds written to %s\n", argv[1]);
  return failed ? 1 : 0;
}
