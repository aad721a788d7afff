/*
 * Turns run data and one file-type table into the strings and numbers the main window shows.
 * kFilter, with caption and pattern fields alternating between '|', feeds both the Qt dialog
 * filter and the extension list IsSupportedMediaFile checks. The other functions each format
 * durations, speeds, paths or error lists, or compute picture fits and row tints. WorkClock is the
 * one stateful part: Start, then any Pause and Resume pairs, with WorkMs readable at any time.
 */
#include "ui/main/window_texts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "media/utils.h"

namespace zelvo::ui {

namespace {

// The filter as the program has always written it: caption|patterns pairs.
constexpr const char* kFilter =
    "All Supported Video Formats|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;"
    "*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;|All Supported Audio Formats|*.MP3;*.AAC;*.WAV;*.WMA;"
    "*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;|AVI files "
    "(*.avi)|*.avi|MPEG4 files (*.mp4)|*.mp4|MPEG files (*.mpg,*.mpeg)|*.mpg;*.mpeg|3GP files (*.3gp,*.3g2)|*.3gp;*.3g2|"
    "Itunes Video files (*.m4v)|*.m4v|Windows Media files (*.wmv,*.asf)|*.wmv;*.asf|Real Media files (*.rm,*.rmvb)|"
    "*.rm;*.rmvb|Video CD files (*.dat)|*.dat|Quick Time files (*.mov)|*.mov|Flash Video files (*.flv)|*.flv|Matroska "
    "Video files (*.mkv)|*.mkv|MJPEG Video files (*.mjpg,*.mjpeg)|*.mjpg;*.mjpeg|Animated GIF files (*.gif)|*.gif|"
    "H.264/MPEG4 AVC Video files (*.mts,*.m2ts)|*.mts;*.m2ts|DVD video object files (*.vob)|*.vob|MPEG-1 Video files "
    "(*.mpv)|*.mpv|Video Transport Stream files (*.ts)|*.ts|TP Video files (*.tp)|*.tp|Maceomeida Flash files (*.swf)|"
    "*.swf|MP3 Audio files (*.mp3)|*.mp3|Advanced Audio Coding files (*.aac)|*.aac|Monkey's Audio files (*.ape)|*.ape|"
    "Ogg Vorbis Audio files (*.ogg)|*.ogg|Windows Media Audio files (*.wma)|*.wma|MusePack Audio files (*.mpc)|*.mpc|"
    "MPEG Audio files (*.mpa)|*.mpa|MPEG-4 Audio files (*.m4a)|*.m4a|Matroska Audio files (*.mka)|*.mka|DTS Audio files "
    "(*.dts)|*.dts|Audio Codec 3 files (*.ac3)|*.ac3|Speex Audio files (*.spx)|*.spx|Real Audio files (*.ra,*.ram)|"
    "*.ra;*.ram|MPEG Layer II Compressed Audio files (*.mp2)|*.mp2|All files (*.*)|*.*";

// Keeps empty fields: "a||b" gives three parts, and a trailing separator gives an empty last part,
// which callers skip.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Byte offsets of the code points of a UTF-8 text.
std::vector<size_t> CodePointStarts(const std::string& text) {
  std::vector<size_t> starts;
  // A byte starts a code point unless it is a continuation byte (10xxxxxx), so a two-byte é yields
  // one offset.
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// The first n code points + ".." + the extension (with its point).
std::string Shorten(const std::string& path, size_t keepBelow, size_t head) {
  const std::vector<size_t> starts = CodePointStarts(path);
  // ShortenedRunPath keeps a path of up to 50 code points; from 51 on it becomes the first 44 code
  // points, "..", and the extension with its point.
  if (starts.size() < keepBelow) return path;
  const std::string ext = std::filesystem::path(path).extension().string();
  return path.substr(0, starts[head]) + ".." + ext;
}

long RoundHalfEven(double v) { return std::lrint(v); }  // the default rounding mode is to nearest, ties to even

}  // namespace

std::string OpenDialogFilter() {
  const std::vector<std::string> parts = Split(kFilter, '|');
  std::string out;
  // Steps two fields at a time through the caption and patterns pairs; an unpaired last field
  // would be dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      if (p.empty()) continue;
      // Qt's dialog matches names case-sensitively here; offer both spellings.
      const std::string lower = Lower(p), upper = Upper(p);
      for (const std::string& v : {lower, upper}) {
        // Padding with spaces matches whole patterns only, so *.OGG, which is listed twice, and
        // *.*, whose two spellings coincide, each appear once.
        if ((" " + patterns + " ").find(" " + v + " ") != std::string::npos) continue;
        if (!patterns.empty()) patterns += ' ';
        patterns += v;
      }
    }
    std::string caption = parts[i];
    // Captions that already show their patterns keep them; Qt reads the last
    // parenthesis as the pattern list, so it is given ours.
    if (!out.empty()) out += ";;";
    out += caption + " (" + patterns + ")";
  }
  return out;
}

const std::vector<std::string>& SupportedMediaExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> list;
    const std::vector<std::string> parts = Split(kFilter, '|');
    // Only fields 1 and 3, the patterns of the two "All Supported" captions, feed the list;
    // "*.AVI" becomes "avi", and the size test skips the empty field after a trailing ';'.
    for (size_t i = 1; i < 4 && i < parts.size(); i += 2)
      for (const std::string& p : Split(parts[i], ';'))
        if (p.size() > 2) {
          const std::string ext = Lower(p.substr(2));
          if (std::find(list.begin(), list.end(), ext) == list.end()) list.push_back(ext);
        }
    return list;
  }();
  return extensions;
}

bool IsSupportedMediaFile(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // A missing extension or a bare "." matches nothing; comparison is lower-case, so CLIP.MKV
  // counts.
  if (ext.size() < 2) return false;
  ext = Lower(ext.substr(1));
  const auto& list = SupportedMediaExtensions();
  return std::find(list.begin(), list.end(), ext) != list.end();
}

int ProgressPercent(std::int64_t current, std::int64_t total) {
  if (total == 0) return 0;
  // Truncates toward zero: 1 of 3 gives 33, and a total of 0 gives 0 instead of dividing.
  return static_cast<int>(current * 100 / total);
}

std::string ShortenedRunPath(const std::string& path) { return Shorten(path, 51, 44); }

std::string ShortenedInfoPath(const std::string& path) {
  const std::string s = Shorten(path, 46, 40);
  return s == path ? s : s + "  ";
}

FitRect FitPicture(int bw, int bh, int pw, int ph) {
  if (bw <= 0 || bh <= 0 || pw <= 0 || ph <= 0) return {};
  const double a = static_cast<double>(bw) / pw;
  const double b = static_cast<double>(bh) / ph;
  FitRect r;
  // The larger ratio decides: 640x360 into 320x240 gives a = 2 and b = 1.5, so the width fills,
  // the height is 360/2 = 180, and a 30-pixel margin goes above and below.
  if (a >= b) {
    const long margin = RoundHalfEven((ph - bh / a) / 2.0);
    r = {0, static_cast<int>(margin), pw, ph - 2 * static_cast<int>(margin)};
  } else {
    const long margin = RoundHalfEven((pw - bw / b) / 2.0);
    r = {static_cast<int>(margin), 0, pw - 2 * static_cast<int>(margin), ph};
  }
  return r;
}

std::optional<ThreadPriority> PriorityOfItem(int item) {
  switch (item) {
    case 0: return ThreadPriority::tpIdle;
    case 1: return ThreadPriority::tpNormal;
    case 2: return ThreadPriority::tpLower;
    case 3: return ThreadPriority::tpLowest;
    default: return std::nullopt;
  }
}

std::string ErrorDisplayText(const std::string& message) {
  // Text ending in a letter or digit gets a full stop; text ending in '.', '!', ')' or a space,
  // and empty text, is returned unchanged.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string DurationText(std::int64_t us) {
  if (us < 0) us = 0;
  // 1234567 us gives "1.234 Second"; %.3d pads the milliseconds to three digits, so 5 ms reads
  // .005.
  return Format("%d.%.3d Second", static_cast<int>(us / 1000000), static_cast<int>(us / 1000 % 1000));
}

namespace {
std::string StreamFormatOfReport(const std::string& report, const std::string& kind) {
  const size_t at = report.find(kind);
  if (at == std::string::npos) return {};
  size_t start = at + kind.size();
  // Uses the first occurrence of kind, skips one space and stops at the next comma, so "Audio:
  // aac, 44100 Hz" gives "aac"; with no comma the rest of the report, minus trailing line ends, is
  // returned.
  if (start < report.size() && report[start] == ' ') ++start;
  const size_t comma = report.find(',', start);
  std::string part = report.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
  while (!part.empty() && (part.back() == '\r' || part.back() == '\n')) part.pop_back();
  return part;
}
}  // namespace

std::string AudioFormatOfReport(const std::string& report) { return StreamFormatOfReport(report, "Audio:"); }
std::string VideoFormatOfReport(const std::string& report) { return StreamFormatOfReport(report, "Video:"); }

std::uint32_t RowBackground(int skinIndex, int row) {
  static constexpr std::uint32_t kTints[7] = {0xE2E6F6, 0xECECEC, 0xF8F2E0, 0xF6E6F1, 0xF7E1E1, 0xE2F7E1, 0xE1F0F7};
  // Even rows are white and odd rows take the skin's tint; a skin index outside 0..6 gets a fixed
  // fallback tint.
  if (row % 2 == 0) return 0xFFFFFF;
  if (skinIndex < 0 || skinIndex > 6) return 0xEBEBEB;
  return kTints[skinIndex];
}

std::string RateText(std::int64_t doneUs, double elapsedSeconds, std::int64_t leftUs, std::int64_t batchLeftUs) {
  // Returns empty text for the first half second and before any media time is done.
  if (elapsedSeconds <= 0.5 || doneUs <= 0) return {};
  // Speed is media seconds per wall second: 120 s done in 60 s is 2.0x, and 300 s left then reads
  // "Left: 2:30"; a negative remaining time leaves its part out.
  const double speed = static_cast<double>(doneUs) / 1e6 / elapsedSeconds;
  if (speed <= 0) return {};
  auto clock = [](double seconds) {
    const long s = std::max(0L, std::lround(seconds));
    // Under an hour the clock reads m:ss, from 3600 s on h:mm:ss; negative times round up to 0.
    return s >= 3600 ? Format("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60) : Format("%ld:%02ld", s / 60, s % 60);
  };
  std::string text = Format("Speed: %.1fx", speed);
  if (leftUs >= 0) text += "   Left: " + clock(static_cast<double>(leftUs) / 1e6 / speed);
  if (batchLeftUs >= 0) text += "   Batch: " + clock(static_cast<double>(batchLeftUs) / 1e6 / speed);
  return text;
}

void WorkClock::Start(std::int64_t nowMs) {
  startMs_ = nowMs;
  pausedMs_ = 0;
  pausedSinceMs_ = -1;
}

void WorkClock::Pause(std::int64_t nowMs) {
  // A second Pause keeps the first pause's start; pausedSinceMs_ of -1 means running.
  if (pausedSinceMs_ < 0) pausedSinceMs_ = nowMs;
}

void WorkClock::Resume(std::int64_t nowMs) {
  // Resume without a Pause changes nothing, and a clock that went backwards adds no negative
  // pause.
  if (pausedSinceMs_ < 0) return;
  pausedMs_ += std::max<std::int64_t>(0, nowMs - pausedSinceMs_);
  pausedSinceMs_ = -1;
}

std::int64_t WorkClock::WorkMs(std::int64_t nowMs) const {
  // While paused, time stops at the pause start: start 0, a pause from 1000 to 4000, and now 6000
  // give 3000 ms.
  const std::int64_t end = pausedSinceMs_ >= 0 ? pausedSinceMs_ : nowMs;
  return std::max<std::int64_t>(0, end - startMs_ - pausedMs_);
}

RowEndState RowEndStateOf(const TerminateInfo& info) {
  // Checked in priority order: an exception wins over Finished, and Finished with Incomplete wins
  // over plain Finished; anything else counts as stopped.
  if (info.Exception) return {"Failed", ErrorDisplayText(info.ExceptionMsg)};
  if (info.Finished && info.Incomplete) return {"Incomplete", info.IncompleteReason};
  if (info.Finished) return {"100%", {}};
  return {"Stopped", {}};
}

std::string NotAddedText(const std::vector<RefusedFile>& refused) {
  if (refused.empty()) return {};
  // A long list is cut so that the box still fits on the screen.
  constexpr size_t kShown = 15;
  std::string text = refused.size() == 1 ? "This file was not added:\n"
                                         : Format("These %zu files were not added:\n", refused.size());
  for (size_t i = 0; i < refused.size() && i < kShown; ++i) {
    const std::string name = std::filesystem::path(refused[i].path).filename().string();
    std::string reason = refused[i].reason;
    // The library's reason often starts with the path itself.
    if (reason.rfind(refused[i].path + ": ", 0) == 0) reason.erase(0, refused[i].path.size() + 2);
    text += "\n" + name + ": " + (reason.empty() ? "it could not be opened" : reason);
  }
  // With 20 refused files, 15 lines are listed, then "... and 5 more".
  if (refused.size() > kShown) text += Format("\n... and %zu more", refused.size() - kShown);
  return text;
}

}  // namespace zelvo::ui
