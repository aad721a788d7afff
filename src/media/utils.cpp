/*
 * Small helpers for the media code: printf-style formatting into std::string, text for times,
 * sizes, dates and library error codes, metadata lookup, file-name handling around the
 * unicode:utf8: prefix, a whole-file reader into library memory, and conversion of a double to a
 * reduced fraction.
 */
#include "media/utils.h"

#include <cstring>

#include <sys/stat.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "media/av_entries.h"

namespace zelvo {

// A first vsnprintf on a copy of the arguments measures the length, since a va_list can be walked
// only once. The text is then printed into a buffer one byte longer for the terminator, and that
// byte is dropped. A zero length or an encoding error gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (n > 0) {
    result.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return result;
}

// Splits microseconds into h:m:s.ms with truncation: 3723456789 gives 01:02:03.456. Hours are not
// capped at 24.
std::string FormatTimeUS(std::int64_t t) {
  if (t == kNoPts) return "N/A";
  std::int64_t s = t / 1000000;
  std::int64_t hours = (s / 60) / 60;
  std::int64_t minutes = (s / 60) % 60;
  std::int64_t seconds = s % 60;
  std::int64_t ms = ((t % 1000000) * 1000) / 1000000;
  return Format("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                static_cast<long long>(seconds), static_cast<long long>(ms));
}

std::string ErrorText(const std::string& fileName, int code) {
  // Keyed on the libraries' present codes by meaning, so the same texts come out.
  const char* text = nullptr;
  switch (code) {
    case AVERROR(ENOENT): text = "No such file or directory"; break;
    case AVERROR(EIO): text = "I/O error"; break;
    case AVERROR(ENOMEM): text = "Not enough memory"; break;
    case AVERROR_INVALIDDATA: text = "Invalid data found when processing input"; break;
    case AVERROR_EOF: text = "End of file"; break;
    case AVERROR(EDOM): text = "Number syntax expected in filename"; break;
    case AVERROR(EILSEQ):
    case AVERROR_DEMUXER_NOT_FOUND: text = "Unknown format"; break;
    case AVERROR_PROTOCOL_NOT_FOUND: text = "Unsupported network protocol"; break;
    case AVERROR_PATCHWELCOME: text = "Not yet implemented in FFmpeg"; break;
    default: break;
  }
  if (text) return fileName + ": " + text;
  // Codes outside the table keep their number and get the library's own
  // description, which names the cause.
  std::string result = fileName + ": " + Format("Error number %d occurred", code);
  char description[AV_ERROR_MAX_STRING_SIZE] = "";
  // The library's description is added only when the function is bound, succeeds, and returns a
  // text other than its generic "Error number" or "Unknown error" fallback.
  if (lib::avutil.av_strerror && lib::avutil.av_strerror(code, description, sizeof description) == 0 && description[0] &&
      std::strncmp(description, "Error number", 12) != 0 && std::strncmp(description, "Unknown error", 13) != 0)
    result += Format(" (%s)", description);
  return result;
}

// The thresholds are 1024, 1024² and 1024³ and are compared with >, so exactly 1024 prints "1024
// Byte" and 1536 prints "1.50 KB".
std::string FormatFileSize(std::int64_t size) {
  if (size > 1073741824) return Format("%.2f GB", static_cast<double>(size) / 1073741824.0);
  if (size > 1048576) return Format("%.2f MB", static_cast<double>(size) / 1048576.0);
  if (size > 1024) return Format("%.2f KB", static_cast<double>(size) / 1024.0);
  return Format("%lld Byte", static_cast<long long>(size));
}

std::string MediaTypeName(int type) {
  static const char* const kNames[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
  // Indices follow the library's media-type order starting at video; anything outside 0 to 4 is
  // "Unknown".
  return (type >= 0 && type < 5) ? kNames[type] : "Unknown";
}

std::string MetadataValue(const AVDictionary* metadata, const std::string& key, const std::string& def) {
  const AVDictionaryEntry* e = lib::avutil.av_dict_get(metadata, key.c_str(), nullptr, 0);
  return e ? std::string(e->value) : def;
}

// Returns a day count: seconds / 86400 plus the fixed offset 25569, shifted by the zone's
// standard-time offset. For example, 0 seconds with timezone = -3600 gives 25569 + 60/1440 ≈
// 25569.0417.
double UnixToLocalDateTime(std::int64_t seconds) {
  tzset();
  // glibc's `timezone`: seconds west of UTC in standard time, i.e. the bias.
  double biasMinutes = static_cast<double>(timezone) / 60.0;
  return static_cast<double>(seconds) / 86400.0 + 25569.0 + (-biasMinutes) / 1440.0;
}

std::string FormatDateTime(double days) {
  // Whole seconds since 1970-01-01, then broken down without any zone.
  auto secs = static_cast<std::int64_t>(std::floor((days - 25569.0) * 86400.0 + 0.5));
  time_t t = static_cast<time_t>(secs);
  struct tm tm{};
  gmtime_r(&t, &tm);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
}

std::int64_t FileSize64(const std::string& name) {
  struct stat st{};
  // Returns -1 for a missing path or for anything that is not a regular file.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// Returns the text before the first separator; with remove, the head and the separator are cut
// from text, so "a,b,c" with "," gives "a" and leaves "b,c". No match or an empty separator
// returns all of text and, when removing, empties it.
std::string SplitFirst(std::string& text, const std::string& separator, bool remove) {
  size_t pos = separator.empty() ? std::string::npos : text.find(separator);
  if (pos == std::string::npos) {
    std::string head = text;
    if (remove) text.clear();
    return head;
  }
  std::string head = text.substr(0, pos);
  if (remove) text.erase(0, pos + separator.size());
  return head;
}

std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  // ASCII letters only; every other byte, UTF-8 sequences included, is left as it is.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Falls back to "./" when /proc/self/exe cannot be read. Every returned folder ends in a slash.
  if (ec || !exe.has_parent_path()) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.back() != '/') folder += '/';
  return folder;
}

namespace {

constexpr char kUnicodePrefix[] = "unicode:utf8:";
constexpr size_t kUnicodePrefixLength = sizeof kUnicodePrefix - 1;

// True when the text before the first ":" names a protocol: one of the
// classic list, or one the bound library reports.
bool IsProtocolUrl(const std::string& name) {
  size_t colon = name.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  const std::string scheme = name.substr(0, colon);
  static const std::string kList = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
  // Colons on both sides make the search match whole scheme names only: "http" matches, "ht" does
  // not.
  if (kList.find(":" + scheme + ":") != std::string::npos) return true;
  if (lib::avformat.avio_enum_protocols == nullptr) return false;
  // Input protocols are checked first (0), then output protocols (1).
  for (int output = 0; output < 2; ++output) {
    void* opaque = nullptr;
    while (const char* p = lib::avformat.avio_enum_protocols(&opaque, output))
      if (scheme == p) return true;
  }
  return false;
}

bool PassesUnchanged(const std::string& name) {
  // A colon is excluded too, so such names get the prefix unless they are protocol URLs.
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7e || c == ':') return false;
  return true;
}

}  // namespace

std::string LibraryFileNameOf(const std::string& name) {
  // Names with control or non-ASCII bytes, or with a colon that does not start a known protocol,
  // get the prefix; DisplayFileName removes it again.
  if (IsProtocolUrl(name) || PassesUnchanged(name)) return name;
  return kUnicodePrefix + name;
}

bool IsUnicodeName(const std::string& libraryName) {
  // The prefix with nothing after it does not count as a unicode name.
  return libraryName.size() > kUnicodePrefixLength && libraryName.compare(0, kUnicodePrefixLength, kUnicodePrefix) == 0;
}

std::string DisplayFileName(const std::string& libraryName) {
  return IsUnicodeName(libraryName) ? libraryName.substr(kUnicodePrefixLength) : libraryName;
}

void AvFreeDeleter::operator()(void* p) const {
  if (p) lib::avutil.av_free(p);
}

// Reads the whole file into an av_malloc buffer with one zero byte after the data. size counts
// that byte, so a 10-byte file gives 11. Returns -1 when the file cannot be opened and a negative
// code when allocation fails.
int ReadWholeFile(const std::string& fileName, AvBuffer& buffer, std::int64_t& size) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // A failed ftell is treated as an empty file.
  if (length < 0) length = 0;
  AvBuffer data(static_cast<std::uint8_t*>(lib::avutil.av_malloc(static_cast<size_t>(length) + 1)));
  if (!data) {
    std::fclose(f);
    return -12;
  }
  size_t got = std::fread(data.get(), 1, static_cast<size_t>(length), f);
  data.get()[got] = 0;
  std::fclose(f);
  size = static_cast<std::int64_t>(got) + 1;
  buffer = std::move(data);
  return 0;
}

Rational DoubleToRational(double d, int max) {
  // Scales d by a power of two so that d×den stays near 2^61, rounds, and lets av_reduce find the
  // closest fraction with both terms at most max. For 0.5, lround(log2 0.5) = -1 is clamped to 0,
  // so den = 2^61 and num = 2^60, which reduce to 1/2.
  int exponent = static_cast<int>(std::lround(std::log2(std::fabs(d) + 1e-20)));
  if (exponent < 0) exponent = 0;
  if (exponent > 61) exponent = 61;
  std::int64_t den = std::int64_t{1} << (61 - exponent);
  auto num = static_cast<std::int64_t>(std::floor(d * static_cast<double>(den) + 0.5));
  Rational r{0, 1};
  lib::avutil.av_reduce(&r.num, &r.den, num, den, max);
  return r;
}

}  // namespace zelvo
