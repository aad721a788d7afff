/*
 * Opens a file, or adopts a demuxer context opened elsewhere, and turns what the media libraries
 * report about it into records and a text report. ProbeFile and AttachContext both call CloseFile
 * first, so any earlier container, codec context and converter is released before a new one is
 * described. Both then run ComputeDerived, which caches the size, the stream and program counts,
 * and the first stream of each kind. Every query passes through RequireFile, and the per-stream
 * queries go through ResolveStream, which maps a negative index to the cached first stream.
 * GetInfoText builds its report from the same helpers: file-level lines first, then programs with
 * their streams, then the streams that no program lists.
 */
#include "media/media_probe.h"

#include <cctype>
#include <cstdlib>
#include <cmath>
#include <mutex>
#include <regex>

#include "media/engine_log.h"
#include "media/library_loader.h"
#include "media/utils.h"

namespace zelvo {

namespace {

// Target time base for av_rescale_q, one tick per microsecond: 90000 ticks in a 1/90000 base
// become 1000000.
const AVRational kMicroseconds{1, 1000000};

// An empty or all-blank text gives an empty string, which callers treat as no name at all.
std::string TrimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Raw tag names (ID3 frames) shown under their common names.
const char* TranslateTag(const char* key) {
  static const struct { const char* raw; const char* shown; } kTags[] = {
      {"TALB", "album"},    {"TAL", "album"},    {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},     {"TCOP", "copyright"}, {"TDRL", "date"},    {"TENC", "encoder"},
      {"TEN", "encoder"},   {"TIT2", "title"},   {"TT2", "title"},      {"TLAN", "language"},
      {"TPE1", "artist"},   {"TP1", "artist"},   {"TPOS", "disc"},      {"TPUB", "publisher"},
      {"TRCK", "track"},    {"TRK", "track"},    {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
      {"TSOT", "titlesort"}, {"TYER", "year"},
  };
  // Linear search of a short fixed table; a key not in it comes back unchanged, so names that are
  // already common, such as "comment", pass through.
  for (const auto& t : kTags)
    if (std::strcmp(t.raw, key) == 0) return t.shown;
  return key;
}

// Appends a "Metadata:" heading and one line per entry under the given indent. A null or empty
// dictionary adds nothing, and so does one whose only entry is "language"; "language" is never
// listed here, since StreamLine shows a stream's language in brackets.
void AddMetadataBlock(std::vector<std::string>& lines, const AVDictionary* m, const std::string& indent) {
  int count = m ? lib::avutil.av_dict_count(m) : 0;
  if (count == 0) return;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this returns the first entry;
  // passing the previous entry returns each following one in order.
  const AVDictionaryEntry* first = lib::avutil.av_dict_get(m, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (count == 1 && first && std::strcmp(first->key, "language") == 0) return;
  lines.push_back(indent + "Metadata:");
  for (const AVDictionaryEntry* e = first; e; e = lib::avutil.av_dict_get(m, "", e, AV_DICT_IGNORE_SUFFIX)) {
    if (std::strcmp(e->key, "language") == 0) continue;
    // %-16s pads the shown name to 16 columns so the values line up.
    lines.push_back(Format("%s  %-16s: %s", indent.c_str(), TranslateTag(e->key), e->value));
  }
}

// Prints a rate with the least precision that is still exact to two decimals, where v is the rate
// in hundredths. 29.97 gives v=2997, not a multiple of 100, so ", 29.97 fps"; 25 gives 2500, so ",
// 25 fps"; 90000 gives 9000000, a multiple of 100000, so ", 90k tbn". Callers pass only rates with
// a nonzero numerator and denominator.
std::string RateText(AVRational q, const char* unit) {
  double x = static_cast<double>(q.num) / q.den;
  auto v = static_cast<std::int64_t>(std::llround(x * 100));
  if (v % 100 != 0) return Format(", %3.2f %s", x, unit);
  if (v % (100 * 1000) != 0) return Format(", %1.0f %s", x, unit);
  return Format(", %1.0fk %s", x / 1000, unit);
}

// "s.uuuuuu"; the sign is written once, also for times between -1 s and 0.
std::string SecondsText(std::int64_t us) {
  // Subtracting from 0ULL negates in unsigned arithmetic, so even the most negative int64 gets its
  // true magnitude. -1500000 gives a magnitude of 1500000 and prints "-1.500000"; %.6llu pads the
  // fraction, so 5 us prints as "0.000005".
  const unsigned long long magnitude = us < 0 ? 0ULL - static_cast<unsigned long long>(us) : static_cast<unsigned long long>(us);
  return Format("%s%llu.%.6llu", us < 0 ? "-" : "", magnitude / 1000000, magnitude % 1000000);
}

// atoi reads an optional sign and the leading digits, then stops: "2004-05-01" gives 2004 and
// "3/12" gives 3. Text without a leading number gives 0.
int LeadingInt(const std::string& s) { return std::atoi(s.c_str()); }

}  // namespace

// Tries the registered decoder, then a fixed name for MPEG-2 TS, then the codec descriptor's name,
// and last the container's codec tag. The first of these that yields a non-empty name is returned.
std::string CodecDescription(const AVCodecParameters* par) {
  if (const AVCodec* dec = lib::avcodec.avcodec_find_decoder(par->codec_id)) {
    std::string name = dec->name ? dec->name : "";
    std::string longName = TrimSpaces(dec->long_name ? dec->long_name : "");
    return longName.empty() ? name : Format("%s(%s)", name.c_str(), longName.c_str());
  }
  // Reached only when no decoder was found, and checked before the descriptor lookup.
  if (par->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (const AVCodecDescriptor* d = lib::avcodec.avcodec_descriptor_get(par->codec_id)) {
    std::string name = TrimSpaces(d->name ? d->name : "");
    if (!name.empty()) return name;
  }
  // The lowest byte of the tag becomes c[0], so 0x44434241 yields the bytes 0x41, 0x42, 0x43, 0x44
  // in that order.
  const std::uint32_t tag = par->codec_tag;
  unsigned char c[4] = {static_cast<unsigned char>(tag & 0xff), static_cast<unsigned char>((tag >> 8) & 0xff),
                        static_cast<unsigned char>((tag >> 16) & 0xff), static_cast<unsigned char>(tag >> 24)};
  bool printable = true;
  // The tag is shown as characters next to its number only when all four bytes are printable ASCII
  // (32 to 126); otherwise only the hex value is shown.
  for (unsigned char ch : c) printable = printable && ch >= 32 && ch <= 126;
  if (printable) return Format("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], tag);
  return Format("0x%04x", tag);
}

std::string ReadableCodecTags(const std::string& text) {
  // The library writes a tag as its four characters and its number, an
  // unprintable byte as its value in brackets ("(U[0][0][0] / 0x0055)");
  // such a tag keeps only its number ("(0x0055)").
  static const std::regex kUnprintableTag(R"(\(([^()/]*\[[0-9]+\][^()/]*) / (0x[0-9A-Fa-f]+)\))");
  // $2 keeps only the hex group. Group 1 must contain a "[digits]" byte value, so fully printable
  // tags do not match, and the classes exclude parentheses and slashes so a match cannot span two
  // bracketed groups.
  return std::regex_replace(text, kUnprintableTag, "($2)");
}

// Releases the codec context, the converter and an owned container; an attached context is only
// forgotten.
MediaProbe::~MediaProbe() { CloseFile(); }

// Throws for the first missing library in this fixed order, so a caller sees a single message even
// when several libraries are missing.
void MediaProbe::CheckLibraries() {
  const LibraryLoader& loader = LibraryLoader::Instance();
  if (!loader.LibLoaded(MediaLibrary::libAVCodec)) throw MediaError("LibAVCodec not loaded.");
  if (!loader.LibLoaded(MediaLibrary::libAVFormat)) throw MediaError("LibAVFormat not loaded.");
  if (!loader.LibLoaded(MediaLibrary::libAVUtil)) throw MediaError("LibAVUtil not loaded.");
  if (!loader.LibLoaded(MediaLibrary::libSwScale)) throw MediaError("LibSwScale not loaded.");
}

// Returns every cached value to unknown: -1 for counts and indices, 0 for the start time. Nulling
// ctx_ is what makes RequireFile fail afterwards. lastErrMsg_ is left alone, so a failure message
// set just before CloseFile survives it.
void MediaProbe::ResetValues() {
  ctx_ = nullptr;
  ownsContext_ = false;
  forceFormat_.clear();
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioCount_ = videoCount_ = subtitleCount_ = -1;
  firstAudio_ = firstVideo_ = firstSubtitle_ = -1;
  primaryStream_ = -1;
  primaryStartTime_ = 0;
}

void MediaProbe::CloseFile() {
  if (codec_) {
    // The codec context is freed under CodecLock, the same lock that stream analysis holds.
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    codec_.reset();
  }
  // The converter is reset only when it holds a bitmap or a scaling context.
  if (converter_.Bitmap || converter_.ScaleContext || converter_.ScaleContext2)
    ConverterReset(converter_);
  // The container goes before the file it reads from (a move assignment
  // would release them in the other order).
  opened_.ctx.reset();
  opened_.io.reset();
  // Clears ctx_, which for an owned file pointed into the container just released.
  ResetValues();
}

// CloseFile runs before anything is tried, so any failure below leaves the probe with no file at
// all.
bool MediaProbe::ProbeFile(const std::string& fileName, const std::string& forceFormat) {
  CheckLibraries();
  CloseFile();
  const AVInputFormat* format = nullptr;
  // An empty forceFormat lets the library detect the format; a name the library does not know
  // fails before anything is opened.
  if (!forceFormat.empty()) {
    format = lib::avformat.av_find_input_format(forceFormat.c_str());
    if (!format) {
      lastErrMsg_ = Format("Unknown input format: %s", forceFormat.c_str());
      return false;
    }
  }
  FormatContextPtr ic(lib::avformat.avformat_alloc_context());
  // ENOMEM remains the result only when the context allocation fails.
  int ret = AVERROR(ENOMEM);
  if (ic) {
    ic->flags |= AVFMT_FLAG_NONBLOCK;
    // The context is moved into OpenInputFile. The name passes through LibraryFileNameOf, which
    // may add the unicode prefix; on success the container is taken from opened_.
    ret = OpenInputFile(std::move(ic), LibraryFileNameOf(fileName), format, nullptr, opened_);
  }
  if (ret < 0) {
    // Error both stores and logs the message; ErrorText turns the code into a readable cause.
    Error(ErrorText(fileName, ret));
    CloseFile();
    return false;
  }
  // ctx_ only borrows the pointer. opened_ keeps ownership, and ownsContext_ reports that through
  // OwnsContext().
  ctx_ = opened_.ctx.get();
  ownsContext_ = true;
  {
    std::lock_guard<std::recursive_mutex> guard(CodecLock());
    ret = lib::avformat.avformat_find_stream_info(ctx_, nullptr);
  }
  if (ret < 0) {
    lastErrMsg_ = Format("%s: could not find codec parameters", fileName.c_str());
    CloseFile();
    return false;
  }
  // ComputeDerived relies on the stream information just found, so it runs only after
  // avformat_find_stream_info succeeds. forceFormat_ is stored last because every failure path
  // closes and clears it.
  ComputeDerived();
  forceFormat_ = forceFormat;
  return true;
}

// The attached context is not analysed with avformat_find_stream_info here, so the counts reflect
// the streams it already holds. CloseFile later only forgets it.
void MediaProbe::AttachContext(AVFormatContext* context) {
  CheckLibraries();
  CloseFile();
  if (!context) return;
  ctx_ = context;
  ownsContext_ = false;
  ComputeDerived();
}

// Requires a non-null ctx_. The size comes from the I/O context when that reports a positive
// value; otherwise the display name (the URL with any unicode prefix removed) is stat'ed. A failed
// stat keeps the I/O value, so fileSize_ can remain 0 or negative.
void MediaProbe::ComputeDerived() {
  std::int64_t size = ctx_->pb ? lib::avformat.avio_size(ctx_->pb) : -1;
  if (size <= 0) {
    std::int64_t fsSize = ctx_->url ? FileSize64(DisplayFileName(ctx_->url)) : -1;
    if (fsSize >= 0) size = fsSize;
  }
  fileSize_ = size;
  streamCount_ = static_cast<int>(ctx_->nb_streams);
  programCount_ = static_cast<int>(ctx_->nb_programs);
  audioCount_ = videoCount_ = subtitleCount_ = 0;
  firstAudio_ = firstVideo_ = firstSubtitle_ = -1;
  // Counts each media type and records the first index of each. For streams video, audio, video,
  // videoCount_ is 2, audioCount_ is 1, firstVideo_ is 0 and firstAudio_ is 1. Data and attachment
  // streams are not counted.
  for (int i = 0; i < streamCount_; ++i) {
    switch (ctx_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO: if (videoCount_++ == 0) firstVideo_ = i; break;
      case AVMEDIA_TYPE_AUDIO: if (audioCount_++ == 0) firstAudio_ = i; break;
      case AVMEDIA_TYPE_SUBTITLE: if (subtitleCount_++ == 0) firstSubtitle_ = i; break;
      default: break;
    }
  }
  // The primary stream is the first video stream, or the first audio stream when there is no
  // video, or -1 when there is neither.
  primaryStream_ = firstVideo_ >= 0 ? firstVideo_ : firstAudio_;
  if (primaryStream_ >= 0) {
    std::int64_t start = ctx_->streams[primaryStream_]->start_time;
    // With a primary stream the start is in that stream's time base; the container-level fallback
    // is in the container's microsecond units. An unknown start becomes 0 in both cases.
    primaryStartTime_ = start == kNoPts ? 0 : start;
  } else {
    primaryStartTime_ = ctx_->start_time == kNoPts ? 0 : ctx_->start_time;
  }
}

// Logged at error level, whereas RequireFile logs a missing file at warning level.
void MediaProbe::Error(const std::string& message) {
  lastErrMsg_ = message;
  EngineLog::Logger().Log(this, LogLevel::llError, message);
}

// Gate for every query. Without a file it sets the message, logs a warning and returns false, and
// the caller leaves its outputs at their defaults.
bool MediaProbe::RequireFile() {
  if (ctx_) return true;
  lastErrMsg_ = "file not loaded.";
  EngineLog::Logger().Log(this, LogLevel::llWarning, lastErrMsg_);
  return false;
}

// The record is reset before the file check, so a call without a file yields the defaults: -1
// times and empty strings.
void MediaProbe::GetFileStreamInfo(FileStreamInfo& info) {
  info = FileStreamInfo{};
  if (!RequireFile()) return;
  info.StartTime = ctx_->start_time == kNoPts ? -1 : ctx_->start_time;
  info.Duration = ctx_->duration == kNoPts ? -1 : ctx_->duration;
  info.BitRate = static_cast<std::int32_t>(ctx_->bit_rate);
  const AVDictionary* m = ctx_->metadata;
  std::string created = MetadataValue(m, "creation_time", "");
  std::int64_t us = 0;
  // av_parse_time with 0 as the duration flag reads a date. The microseconds are cut to whole
  // seconds; an unparsable value leaves TimeStamp at 0, which GetInfoText treats as absent.
  if (!created.empty() && lib::avutil.av_parse_time(&us, created.c_str(), 0) >= 0) info.TimeStamp = us / 1000000;
  // "date" is preferred over "year", and LeadingInt turns "2004-05-01" into 2004; when both keys
  // are missing the result is 0. The artist line below likewise prefers "artist" over "author".
  info.Year = LeadingInt(MetadataValue(m, "date", MetadataValue(m, "year", "")));
  info.Track = LeadingInt(MetadataValue(m, "track", ""));
  info.Title = MetadataValue(m, "title", "");
  info.Author = MetadataValue(m, "artist", MetadataValue(m, "author", ""));
  info.Copyright = MetadataValue(m, "copyright", "");
  info.Comment = MetadataValue(m, "comment", "");
  info.Album = MetadataValue(m, "album", "");
  info.Genre = MetadataValue(m, "genre", "");
}

// index is passed by reference: a negative value is replaced by the first stream of the kind, and
// the caller goes on with that index. Any type other than video maps to the first audio stream.
// noneText is used as the whole message; notText is a format with one %d for the index.
AVStream* MediaProbe::ResolveStream(int& index, AVMediaType type, const char* noneText, const char* notText) {
  if (!RequireFile()) return nullptr;
  if (index < 0) {
    index = type == AVMEDIA_TYPE_VIDEO ? firstVideo_ : firstAudio_;
    if (index < 0) {
      Error(noneText);
      return nullptr;
    }
  }
  // Negative indices were replaced above, so only the upper bound is checked here.
  if (index >= streamCount_) {
    Error(Format("stream index #%d is invalid.", index));
    return nullptr;
  }
  AVStream* st = ctx_->streams[index];
  if (st->codecpar->codec_type != type) {
    Error(Format(notText, index));
    return nullptr;
  }
  return st;
}

// start and duration stay in the stream's own time base, and an unknown value stays kNoPts there.
// The microsecond copies hold -1 for an unknown value.
void MediaProbe::StreamTimes(AVStream* st, std::int64_t& start, std::int64_t& startUS, std::int64_t& duration,
                             std::int64_t& durationUS) {
  // A zero denominator is replaced in the stream itself, by the numerator or else 1, before
  // rescaling; 1/0 becomes 1/1. StreamLine applies the same repair.
  if (st->time_base.den == 0) st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
  start = st->start_time;
  duration = st->duration;
  startUS = start == kNoPts ? -1 : lib::avutil.av_rescale_q(start, st->time_base, kMicroseconds);
  durationUS = duration == kNoPts ? -1 : lib::avutil.av_rescale_q(duration, st->time_base, kMicroseconds);
}

void MediaProbe::GetVideoStreamInfo(int streamIndex, VideoStreamInfo& info) {
  info = VideoStreamInfo{};
  AVStream* st = ResolveStream(streamIndex, AVMEDIA_TYPE_VIDEO, "no video stream.", "stream #%d is not video stream.");
  if (!st) return;
  const AVCodecParameters* par = st->codecpar;
  info.Language = MetadataValue(st->metadata, "language", "");
  info.CodecName = CodecDescription(par);
  StreamTimes(st, info.StartTime, info.StartTimeUS, info.Duration, info.DurationUS);
  info.BitRate = static_cast<std::int32_t>(par->bit_rate);
  info.Height = par->height;
  info.Width = par->width;
  const AVRational sar = par->sample_aspect_ratio;
  // Display aspect is sample aspect × width / height: 720×576 with a 16:15 sample aspect gives
  // 16/15 × 720 / 576 ≈ 1.333. An unset sample aspect or a zero height gives 0.
  info.AspectRatio = (sar.num == 0 || sar.den == 0 || par->height == 0)
                         ? 0.0f
                         : static_cast<float>(static_cast<double>(sar.num) / sar.den * par->width / par->height);
  info.PixelFormat = par->format;
  info.FrameRateNum = st->r_frame_rate.num;
  info.FrameRateDen = st->r_frame_rate.den;
}

void MediaProbe::GetAudioStreamInfo(int streamIndex, AudioStreamInfo& info) {
  info = AudioStreamInfo{};
  AVStream* st = ResolveStream(streamIndex, AVMEDIA_TYPE_AUDIO, "no audio stream.", "stream #%d is not audio stream.");
  if (!st) return;
  const AVCodecParameters* par = st->codecpar;
  info.Language = MetadataValue(st->metadata, "language", "");
  info.CodecName = CodecDescription(par);
  StreamTimes(st, info.StartTime, info.StartTimeUS, info.Duration, info.DurationUS);
  info.BitRate = static_cast<std::int32_t>(par->bit_rate);
  info.Channels = par->ch_layout.nb_channels;
  info.SampleRate = par->sample_rate;
  info.SampleFormat = par->format;
}

// Unlike the info queries, a negative index is an error here rather than meaning the first stream.
// false covers both an invalid index and a stream of another kind.
bool MediaProbe::IsAudioStream(int streamIndex) {
  if (!RequireFile()) return false;
  if (streamIndex < 0 || streamIndex >= streamCount_) {
    Error(Format("stream index #%d is invalid.", streamIndex));
    return false;
  }
  return ctx_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool MediaProbe::IsVideoStream(int streamIndex) {
  if (!RequireFile()) return false;
  if (streamIndex < 0 || streamIndex >= streamCount_) {
    Error(Format("stream index #%d is invalid.", streamIndex));
    return false;
  }
  return ctx_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

// Removes the unicode prefix that LibraryFileNameOf may have added when the file was opened.
std::string MediaProbe::GetFileName() {
  if (!RequireFile()) return "";
  return DisplayFileName(ctx_->url ? ctx_->url : "");
}

std::string MediaProbe::GetFormatName() {
  if (!RequireFile()) return "";
  // The input format's name wins; the output format is used only for a context that has no input
  // format.
  return ctx_->iformat ? ctx_->iformat->name : (ctx_->oformat ? ctx_->oformat->name : "");
}

// Builds one report line per stream: index, the id when the demuxer shows ids, language, the
// reduced time base, the library's codec text, aspect ratios, rates and times. Called from
// GetInfoText with a valid index while ctx_ is set.
std::string MediaProbe::StreamLine(int index) {
  AVStream* st = ctx_->streams[index];
  const AVCodecParameters* par = st->codecpar;
  std::string line = Format("Stream #%d", index);
  if (ctx_->iformat && (ctx_->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", st->id);
  std::string language = MetadataValue(st->metadata, "language", "");
  if (!language.empty()) line += "(" + language + ")";
  if (st->time_base.den == 0) st->time_base.den = st->time_base.num != 0 ? st->time_base.num : 1;
  // The time base is printed reduced by its gcd, so 2/180000 prints as 1/90000.
  std::int64_t g = lib::avutil.av_gcd(st->time_base.num, st->time_base.den);
  if (g == 0) g = 1;
  line += Format(", %lld/%lld", static_cast<long long>(st->time_base.num / g), static_cast<long long>(st->time_base.den / g));

  // avcodec_string needs a codec context, so a scratch context is filled from the stream's
  // parameters. If allocation or copying fails, the codec text stays empty.
  char codecText[256] = "";
  CodecContextPtr described(lib::avcodec.avcodec_alloc_context3(nullptr));
  if (described && lib::avcodec.avcodec_parameters_to_context(described.get(), par) >= 0)
    lib::avcodec.avcodec_string(codecText, sizeof codecText, described.get(), 0);
  line += ": ";
  line += ReadableCodecTags(codecText);

  const AVRational sar = st->sample_aspect_ratio;
  // PAR and DAR appear only when the stream's sample aspect is set and differs from the one in the
  // codec parameters. DAR is width×num : height×den, reduced: 720×576 with 16:15 gives 11520:8640,
  // which reduces to 4:3.
  if (sar.num != 0 && av_cmp_q(sar, par->sample_aspect_ratio) != 0) {
    int dn = 0, dd = 0;
    lib::avutil.av_reduce(&dn, &dd, static_cast<std::int64_t>(par->width) * sar.num,
                          static_cast<std::int64_t>(par->height) * sar.den, 1024 * 1024);
    line += Format(", PAR %d:%d DAR %d:%d", sar.num, sar.den, dn, dd);
  }
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (st->avg_frame_rate.num && st->avg_frame_rate.den) line += RateText(st->avg_frame_rate, "fps");
    if (st->r_frame_rate.num && st->r_frame_rate.den) line += RateText(st->r_frame_rate, "tbr");
    // tbn inverts the time base, so 1/90000 is shown as ", 90k tbn".
    if (st->time_base.num && st->time_base.den) line += RateText(AVRational{st->time_base.den, st->time_base.num}, "tbn");
  }
  // The start is printed as signed seconds.microseconds. The duration uses
  // hours:minutes:seconds.milliseconds from FormatTimeUS, or N/A when unknown.
  if (st->start_time != kNoPts)
    line += ", StartTime: " + SecondsText(lib::avutil.av_rescale_q(st->start_time, st->time_base, kMicroseconds));
  line += ", Duration: ";
  line += st->duration != kNoPts ? FormatTimeUS(lib::avutil.av_rescale_q(st->duration, st->time_base, kMicroseconds))
                                 : std::string("N/A");
  return line;
}

// text is cleared first, so without a file it stays empty. The lines are collected first and
// joined at the end.
void MediaProbe::GetInfoText(std::string& text) {
  text.clear();
  if (!RequireFile()) return;
  std::vector<std::string> lines;
  lines.push_back("File Name: " + GetFileName());
  const char* shortName = ctx_->iformat ? ctx_->iformat->name : (ctx_->oformat ? ctx_->oformat->name : "");
  const char* longName = ctx_->iformat ? ctx_->iformat->long_name : (ctx_->oformat ? ctx_->oformat->long_name : "");
  lines.push_back(Format("Format Name: %s", shortName ? shortName : ""));
  lines.push_back(Format("Format Long Name: %s", longName ? longName : ""));
  lines.push_back("File Size: " + FormatFileSize(fileSize_));

  FileStreamInfo fi;
  GetFileStreamInfo(fi);
  // Duration is -1 when unknown, so any negative value prints N/A.
  lines.push_back(fi.Duration < 0 ? "Duration: N/A" : "Duration: " + FormatTimeUS(fi.Duration));
  if (fi.StartTime >= 0) lines.push_back("StartTime: " + SecondsText(fi.StartTime));
  // Shown in whole kb/s, truncated: 1411200 prints as 1411.
  lines.push_back(fi.BitRate >= 1 ? Format("Bit Rate: %d kb/s", fi.BitRate / 1000) : "Bit Rate: N/A");
  // A TimeStamp of 0 (no creation_time, or one that did not parse) is left out; otherwise the UTC
  // seconds are shown as a local date and time.
  if (fi.TimeStamp > 0) lines.push_back("Time Stamp: " + FormatDateTime(UnixToLocalDateTime(fi.TimeStamp)));
  AddMetadataBlock(lines, ctx_->metadata, "");

  // written marks streams already listed, so a stream shown under a program is not repeated in the
  // trailing loop. A stream that two programs list appears under each of them.
  std::vector<bool> written(static_cast<size_t>(streamCount_), false);
  auto addStream = [&](int index) {
    lines.push_back(StreamLine(index));
    AddMetadataBlock(lines, ctx_->streams[index]->metadata, "  ");
    written[static_cast<size_t>(index)] = true;
  };
  for (unsigned p = 0; p < ctx_->nb_programs; ++p) {
    const AVProgram* program = ctx_->programs[p];
    // The MPEG-TS demuxer keeps the service description under service_*.
    const std::string provider = MetadataValue(program->metadata, "service_provider",
                                               MetadataValue(program->metadata, "provider_name", "N/A"));
    const std::string name = MetadataValue(program->metadata, "service_name",
                                           MetadataValue(program->metadata, "name", "N/A"));
    lines.push_back(Format("Program %d %s@%s", program->id, provider.c_str(), name.c_str()));
    AddMetadataBlock(lines, program->metadata, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      unsigned index = program->stream_index[k];
      // Indices at or beyond the stream count are skipped, so a program's list cannot send
      // StreamLine past the stream array.
      if (index < static_cast<unsigned>(streamCount_)) addStream(static_cast<int>(index));
    }
  }
  for (int i = 0; i < streamCount_; ++i)
    if (!written[static_cast<size_t>(i)]) addStream(i);

  for (const std::string& l : lines) {
    text += l;
    text += "\r\n";
  }
}

}  // namespace zelvo
