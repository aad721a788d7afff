// What each zoom mode makes of sources of every shape, probed in the
// converted files: the format's frame size, the format's display shape, and a
// round object in the source still round on display.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "component/converter.h"
#include "media/av_entries.h"
#include "media/handles.h"
#include "media/unicode_io.h"
#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/option_builder.h"
#include "settings/settings_keys.h"
#include "test_media.h"

using namespace zelvo;
namespace fs = std::filesystem;

namespace {

// A white disc on grey, a fifth of a second.
const std::string& DiscClip(int w, int h) {
  // Clips are cached by size for the whole run, so each shape is written once however often the
  // tests ask for it. Returned references stay valid because std::map nodes never move.
  static std::map<std::pair<int, int>, std::string> made;
  auto it = made.find({w, h});
  if (it != made.end()) return it->second;
  const fs::path dir = fs::path(test::FixtureDir()) / "settings";
  fs::create_directories(dir);
  test::ClipOptions o;
  o.path = (dir / ("disc-" + std::to_string(w) + "x" + std::to_string(h) + ".mp4")).string();
  o.width = w;
  o.height = h;
  o.seconds = 0.2;
  o.disc = true;
  std::string error;
  // A failed write is recorded as a test failure, but its path is still cached and returned.
  EXPECT_TRUE(test::WriteClip(o, &error)) << error;
  return made.emplace(std::make_pair(w, h), o.path).first->second;
}

// The first picture of a file: its size, pixel aspect and the box around
// the bright disc.
struct Picture {
  int width = 0, height = 0;
  AVRational sar{0, 1};
  int discW = 0, discH = 0;
};

// Opens the file and decodes its best video stream until a frame comes out, then scans the first
// plane for bright pixels. Any failure returns a Picture of zeros, which the callers' size checks
// then report.
Picture FirstPicture(const std::string& path) {
  Picture p;
  OpenedInput in;
  if (OpenInputFile(FormatContextPtr(lib::avformat.avformat_alloc_context()), LibraryFileNameOf(path), nullptr, nullptr, in) < 0 ||
      lib::avformat.avformat_find_stream_info(in.ctx.get(), nullptr) < 0)
    return p;
  const int index = lib::avformat.av_find_best_stream(in.ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return p;
  AVStream* st = in.ctx->streams[index];
  const AVCodec* codec = lib::avcodec.avcodec_find_decoder(st->codecpar->codec_id);
  CodecContextPtr dec(lib::avcodec.avcodec_alloc_context3(codec));
  lib::avcodec.avcodec_parameters_to_context(dec.get(), st->codecpar);
  if (lib::avcodec.avcodec_open2(dec.get(), codec, nullptr) < 0) return p;
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  FramePtr frame(lib::avutil.av_frame_alloc());
  bool got = false;
  // Packets of other streams are dropped. A receive is tried after every packet, because the
  // decoder may hold frames back.
  while (!got && lib::avformat.av_read_frame(in.ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == index) lib::avcodec.avcodec_send_packet(dec.get(), pkt.get());
    lib::avcodec.av_packet_unref(pkt.get());
    got = lib::avcodec.avcodec_receive_frame(dec.get(), frame.get()) >= 0;
  }
  // If the end of the file comes before any frame, sending a null packet drains the frames the
  // decoder still holds.
  if (!got) {
    lib::avcodec.avcodec_send_packet(dec.get(), nullptr);
    got = lib::avcodec.avcodec_receive_frame(dec.get(), frame.get()) >= 0;
  }
  if (!got) return p;
  p.width = frame->width;
  p.height = frame->height;
  // The stream's aspect takes precedence. The codec parameters' value is used when the stream's
  // numerator is 0.
  p.sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
  // The box starts inverted (left at width, right at -1), so a picture with no pixel above 172
  // gives a disc of 0 by 0.
  int left = p.width, right = -1, top = p.height, bottom = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (frame->data[0][static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + x] > 172) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // For example, left 10 and right 19 give a width of 10.
  p.discW = right >= left ? right - left + 1 : 0;
  p.discH = bottom >= top ? bottom - top + 1 : 0;
  return p;
}

class ZoomOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    // Each test gets its own output folder.
    dir_ = test::FreshTestFolder("zoom-output");
  }
  // Builds the options as Start does and converts; the file, or "" on failure.
  std::string Convert(const std::string& source, int code, const IniStore& settings, const LvFilesRecord& edits,
                      const std::string& name) {
    // The catalogue comes from the format ini beside the executable, while the settings come from
    // the caller.
    const IniFile formatIni(ExecutableFolder() + std::string(keys::kFormatIniName));
    const CatalogueFormat f = ReadCatalogueFormat(formatIni, code);
    const std::string output = dir_ + "/" + name + "." + f.FileExt;
    Converter converter;
    // Probing supplies the source video to BuildConversionOptions. The probe is closed before
    // AddTask opens the source again.
    EXPECT_TRUE(converter.Probe().ProbeFile(source)) << converter.Probe().LastErrMsg();
    LvFilesRecord row = edits;
    row.SourceFile = source;
    InputOptions input;
    input.FileName = source;
    OutputOptions options;
    options.FileName = output;
    FixedAnswer no(false);
    // Fills input and options from the format catalogue, the settings, the row's edits and the
    // probed source video.
    BuildConversionOptions(formatIni, settings, row, code, options, SourceVideoOf(converter.Probe()), input, no);
    converter.Probe().CloseFile();
    const int task = converter.AddTask(source, &input);
    if (task < 0 || !converter.SetOutputFile(task, output, &options)) {
      ADD_FAILURE() << name << ": " << converter.LastErrMsg();
      return "";
    }
    std::vector<TerminateInfo> ends;
    // End reports are collected here and checked right after StartTask(0) returns, so the test
    // expects the end to be reported by then.
    converter.SetOnTerminate([&ends](Converter&, const TerminateInfo& info) { ends.push_back(info); });
    converter.StartTask(0);
    // The message carries the filter chain, frame size and aspect the builder chose, so the
    // failing option can be seen.
    if (ends.empty() || !ends[0].Finished || ends[0].Exception) {
      ADD_FAILURE() << name << ": " << (ends.empty() ? "no end" : ends[0].ExceptionMsg) << " (vf " << options.VideoFilters
                    << ", s " << options.FrameSize << ", aspect " << options.FrameAspectRatio << ")";
      return "";
    }
    return output;
  }
  std::string dir_;
};

TEST_F(ZoomOutput, EveryModeKeepsTheFrameTheShapeAndRoundThingsRound) {
  // MKV at 320x240 (square pixels), DV NTSC (720x480, 4:3) and DV PAL (720x576, 4:3);
  // sources with square pixels, and PAL 4:3 pictures with 16:15 pixels
  // (MPEG-2 TS flagged interlaced, H.264 MP4), whose disc is round on display.
  const IniFile settings(dir_ + "/settings.ini");
  // Only format 2200 gets a size from settings. The two DV formats get none, yet are expected at
  // 720x480 and 720x576.
  WriteString(const_cast<IniFile&>(settings), FormatSection(2200), keys::kParaVideoSize, "320x240");
  const struct {
    int code;
    int width, height;
  } kFormats[] = {{2200, 320, 240}, {2308, 720, 480}, {2309, 720, 576}};
  const struct {
    std::string name;
    std::string path;
    int w, h;       // display shape
    double within;  // how round the disc comes out
  } kSources[] = {{"640x360", DiscClip(640, 360), 640, 360, 0.03},
                  {"321x241", DiscClip(321, 241), 321, 241, 0.03},
                  {"240x320", DiscClip(240, 320), 240, 320, 0.03},
                  {"640x480", DiscClip(640, 480), 640, 480, 0.03},
                  {"pal43-ts", test::AnamorphicDiscTs(), 768, 576, 0.015},
                  {"pal43-mp4", test::AnamorphicDiscMp4(), 768, 576, 0.015}};
  for (const auto& format : kFormats) {
    for (const auto& source : kSources) {
      // Three formats, six sources, four zoom modes and two crops give 144 conversions.
      for (const char* zoom : {"full", "lbox", "pan", "center"}) {
        for (const int crop : {0, 20}) {
          const std::string name =
              std::to_string(format.code) + "-" + source.name + "-" + zoom + (crop ? "-cropped" : "");
          SCOPED_TRACE(name);
          LvFilesRecord row;
          row.Zoom = zoom;
          // Cropping 20 rows at the top and bottom changes the kept part's shape. For example,
          // 640x480 becomes 640x440, which no longer has the frame's shape.
          row.CropTop = row.CropBottom = crop;
          const std::string out = Convert(source.path, format.code, settings, row, name);
          // Convert has already recorded the failure, so the loop moves on to the next case.
          if (out.empty()) continue;
          const Picture p = FirstPicture(out);
          EXPECT_EQ(p.width, format.width);
          EXPECT_EQ(p.height, format.height);
          ASSERT_GT(p.sar.num, 0);
          // With sar as the pixel aspect, width times sar over height is the display shape. For
          // example, 720x576 with 16:15 pixels gives 768/576, which is 4/3.
          const double sar = av_q2d(p.sar);
          if (format.code == 2200) {
            EXPECT_EQ(p.sar.num, p.sar.den) << p.sar.num << ":" << p.sar.den;
          }
          EXPECT_NEAR(p.width * sar / p.height, 4.0 / 3.0, 0.01);
          // "full" stretches the kept part to the frame: round only when the
          // kept part already has the frame's shape.
          const bool sameShape = !crop && source.w * 3 == source.h * 4;
          if (std::string(zoom) != "full" || sameShape) {
            ASSERT_GT(p.discH, 0);
            // The disc's box width, scaled by the pixel aspect and divided by its height, is near
            // 1 when the disc is round on display.
            EXPECT_NEAR(p.discW * sar / p.discH, 1.0, source.within)
                << p.discW << "x" << p.discH << " at " << p.sar.num << ":" << p.sar.den;
          }
        }
      }
    }
  }
}

TEST_F(ZoomOutput, AnOddSourceAsSourceComesOutEven) {
  const IniFile noSettings(dir_ + "/none.ini");
  LvFilesRecord row;
  row.Zoom = "lbox";
  // With no settings file, format 2200 takes the source's size, and the 321x241 source must come
  // out as an even 320x240.
  const std::string out = Convert(DiscClip(321, 241), 2200, noSettings, row, "as-source");
  ASSERT_FALSE(out.empty());
  const Picture p = FirstPicture(out);
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 240);
  EXPECT_NEAR(p.discW * av_q2d(p.sar) / p.discH, 1.0, 0.03);
}

// The source's own size keeps the source's pixels, and with them their
// aspect, where the container records it.
TEST_F(ZoomOutput, AnamorphicSourceAsSourceKeepsItsPixelAspect) {
  const IniFile settings(dir_ + "/settings.ini");
  // Sets the as-source size for each of the three formats under test.
  for (const int code : {2200, 2302, 2304})
    WriteString(const_cast<IniFile&>(settings), FormatSection(code), keys::kParaVideoSize, std::string(keys::kAsSource));
  for (const std::string& source : {test::AnamorphicDiscTs(), test::AnamorphicDiscMp4()}) {
    for (const int code : {2200, 2302, 2304}) {
      for (const char* zoom : {"lbox", "full"}) {
        const std::string name = std::to_string(code) + "-" + fs::path(source).stem().string() + "-" + zoom;
        SCOPED_TRACE(name);
        LvFilesRecord row;
        row.Zoom = zoom;
        const std::string out = Convert(source, code, settings, row, name);
        if (out.empty()) continue;
        const Picture p = FirstPicture(out);
        EXPECT_EQ(p.width, 720);
        EXPECT_EQ(p.height, 576);
        // This holds for 16:15 and for any multiple of it, such as 32:30.
        EXPECT_EQ(p.sar.num * 15, p.sar.den * 16) << p.sar.num << ":" << p.sar.den;
        ASSERT_GT(p.discH, 0);
        EXPECT_NEAR(p.discW * av_q2d(p.sar) / p.discH, 1.0, 0.015) << p.discW << "x" << p.discH;
      }
    }
  }
}

}  // namespace
