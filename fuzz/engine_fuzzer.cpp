// The engine on any bytes: the input converted to a small output with a video
// and an audio encoder, so the parsers, decoders, resampler, scaler, filter
// graph and the packet loop all run. The run is bounded in frames, bytes and
// time, so one input costs little.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/transcoder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelvo::fuzz::LoadLibrariesOnce();
  static const std::string input = zelvo::fuzz::ScratchPath("engine.input");
  static const std::string output = zelvo::fuzz::ScratchPath("engine-output.avi");
  if (!zelvo::fuzz::WriteScratch(input, data, size)) return 0;
  zelvo::Transcoder t;
  try {
    t.SetOption("probesize", "8192");  // a short analysis: streams that come later are common
    t.SetOption("analyzeduration", "2000000");
    if (!t.OpenInput(input)) return 0;
    // Encoders of the catalogue, at a tiny size; a pad to a letter-box and a
    // crop make the filter graph run too.
    const std::pair<const char*, const char*> kOptions[] = {
        {"vcodec", "mpeg4"}, {"s", "64x36"},     {"r", "25"},         {"vf", "pad=64:48:0:6"},
        {"acodec", "mp2"},   {"ar", "22050"},    {"ac", "2"},         {"async", "1"},
        {"vframes", "40"},   {"aframes", "120"}, {"fs", "262144"},    {"t", "8"},
    };
    for (const auto& [name, value] : kOptions) t.SetOption(name, value);
    if (t.OpenOutput(output, false) < 0) return 0;
  } catch (const zelvo::EngineException&) {
    return 0;
  }
  // A progress report comes at least every packet; far more written time
  // than the limit means the limits failed.
  t.SetProgressInterval(0);
  t.Run();
  return 0;
}
