// The probe on any bytes: open them through the program's own file I/O,
// analyse the streams, read every stream's facts and build the information
// text, as the file list and the information dialog do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "media/media_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelvo::fuzz::LoadLibrariesOnce();
  static const std::string path = zelvo::fuzz::ScratchPath("probe.input");
  if (!zelvo::fuzz::WriteScratch(path, data, size)) return 0;
  zelvo::MediaProbe probe;
  if (!probe.ProbeFile(path)) return 0;
  zelvo::FileStreamInfo file;
  probe.GetFileStreamInfo(file);
  for (int i = 0; i < probe.VideoStreamCount() + probe.AudioStreamCount() + 1; ++i) {
    zelvo::VideoStreamInfo video;
    probe.GetVideoStreamInfo(i, video);
    zelvo::AudioStreamInfo audio;
    probe.GetAudioStreamInfo(i, audio);
  }
  std::string text;
  probe.GetInfoText(text);
  return 0;
}
