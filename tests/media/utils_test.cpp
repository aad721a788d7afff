/*
 * Unit tests for the media helper layer: time, size and error text, string splitting and trimming,
 * library file names for Unicode paths, file reads, metadata lookup, local time, rational
 * approximation, the Unicode I/O context, picture-to-bitmap conversion, codec option holders and
 * the main-thread dispatcher. Most tests feed a table of inputs and expected outputs into one
 * helper. Tests that call into the loaded media libraries use the MediaUtils fixture, which loads
 * them before each test. Tests that change process state, such as TZ or the logger handler,
 * restore it before they end.
 */
#include "media/utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <atomic>
#include <cstring>

#include "media/av_entries.h"
#include "media/bitmap.h"
#include "media/dispatcher.h"
#include "media/option_contexts.h"
#include "media/picture_converter.h"
#include "media/engine_log.h"
#include "media/unicode_io.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// Fixture for tests that need the media libraries loaded; plain TEST cases that need them must
// load them themselves.
class MediaUtils : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadMediaLibrariesForTests(); }
};

TEST(TimeText, FormatsMicroseconds) {
  // Microseconds become H:MM:SS.mmm with truncation, not rounding (999 gives .000). For example,
  // 3723004567 is 3723 s, which is 1 h 2 min 3 s, plus .004567 cut to .004. Hours are not wrapped,
  // so 360000000000 shows 100 hours. kNoPts prints "N/A".
  const struct { std::int64_t us; const char* text; } kCases[] = {
      {0, "00:00:00.000"},
      {3723004567, "01:02:03.004"},
      {360000000000, "100:00:00.000"},
      {999, "00:00:00.000"},
      {59999999, "00:00:59.999"},
      {kNoPts, "N/A"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatTimeUS(c.us), c.text) << c.us;
}

TEST(SizeText, PicksTheUnitAboveEachBoundary) {
  // The unit changes only when the value is strictly above 1024 of the smaller unit: 1024 stays
  // "1024 Byte" and 1025 becomes "1.00 KB". GB is the largest unit, so 5 << 40 prints as 5120.00
  // GB. Negative sizes stay in bytes.
  const struct { std::int64_t size; const char* text; } kCases[] = {
      {-1, "-1 Byte"},        {0, "0 Byte"},           {1024, "1024 Byte"},
      {1025, "1.00 KB"},      {1048576, "1024.00 KB"}, {1048577, "1.00 MB"},
      {1073741824, "1024.00 MB"}, {1073741825, "1.00 GB"}, {5LL << 40, "5120.00 GB"},
  };
  for (const auto& c : kCases) EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;
}

TEST(ErrorTexts, KeyedOnThePresentCodesByMeaning) {
  zelvo::test::LoadMediaLibrariesForTests();  // the library describes the codes outside the table
  const struct { int code; const char* text; } kCases[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EIO), "I/O error"},
      {AVERROR(ENOMEM), "Not enough memory"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR(EDOM), "Number syntax expected in filename"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
      // Outside the table: the number, and the library's description when it has one.
      {AVERROR(ENOSYS), "Error number -38 occurred (Function not implemented)"},
      {AVERROR(EINVAL), "Error number -22 occurred (Invalid argument)"},
      {-10043, "Error number -10043 occurred"},
  };
  // Every result is prefixed with the file name and ": ".
  for (const auto& c : kCases) EXPECT_EQ(ErrorText("a.avi", c.code), std::string("a.avi: ") + c.text) << c.code;
}

TEST(MediaTypeNames, CoverEveryKind) {
  const char* kNames[] = {"Video", "Audio", "Data", "Subtitle", "Attachment", "Unknown"};
  // Kinds 0 to 5 map in order; index 5 itself is "Unknown".
  for (int t = 0; t < 6; ++t) EXPECT_EQ(MediaTypeName(t), kNames[t]);
  EXPECT_EQ(MediaTypeName(-1), "Unknown");
}

TEST(SplitFirstText, HeadAndRest) {
  // The head is the text before the first separator. When remove is true, the text is left holding
  // what follows the separator, or nothing if there is no separator. When remove is false, the
  // text is left unchanged. Separators may be longer than one character.
  const struct { const char* text; const char* sep; bool remove; const char* head; const char* rest; } kCases[] = {
      {"a=b=c", "=", true, "a", "b=c"},
      {"a=b=c", "=", false, "a", "a=b=c"},
      {"abc", "=", true, "abc", ""},
      {"abc", "=", false, "abc", "abc"},
      {"=x", "=", true, "", "x"},
      {"k<CRLF>v", "<CRLF>", true, "k", "v"},
      {"", "=", true, "", ""},
  };
  for (const auto& c : kCases) {
    std::string text = c.text;
    EXPECT_EQ(SplitFirst(text, c.sep, c.remove), c.head) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(TextHelpers, TrimAndLowerCase) {
  // Trim strips spaces, tabs, CR and LF from both ends. LowerCase changes only ASCII capitals, so
  // UTF-8 bytes pass through as they are.
  const struct { const char* text; const char* trimmed; const char* lower; } kCases[] = {
      {"  Name=Value \r\n", "Name=Value", "  name=value \r\n"},
      {"\t\n", "", "\t\n"},
      {"", "", ""},
      {"ABC xyz", "ABC xyz", "abc xyz"},
      {"\xc3\x89t\xc3\xa9 A", "\xc3\x89t\xc3\xa9 A", "\xc3\x89t\xc3\xa9 a"},  // UTF-8 bytes unchanged
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(LowerCase(c.text), c.lower) << c.text;
  }
  // The folder is expected to end with '/' and to hold the test binary itself.
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(folder + "media_tests")) << folder;
}

TEST_F(MediaUtils, LibraryNamesOfPaths) {
  // Non-ASCII paths, and names with a colon that is not a protocol the library knows, get the
  // "unicode:utf8:" prefix. Plain paths and known protocols are left unchanged.
  const struct { const char* name; bool unicode; } kCases[] = {
      {"/home/u/video.mp4", false},
      {"relative/clip 1.avi", false},
      {"http://example.com/a.flv", false},
      {"pipe:0", false},
      {"udp://239.0.0.1:1234", false},
      {"rtmp://host/app", false},  // a protocol the library knows
      {"/home/u/vidéo.mp4", true},
      {"/home/u/日本.mkv", true},
      {"/tmp/a:b.mp4", true},  // a colon the library's name parser would misread
      {"notaprotocol:x.mp4", true},
  };
  for (const auto& c : kCases) {
    const std::string lib = LibraryFileNameOf(c.name);
    EXPECT_EQ(IsUnicodeName(lib), c.unicode) << c.name;
    EXPECT_EQ(lib, c.unicode ? std::string("unicode:utf8:") + c.name : std::string(c.name));
    // DisplayFileName removes the prefix again, so the round trip returns the input.
    EXPECT_EQ(DisplayFileName(lib), c.name);
  }
  EXPECT_FALSE(IsUnicodeName("unicode:utf8:"));  // needs at least one character of name
}

TEST_F(MediaUtils, FileHelpers) {
  const fs::path dir = fs::path(test::FixtureDir()) / "utils";
  fs::create_directories(dir);
  const fs::path file = dir / "data.bin";
  { std::ofstream(file, std::ios::binary) << "hello"; }
  EXPECT_EQ(FileSize64(file.string()), 5);
  // Directories and missing paths both report -1 rather than a size.
  EXPECT_EQ(FileSize64(dir.string()), -1);
  EXPECT_EQ(FileSize64((dir / "missing").string()), -1);

  AvBuffer buffer;
  std::int64_t size = 0;
  ASSERT_EQ(ReadWholeFile(file.string(), buffer, size), 0);
  // The size is one more than the five file bytes, and the buffer is NUL-terminated, which is what
  // lets EXPECT_STREQ read it as text.
  EXPECT_EQ(size, 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.get()), "hello");
  EXPECT_EQ(ReadWholeFile((dir / "missing").string(), buffer, size), -1);
}

TEST_F(MediaUtils, MetadataLookupIgnoresCase) {
  AVDictionary* raw = nullptr;
  lib::avutil.av_dict_set(&raw, "Title", "A film", 0);
  // The dictionary is owned by dict from here on, so raw must not be freed separately.
  DictionaryPtr dict(raw);
  // The key is matched case-insensitively; the default is returned when the key is absent or the
  // dictionary is null.
  EXPECT_EQ(MetadataValue(dict.get(), "title", "-"), "A film");
  EXPECT_EQ(MetadataValue(dict.get(), "album", "-"), "-");
  EXPECT_EQ(MetadataValue(nullptr, "title", "none"), "none");
}

TEST(LocalTime, UsesTheStandardOffsetWithoutDaylightSaving) {
  // The original TZ is copied, because the getenv pointer may not stay valid after setenv.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  const struct { const char* tz; std::int64_t seconds; const char* text; } kCases[] = {
      {"UTC0", 1276603200, "2010-06-15 12:00:00"},
      {"EST5EDT", 1276603200, "2010-06-15 07:00:00"},  // summer, still the standard offset
      {"EST5EDT", 1263556800, "2010-01-15 07:00:00"},
      {"JST-9", 0, "1970-01-01 09:00:00"},
  };
  for (const auto& c : kCases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(FormatDateTime(UnixToLocalDateTime(c.seconds)), c.text) << c.tz;
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  // tzset refreshes the global timezone variable for the restored zone before the check below uses
  // it.
  tzset();
  // The result is a day count that includes the zone offset as a fraction of a day. Removing
  // -timezone/86400 from the value for second 0 must leave the constant 25569.0.
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(0) - static_cast<double>(-timezone) / 86400.0, 25569.0);
}

TEST_F(MediaUtils, DoubleToRationalAndClip) {
  const struct { double d; int max; int num; int den; } kCases[] = {
      {29.97, 100000, 2997, 100}, {25.0, 1000, 25, 1}, {0.5, 10, 1, 2}, {23.976, 100000, 2997, 125}, {23.976, 1001, 983, 41}, {0.0, 100, 0, 1},
  };
  for (const auto& c : kCases) {
    Rational r = DoubleToRational(c.d, c.max);
    EXPECT_EQ(r.num, c.num) << c.d;
    EXPECT_EQ(r.den, c.den) << c.d;
  }
  EXPECT_EQ(Clip(5, 0, 3), 3);
  EXPECT_EQ(Clip(-5, 0, 3), 0);
  EXPECT_EQ(Clip(2, 0, 3), 2);
}

TEST_F(MediaUtils, UnicodeFileReadsSeeksAndReportsItsSize) {
  const fs::path dir = fs::path(test::FixtureDir()) / "utils";
  fs::create_directories(dir);
  const std::string path = (dir / "größe-ü.bin").string();
  const std::string name = LibraryFileNameOf(path);
  ASSERT_TRUE(IsUnicodeName(name));
  int error = 0;
  {
    // The writer is scoped so that it closes and flushes before the size checks that follow.
    auto out = UnicodeFile::Open(name, UnicodeFile::Mode::Write, error);
    ASSERT_TRUE(out) << error;
    std::string data(100000, 'x');
    data[99999] = 'z';
    lib::avformat.avio_write(out->Context(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  }
  EXPECT_EQ(FileSize64(path), 100000);
  auto in = UnicodeFile::Open(name, UnicodeFile::Mode::Read, error);
  ASSERT_TRUE(in);
  EXPECT_EQ(lib::avformat.avio_size(in->Context()), 100000);
  EXPECT_EQ(lib::avformat.avio_seek(in->Context(), 99999, SEEK_SET), 99999);
  unsigned char byte = 0;
  AVIOContext* pb = in->Context();
  // Reading through read_packet goes straight to the file rather than the AVIO buffer. After the
  // last byte, the next read returns AVERROR_EOF.
  ASSERT_EQ(pb->read_packet(pb->opaque, &byte, 1), 1);
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(pb->read_packet(pb->opaque, &byte, 1), AVERROR_EOF);

  EXPECT_FALSE(UnicodeFile::Open(LibraryFileNameOf((dir / "nicht-da-ü").string()), UnicodeFile::Mode::Read, error));
  // A missing file is reported through the error out-parameter as AVERROR(ENOENT).
  EXPECT_EQ(error, AVERROR(ENOENT));
  EXPECT_FALSE(UnicodeFile::Open(LibraryFileNameOf(dir.string() + "/ü/.."), UnicodeFile::Mode::Read, error));
}

TEST_F(MediaUtils, PictureToBitmapCopiesOrConverts) {
  PictureConverter conv;
  // A 4x2 BGR24 picture whose rows already have the bitmap's layout: copied.
  std::uint8_t rows[2][12];
  for (int i = 0; i < 24; ++i) rows[i / 12][i % 12] = static_cast<std::uint8_t>(i * 10);
  const std::uint8_t* planes[4] = {rows[0], nullptr, nullptr, nullptr};
  const int strides[4] = {12, 0, 0, 0};
  // The arguments are height 2 and width 4. A 12-byte stride already matches the bitmap's rows, so
  // the rows are copied and no scale context is created.
  ASSERT_TRUE(PictureToBitmap(conv, planes, strides, AV_PIX_FMT_BGR24, 2, 4));
  EXPECT_FALSE(conv.ScaleContext);
  ASSERT_EQ(conv.Bitmap->Width(), 4);
  EXPECT_EQ(std::memcmp(conv.Bitmap->ScanLine(1), rows[1], 12), 0);

  // Odd width: always converted, even from the bitmap's own format.
  std::uint8_t odd[2][16] = {};
  for (int x = 0; x < 5; ++x) { odd[0][x * 3] = 200; odd[0][x * 3 + 1] = 100; odd[0][x * 3 + 2] = 50; }
  const std::uint8_t* oddPlanes[4] = {odd[0], nullptr, nullptr, nullptr};
  const int oddStrides[4] = {16, 0, 0, 0};
  // A width of 5 needs 15 bytes per row, but the bitmap stride is padded to 16. Because of that
  // mismatch the scaler is used, and bytes 12 and 13 of pixel 4 are checked with a small
  // tolerance.
  ASSERT_TRUE(PictureToBitmap(conv, oddPlanes, oddStrides, AV_PIX_FMT_BGR24, 2, 5));
  EXPECT_TRUE(conv.ScaleContext);
  EXPECT_EQ(conv.Bitmap->Stride(), 16);
  EXPECT_NEAR(conv.Bitmap->ScanLine(0)[12], 200, 2);
  EXPECT_NEAR(conv.Bitmap->ScanLine(0)[13], 100, 2);

  // A grey YUV picture becomes grey pixels.
  std::vector<std::uint8_t> y(16 * 8, 126), uv(8 * 4, 128);
  const std::uint8_t* yuv[4] = {y.data(), uv.data(), uv.data(), nullptr};
  const int yuvStrides[4] = {16, 8, 8, 0};
  ASSERT_TRUE(PictureToBitmap(conv, yuv, yuvStrides, AV_PIX_FMT_YUV420P, 8, 16));
  // Bytes 20 to 22 are pixel 6 of row 4. The same converter is reused for a new size and format.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(conv.Bitmap->ScanLine(4)[20 + c], 128, 4);

  // The reset releases the bitmap, the scaler and the picture planes.
  ConverterReset(conv);
  EXPECT_FALSE(conv.Bitmap);
  EXPECT_FALSE(conv.ScaleContext);
  EXPECT_EQ(conv.Picture[0], nullptr);
}

TEST_F(MediaUtils, OptionHoldersRememberAcceptedNames) {
  OptionContexts o;
  AllocOptionContexts(o, SWS_BICUBIC);
  std::vector<std::string> logged;
  EngineLog& log = EngineLog::Logger();
  // Main-thread delivery is switched off around these checks and restored below; the handler keeps
  // only error-level texts.
  log.SetTriggerEventInMainThread(false);
  log.SetOnLog([&](const void*, std::uint32_t, LogLevel level, const std::string& text) {
    if (level == LogLevel::llError) logged.push_back(text);
  });

  EXPECT_TRUE(OptDefault(o, "b", "500k"));         // video and audio codec option
  EXPECT_TRUE(OptDefault(o, " g ", " 12 "));       // names and values are trimmed
  EXPECT_TRUE(OptDefault(o, "probesize", "65536"));  // format option
  EXPECT_TRUE(OptDefault(o, "sws_flags", "bilinear"));  // scaler option
  // The "v" prefix routes the option to the video holder, and it is recorded under its bare name.
  EXPECT_TRUE(OptDefault(o, "vtrellis", "1"));     // prefixed: trellis on the video holder
  EXPECT_FALSE(OptDefault(o, "nosuchoption", "1"));
  // Unknown names and empty values are rejected without logging an error, unlike the invalid value
  // below, which logs exactly one.
  EXPECT_FALSE(OptDefault(o, "b", ""));
  EXPECT_TRUE(logged.empty());
  EXPECT_FALSE(OptDefault(o, "g", "many"));
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Invalid value \"many\" for option \"g\""), 1);
  log.SetOnLog(nullptr);
  log.SetTriggerEventInMainThread(true);

  // Only accepted names are kept, in call order and without prefixes.
  EXPECT_EQ(o.OptNames, (std::vector<std::string>{"b", "g", "probesize", "sws_flags", "trellis"}));
  EXPECT_EQ(o.CodecOpts[0]->bit_rate, 500000);
  EXPECT_EQ(o.CodecOpts[1]->bit_rate, 500000);
  EXPECT_EQ(o.CodecOpts[0]->gop_size, 12);
  EXPECT_EQ(o.FormatOpts->probesize, 65536);
  EXPECT_EQ(o.CodecOpts[0]->trellis, 1);

  CodecContextPtr target(lib::avcodec.avcodec_alloc_context3(nullptr));
  // The holder's settings are copied onto a fresh context for the given video-encoding flags.
  SetContextOpts(o, target.get(), o.CodecOpts[0].get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(target->bit_rate, 500000);
  EXPECT_EQ(target->gop_size, 12);
  // Freeing clears both the recorded names and the holders.
  FreeOptionContexts(o);
  EXPECT_TRUE(o.OptNames.empty());
  EXPECT_FALSE(o.CodecOpts[0]);
}

TEST(QueueDispatcherTest, RunsWorkerCallsInTheMainThreadAndPassesErrorsBack) {
  QueueDispatcher d;
  const auto mainThread = std::this_thread::get_id();
  bool direct = false;
  // A call made on the main thread runs directly, before RunInMainThread returns.
  d.RunInMainThread([&] { direct = std::this_thread::get_id() == mainThread; });
  EXPECT_TRUE(direct);

  std::thread::id ranIn;
  bool threw = false;
  std::atomic<int> finished{0};
  // Calls from the worker run on the main thread, and the worker waits for each one. An exception
  // thrown inside the call is rethrown in the worker.
  std::thread worker([&] {
    d.RunInMainThread([&] { ranIn = std::this_thread::get_id(); });
    try {
      d.RunInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    finished = 1;
  });
  while (!finished) d.WaitAndProcess(std::chrono::milliseconds(50));
  worker.join();
  EXPECT_EQ(ranIn, mainThread);
  EXPECT_TRUE(threw);
}

}  // namespace
