// Every format of the delivered catalogue, as a fresh installation converts
// it: options from the option builder with no settings INI (the catalogue's
// default items), a short clip converted through the component, the result
// probed and decoded.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "component/converter.h"
#include "media/av_entries.h"
#include "media/media_probe.h"
#include "settings/format_availability.h"
#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/option_builder.h"
#include "settings/settings_keys.h"
#include "temp_folder.h"
#include "test_media.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// The container the probe must find, by the section's Format key.
const std::map<std::string, std::string> kDemuxerOfFormat = {
    {"ipod", "mov,mp4,m4a,3gp,3g2,mj2"}, {"psp", "mov,mp4,m4a,3gp,3g2,mj2"}, {"ps3", "mov,mp4,m4a,3gp,3g2,mj2"},
    {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"},  {"mov", "mov,mp4,m4a,3gp,3g2,mj2"}, {"3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
    {"3g2", "mov,mp4,m4a,3gp,3g2,mj2"},  {"asf", "asf"},                     {"avi", "avi"},
    {"flv", "flv"},                      {"swf", "swf"},                     {"vob", "mpeg"},
    {"mpeg", "mpeg"},                    {"mpegts", "mpegts"},               {"matroska", "matroska,webm"},
    {"dv", "dv"},                        {"mp3", "mp3"},                     {"adts", "aac"},
    {"wav", "wav"},                      {"ogg", "ogg"},                     {"ac3", "ac3"},
};

// The encoder whose codec the stream must carry, by the list's display name
// (for "flv" the Flash containers' own default encoder).
const std::map<std::string, std::string> kVideoEncoderOfItem = {
    {"mpeg-4", "mpeg4"}, {"h264", "libx264"},        {"xvid", "libxvid"},          {"wmv2", "wmv2"},
    {"mjpeg", "mjpeg"},  {"h263", "h263"},           {"flv", "flv"},               {"mpeg1video", "mpeg1video"},
    {"dvvideo", "dvvideo"}, {"mpeg2video", "mpeg2video"},
};
// Maps each audio list item to the encoder whose codec id the output stream must carry. Several
// items differ from their encoder's name, for example mp3 maps to libmp3lame and ogg to libvorbis.
const std::map<std::string, std::string> kAudioEncoderOfItem = {
    {"aac", "aac"},       {"mp3", "libmp3lame"},        {"wma2", "wmav2"}, {"pcm_s16", "pcm_s16le"},
    {"amr_nb", "libopencore_amrnb"}, {"ac-3", "ac3"}, {"mp2", "mp2"},   {"ogg", "libvorbis"},
};

// Lower-cases byte by byte through unsigned char, because std::tolower on a negative char is
// undefined. Section Format keys are matched this way, so "MOV" and "mov" find the same demuxer.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Returns the list item at DefaultIndex. It returns an empty string when the list is disabled or
// the index is out of range, and the test reads that empty string as "this format has no such
// stream".
std::string DefaultItem(const ParameterList& list) {
  if (!list.Enabled || list.DefaultIndex < 0 || list.DefaultIndex >= static_cast<int>(list.Items.size())) return "";
  return list.Items[static_cast<std::size_t>(list.DefaultIndex)];
}

// Looks an encoder up by name and returns its codec id. When the libraries lack the encoder it
// returns AV_CODEC_ID_NONE, which fails the comparison with the probed stream instead of crashing.
AVCodecID CodecOfEncoder(const std::string& name) {
  const AVCodec* codec = lib::avcodec.avcodec_find_encoder_by_name(name.c_str());
  return codec != nullptr ? codec->id : AV_CODEC_ID_NONE;
}

// The source: 320x240 at 25 fps with stereo sound, one second, so that 115
// conversions stay quick.
const std::string& SourceClip() {
  // A function-local static initialised by a lambda, so the source clip is written once per
  // process even though many conversions read it.
  static const std::string path = [] {
    const fs::path dir = fs::path(test::FixtureDir()) / "settings";
    fs::create_directories(dir);
    test::ClipOptions o;
    o.path = (dir / "catalogue-source.mp4").string();
    o.seconds = 1.0;
    std::string error;
    if (!test::WriteClip(o, &error)) ADD_FAILURE() << "cannot write the source clip: " << error;
    return o.path;
  }();
  return path;
}

// Gives every conversion test a shared output folder under the fixtures. The media libraries are
// loaded before each test.
class CatalogueConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    outDir_ = fs::path(test::FixtureDir()) / "settings" / "catalogue";
    fs::create_directories(outDir_);
  }
  fs::path outDir_;
};

// Converts every catalogue format from the same one-second source, the way a fresh installation
// would. It then checks the container, the codec of each stream, the frame size, the sample rate,
// the channel count and a full decode. Failures of one format `continue` so that the others are
// still tried.
TEST_F(CatalogueConversion, EveryFormatConvertsWithItsDefaults) {
  const IniFile formatIni(ExecutableFolder() + std::string(keys::kFormatIniName));
  // The settings INI must not exist, so the builder can only take the catalogue's default items.
  const IniFile noSettings((outDir_ / "no-such-settings.ini").string());
  ASSERT_FALSE(fs::exists(noSettings.Path()));
  const std::string& source = SourceClip();
  int converted = 0;

  for (int code : AllFormatCodes()) {
    const CatalogueFormat f = ReadCatalogueFormat(formatIni, code);
    SCOPED_TRACE(FormatSection(code) + " " + FormatCaption(code) + " (Format " + f.Format + ")");
    const std::string videoItem = DefaultItem(f[FormatParameter::VideoEncoder]);
    const std::string audioItem = DefaultItem(f[FormatParameter::AudioEncoder]);
    // The output is named after the format code, so each format writes its own file, and it is
    // removed first so a stale file from an earlier run cannot pass the probe.
    const std::string output = (outDir_ / (std::to_string(code) + "." + f.FileExt)).string();
    fs::remove(output);
    // The format list offers it: the libraries have its muxer and encoders.
    EXPECT_EQ(FormatUnavailableReason(f), "");

    Converter converter;
    ASSERT_TRUE(converter.Probe().ProbeFile(source)) << converter.Probe().LastErrMsg();
    LvFilesRecord row;
    row.SourceFile = source;
    // The zoom comes from the same settings file as the other options. With that file absent it is
    // the default zoom.
    row.Zoom = RowZoomOf(noSettings, code);
    InputOptions input;
    input.FileName = source;
    OutputOptions options;
    options.FileName = output;
    // Any frame-size question the builder asks is answered no.
    FixedAnswer no(false);
    BuildConversionOptions(formatIni, noSettings, row, code, options, SourceVideoOf(converter.Probe()), input, no);
    // The probe is closed before the converter adds the task, because the same converter then
    // opens the source again for the conversion.
    converter.Probe().CloseFile();

    const int task = converter.AddTask(source, &input);
    ASSERT_GE(task, 0) << converter.LastErrMsg();
    if (!converter.SetOutputFile(task, output, &options)) {
      ADD_FAILURE() << "SetOutputFile: " << converter.LastErrMsg();
      continue;
    }
    std::vector<TerminateInfo> ends;
    converter.SetOnTerminate([&ends](Converter&, const TerminateInfo& info) { ends.push_back(info); });
    // The test expects StartTask to return only after the terminate handler has run twice. The
    // first record is the one that tells whether the conversion finished without an exception.
    converter.StartTask(0);
    ASSERT_EQ(ends.size(), 2u);
    if (!ends[0].Finished || ends[0].Exception) {
      ADD_FAILURE() << "conversion failed: " << ends[0].ExceptionMsg;
      continue;
    }

    MediaProbe probe;
    ASSERT_TRUE(probe.ProbeFile(output)) << probe.LastErrMsg();
    // The Format key is lower-cased before the lookup, and every Format in the catalogue must have
    // an entry in kDemuxerOfFormat.
    const auto demuxer = kDemuxerOfFormat.find(Lower(f.Format));
    ASSERT_NE(demuxer, kDemuxerOfFormat.end()) << "no container known for this Format";
    EXPECT_EQ(probe.GetFormatName(), demuxer->second);

    if (videoItem.empty()) {
      EXPECT_EQ(probe.VideoStreamCount(), 0);
    } else {
      ASSERT_EQ(probe.VideoStreamCount(), 1);
      const auto encoder = kVideoEncoderOfItem.find(videoItem);
      ASSERT_NE(encoder, kVideoEncoderOfItem.end()) << videoItem;
      // The first video stream's codec parameters are read directly from the probe's format
      // context.
      const AVCodecParameters* par = probe.Context()->streams[probe.FirstVideoStream()]->codecpar;
      EXPECT_EQ(par->codec_id, CodecOfEncoder(encoder->second)) << "video " << videoItem;
      std::string size = DefaultItem(f[FormatParameter::VideoSize]);
      // An "as source" size means the source clip's 320x240.
      if (size == keys::kAsSource) size = "320x240";
      EXPECT_EQ(std::to_string(par->width) + "x" + std::to_string(par->height), size);
    }
    if (audioItem.empty()) {
      EXPECT_EQ(probe.AudioStreamCount(), 0);
    } else {
      ASSERT_EQ(probe.AudioStreamCount(), 1);
      const auto encoder = kAudioEncoderOfItem.find(audioItem);
      ASSERT_NE(encoder, kAudioEncoderOfItem.end()) << audioItem;
      const AVCodecParameters* par = probe.Context()->streams[probe.FirstAudioStream()]->codecpar;
      EXPECT_EQ(par->codec_id, CodecOfEncoder(encoder->second)) << "audio " << audioItem;
      const std::string rate = DefaultItem(f[FormatParameter::SampleRate]);
      // An "as source" sample rate or channel count is not compared, because it depends on the
      // source clip.
      if (rate != keys::kAsSource) {
        EXPECT_EQ(std::to_string(par->sample_rate), rate);
      }
      // A channel item that ChannelValue cannot read becomes "?". That matches no channel count,
      // so the expectation below fails for it.
      const std::string channels = ChannelValue(DefaultItem(f[FormatParameter::Channel])).value_or("?");
      if (channels != keys::kAsSource) {
        EXPECT_EQ(std::to_string(par->ch_layout.nb_channels), channels);
      }
    }
    probe.CloseFile();

    // The whole file decodes, with pictures and sound where the format has them.
    const test::DecodedFacts decoded = test::DecodeFile(output);
    EXPECT_EQ(decoded.decodeErrors, 0);
    if (!videoItem.empty()) {
      // More than ten pictures from a one-second source shows that video was actually carried
      // through, not just a stream header.
      EXPECT_GT(decoded.videoFrames, 10);
    }
    if (!audioItem.empty()) {
      EXPECT_GT(decoded.audioSamples, 0);
    }
    ++converted;
  }
  // Only formats that got through every check reach ++converted, so this fails if any format was
  // skipped by a `continue`.
  EXPECT_EQ(converted, static_cast<int>(AllFormatCodes().size()));
  RecordProperty("FormatsConverted", converted);
}

// A format the libraries cannot write is told apart, with the reason; every
// encoder item is checked on its own.
TEST_F(CatalogueConversion, FormatsTheLibrariesCannotWriteAreNamed) {
  // Writes a small format INI of five sections. Each section fails, or does not fail, in exactly
  // one way.
  test::TempFolder folder;
  IniFile ini(folder.File("formats.ini"));
  // Section 1 is a known container with known encoders, so no reason is expected.
  ASSERT_TRUE(ini.Write("formatInfo1", {{"Format", "avi"}, {"FileExt", "avi"}, {"VideoEncoder", "mpeg-4,h264"},
                                        {"AudioEncoder", "mp3"}}));
  ASSERT_TRUE(ini.Write("formatInfo2", {{"Format", "nosuchformat"}, {"FileExt", "nosuchext"},
                                        {"VideoEncoder", "mpeg-4"}, {"AudioEncoder", "mp3"}}));
  ASSERT_TRUE(ini.Write("formatInfo3", {{"Format", "avi"}, {"FileExt", "avi"}, {"VideoEncoder", "no-such,msmpeg4v1"},
                                        {"AudioEncoder", "mp3"}}));
  ASSERT_TRUE(ini.Write("formatInfo4", {{"Format", "wav"}, {"FileExt", "wav"}, {"AudioEncoder", "wma9,bogus"}}));
  // "flv" leaves the encoder to the container, whose own encoder exists.
  ASSERT_TRUE(ini.Write("formatInfo5", {{"Format", "flv"}, {"FileExt", "flv"}, {"VideoEncoder", "flv"}}));
  EXPECT_EQ(FormatUnavailableReason(ini, 1), "");
  // The reason for an unknown container quotes the Format and the FileExt exactly as written in
  // the section.
  EXPECT_EQ(FormatUnavailableReason(ini, 2), "The media libraries cannot write \"nosuchformat\" files (*.nosuchext).");
  // Only one of the two items in section 3 is unknown by name, yet the reason lists both, joined
  // by ", ". That means every item of the list is named, so msmpeg4v1 has no encoder in these
  // libraries.
  EXPECT_EQ(FormatUnavailableReason(ini, 3), "The media libraries have no video encoder for no-such, msmpeg4v1.");
  EXPECT_EQ(FormatUnavailableReason(ini, 4), "The media libraries have no audio encoder for wma9, bogus.");
  EXPECT_EQ(FormatUnavailableReason(ini, 5), "");

  // EncoderItemAvailable judges one item at a time, unlike the section-wide reason above.
  const CatalogueFormat f = ReadCatalogueFormat(ini, 3);
  EXPECT_FALSE(EncoderItemAvailable(f, FormatParameter::VideoEncoder, "msmpeg4v1"));
  EXPECT_TRUE(EncoderItemAvailable(f, FormatParameter::VideoEncoder, "mpeg-4"));
  EXPECT_TRUE(EncoderItemAvailable(f, FormatParameter::AudioEncoder, "mp3"));
  EXPECT_FALSE(EncoderItemAvailable(f, FormatParameter::AudioEncoder, "wma9"));
  // FrameRate is not an encoder list, so any item counts as available.
  EXPECT_TRUE(EncoderItemAvailable(f, FormatParameter::FrameRate, "anything"));
}

// The zoom modes and crops of a row through the engine: the filter texts and
// crop fields the builder writes give the format's frame, 320x240 for Flash
// video, from a 640x360 source.
TEST_F(CatalogueConversion, EveryZoomModeFillsTheFrame) {
  const IniFile formatIni(ExecutableFolder() + std::string(keys::kFormatIniName));
  const IniFile noSettings((outDir_ / "no-such-settings.ini").string());
  // 1900 is the catalogue code whose caption the settings tests expect to be the Flash Video
  // Format.
  constexpr int kFlashVideo = 1900;
  const struct Case {
    const char* zoom;
    int left, top, right, bottom;
    int width, height;
  } kCases[] = {
      {"lbox", 0, 0, 0, 0, 320, 240},    {"lbox", 40, 20, 0, 20, 320, 240}, {"full", 0, 0, 0, 0, 320, 240},
      {"full", 0, 10, 0, 0, 320, 240},   {"pan", 0, 0, 0, 0, 320, 240},     {"pan", 0, 20, 0, 20, 320, 240},
      {"center", 0, 0, 0, 0, 320, 240},  {"orig", 0, 0, 0, 0, 640, 360},
  };
  for (const Case& c : kCases) {
    // The name built from the zoom and the four crops makes both the output file and the trace
    // unique for each case.
    const std::string name = std::string(c.zoom) + "-" + std::to_string(c.left) + "-" + std::to_string(c.top) + "-" +
                             std::to_string(c.right) + "-" + std::to_string(c.bottom);
    SCOPED_TRACE(name);
    const std::string output = (outDir_ / ("zoom-" + name + ".flv")).string();
    fs::remove(output);
    Converter converter;
    // The probed source is the 640x360 H.264 clip, and its size is what the builder works from.
    ASSERT_TRUE(converter.Probe().ProbeFile(test::H264Clip())) << converter.Probe().LastErrMsg();
    LvFilesRecord row;
    row.Zoom = c.zoom;
    row.CropLeft = c.left;
    row.CropTop = c.top;
    row.CropRight = c.right;
    row.CropBottom = c.bottom;
    InputOptions input;
    OutputOptions options;
    FixedAnswer no(false);
    BuildConversionOptions(formatIni, noSettings, row, kFlashVideo, options, SourceVideoOf(converter.Probe()), input,
                           no);
    converter.Probe().CloseFile();
    const int task = converter.AddTask(test::H264Clip(), &input);
    ASSERT_GE(task, 0) << converter.LastErrMsg();
    ASSERT_TRUE(converter.SetOutputFile(task, output, &options)) << converter.LastErrMsg();
    std::vector<TerminateInfo> ends;
    converter.SetOnTerminate([&ends](Converter&, const TerminateInfo& info) { ends.push_back(info); });
    converter.StartTask(0);
    ASSERT_EQ(ends.size(), 2u);
    // On failure, the message includes the filter text the builder produced, because a bad filter
    // chain is the likely cause.
    EXPECT_TRUE(ends[0].Finished && !ends[0].Exception) << ends[0].ExceptionMsg << " (filters " << options.VideoFilters
                                                        << ")";
    const test::DecodedFacts decoded = test::DecodeFile(output);
    EXPECT_EQ(decoded.decodeErrors, 0);
    EXPECT_GT(decoded.videoFrames, 10);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
  }
}

// Converts `source` to the catalogue format `code` as Start does, with the
// settings INI given; the first terminate record.
TerminateInfo ConvertAsStartDoes(const IniStore& formatIni, const IniStore& settings, int code, const std::string& source,
                                 const std::string& output) {
  // Runs the same steps as the first test, but returns a TerminateInfo instead of asserting, so
  // callers can loop over formats. A record with Exception set stands for a task that could not be
  // added, an output that was refused, or a conversion that never reported its end.
  fs::remove(output);
  Converter converter;
  // This is EXPECT, not ASSERT, because a function that returns a value cannot use a fatal
  // assertion.
  EXPECT_TRUE(converter.Probe().ProbeFile(source)) << converter.Probe().LastErrMsg();
  LvFilesRecord row;
  row.SourceFile = source;
  // Unlike the zoom test, the zoom is read from the settings file given, as a fresh row would get
  // it.
  row.Zoom = RowZoomOf(settings, code);
  InputOptions input;
  input.FileName = source;
  OutputOptions options;
  options.FileName = output;
  FixedAnswer no(false);
  BuildConversionOptions(formatIni, settings, row, code, options, SourceVideoOf(converter.Probe()), input, no);
  converter.Probe().CloseFile();
  TerminateInfo failed;
  failed.Exception = true;
  const int task = converter.AddTask(source, &input);
  if (task < 0 || !converter.SetOutputFile(task, output, &options)) {
    failed.ExceptionMsg = converter.LastErrMsg();
    return failed;
  }
  std::vector<TerminateInfo> ends;
  converter.SetOnTerminate([&ends](Converter&, const TerminateInfo& info) { ends.push_back(info); });
  converter.StartTask(0);
  if (ends.empty()) {
    failed.ExceptionMsg = "no end";
    return failed;
  }
  return ends[0];
}

// The average picture rate of a file's video as the demuxer measures it.
double AverageRateOf(const std::string& path) {
  // Returns 0 for a file that cannot be probed or has no video. A zero denominator also gives 0
  // rather than dividing by zero in av_q2d.
  MediaProbe probe;
  if (!probe.ProbeFile(path) || probe.FirstVideoStream() < 0) return 0;
  const AVRational rate = probe.Context()->streams[probe.FirstVideoStream()]->avg_frame_rate;
  return rate.den ? av_q2d(rate) : 0;
}

// Every format whose rate item is "as source" converts a source at the rate
// it shows, never with more pictures: an ASF whose container rates it at its
// 1/1000 time base, and an MP4 whose pictures last alternately 1/30 and 2/30 s.
TEST_F(CatalogueConversion, AsSourceRateIsTheRateTheSourceShows) {
  const IniFile formatIni(ExecutableFolder() + std::string(keys::kFormatIniName));
  const IniFile settings((outDir_ / "as-source-rate.ini").string());
  // The settings file is removed first, so only the sizes written below are stored in it.
  fs::remove(settings.Path());
  std::vector<int> codes;
  for (int code : AllFormatCodes()) {
    // Only formats whose default frame rate item is "as source" are tested.
    if (DefaultItem(ReadCatalogueFormat(formatIni, code)[FormatParameter::FrameRate]) != keys::kAsSource) continue;
    codes.push_back(code);
    // Small pictures keep the table quick; the rate is what is tested.
    WriteString(const_cast<IniFile&>(settings), FormatSection(code), keys::kParaVideoSize, "160x120");
  }
  // At least ten catalogue formats are expected to leave the rate to the source.
  EXPECT_GE(codes.size(), 10u);
  const struct {
    const std::string& path;
    double rate;  // pictures a second on average
  } kSources[] = {{test::MillisecondClip("asf", 1.0), 25}, {test::VariableRateClip("mp4", 1.0), 20}};
  for (const auto& [source, sourceRate] : kSources) {
    const int sourcePictures = test::DecodeFile(source).videoFrames;
    // Both sources last one second, so the decoded picture count should equal the rate within one.
    ASSERT_NEAR(sourcePictures, sourceRate, 1);
    for (int code : codes) {
      const CatalogueFormat f = ReadCatalogueFormat(formatIni, code);
      const std::string output =
          (outDir_ / ("rate-" + fs::path(source).stem().string() + "-" + std::to_string(code) + "." + f.FileExt)).string();
      SCOPED_TRACE(output);
      const TerminateInfo end = ConvertAsStartDoes(formatIni, settings, code, source, output);
      if (!end.Finished || end.Exception) {
        ADD_FAILURE() << "conversion failed: " << end.ExceptionMsg;
        continue;
      }
      const int pictures = test::DecodeFile(output).videoFrames;
      // A conversion must never add pictures, and may drop at most two.
      EXPECT_LE(pictures, sourcePictures);
      EXPECT_GE(pictures, sourcePictures - 2);
      // Measured over a second: one picture more or less moves it by a twentieth.
      EXPECT_NEAR(AverageRateOf(output), sourceRate, 0.1 * sourceRate);
    }
  }
}

// DV takes sound and pictures together from the first frame, also from a
// source whose video starts an hour after its sound.
TEST_F(CatalogueConversion, DvFromASourceWhoseVideoStartsLate) {
  const IniFile formatIni(ExecutableFolder() + std::string(keys::kFormatIniName));
  const IniFile noSettings((outDir_ / "no-such-settings.ini").string());
  const struct {
    int code;
    int pictures;  // two seconds
  } kFormats[] = {{2308, 60}, {2309, 50}};
  for (const auto& format : kFormats) {
    const std::string output = (outDir_ / ("late-video-" + std::to_string(format.code) + ".dv")).string();
    SCOPED_TRACE(output);
    // The late-video source checks that DV output starts sound and pictures together, even though
    // the source's video begins an hour after its sound.
    const TerminateInfo end = ConvertAsStartDoes(formatIni, noSettings, format.code, test::LateVideoAsf(), output);
    EXPECT_TRUE(end.Finished && !end.Exception) << end.ExceptionMsg;
    const test::DecodedFacts decoded = test::DecodeFile(output);
    EXPECT_EQ(decoded.decodeErrors, 0);
    EXPECT_NEAR(decoded.videoFrames, format.pictures, 3);
    // Decoded sample count divided by 48000 gives seconds of sound, which must be about the two
    // seconds of pictures.
    EXPECT_NEAR(static_cast<double>(decoded.audioSamples) / 48000, 2.0, 0.15);
  }
}

}  // namespace
