// zelvo-cli: the headless front end. Each file named on the command line
// becomes one conversion task, built as the window's Start builds it (the
// user's stored choices for the format, the row's edits from the options),
// and the tasks run on the component's worker threads while a progress line
// follows them.
#include <QGuiApplication>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "component/converter.h"
#include "component/temporary_outputs.h"
#include "media/av_entries.h"
#include "media/dispatcher.h"
#include "media/engine_log.h"
#include "media/library_loader.h"
#include "media/media_probe.h"
#include "media/utils.h"
#include "settings/app_settings.h"
#include "settings/files_record.h"
#include "settings/format_catalogue.h"
#include "settings/global_object.h"
#include "settings/ini_store.h"
#include "settings/option_builder.h"
#include "settings/output_naming.h"
#include "settings/row_effects_of.h"
#include "settings/settings_keys.h"
#include "settings/task_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvo;

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitInterrupted = 130;

// Set by SIGINT, SIGTERM and SIGHUP (a lock-free atomic: safe in a handler);
// the main thread polls it and stops the run as Cancel does.
std::atomic<bool> g_interrupted{false};
extern "C" void OnInterrupt(int) { g_interrupted = true; }

void CatchInterrupts() {
  struct sigaction sa{};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &sa, nullptr);
}

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void PrintHelp() {
  std::printf(
      "Usage: zelvo-cli [options] FILE...\n"
      "Converts each FILE with the chosen format, as the window's Start does,\n"
      "using the per-format choices stored by the window.\n"
      "\n"
      "  --format CODE|TEXT     format code or a (unique part of a) caption; default: the stored one\n"
      "  --list-formats         print codes, captions, container and encoders\n"
      "  --info FILE            print what the probe reads from FILE\n"
      "  --output-dir DIR       write the outputs there (this run only)\n"
      "  --jobs N               convert N files at once (default 1)\n"
      "  --threads N            threads of each decoder and encoder, 0 = one per core\n"
      "                         (default: the stored choice, else 0)\n"
      "  --log-level LEVEL      engine messages shown on standard error: quiet, panic, fatal,\n"
      "                         error, warning (default), info, verbose or debug\n"
      "Edits of each file:\n"
      "  --trim-start T         start of the kept range (HH:MM:SS.mmm or seconds)\n"
      "  --trim-length T        length of the kept range\n"
      "  --crop T,L,B,R         source pixels removed at top, left, bottom, right (made even)\n"
      "  --zoom full|lbox|pan|center\n"
      "  --watermark FILE.bmp   picture watermark; --watermark-pos X,Y  --watermark-alpha 0..255\n"
      "                         --watermark-style 1|2\n"
      "  --text TEXT            text watermark; --font NAME  --font-size N  --text-colour RRGGBB\n"
      "                         --text-pos X,Y\n"
      "  --brightness N  --contrast N  --saturation N  --exposure N\n"
      "Parameters of this run (not stored):\n"
      "  --size WxH|\"as source\"  --vcodec NAME  --acodec NAME  --vbitrate KBITS  --abitrate KBITS\n"
      "  --fps RATE  --sample-rate HZ  --channels N  --volume PERCENT\n"
      "  --help, --version\n"
      "Exit status: 0 all converted, 1 some failed or incomplete, 2 usage error,\n"
      "130 interrupted (INT, TERM or HUP: the current outputs are closed properly).\n");
}

// The settings of this run: the stored INI, with this run's parameters laid
// over the format's keys; writes go to the file (the output folder fallback).
class OverlayIni final : public IniStore {
 public:
  explicit OverlayIni(IniStore& base) : base_(base) {}
  void Set(std::string_view section, std::string_view key, std::string value) {
    values_[{LowerCase(section), LowerCase(key)}] = std::move(value);
  }
  std::optional<std::string> Read(std::string_view section, std::string_view key) const override {
    auto it = values_.find({LowerCase(section), LowerCase(key)});
    if (it != values_.end()) return it->second;
    return base_.Read(section, key);
  }
  using IniStore::Write;
  bool Write(std::string_view section, std::span<const IniEntry> entries) override { return base_.Write(section, entries); }

 private:
  IniStore& base_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

std::int64_t ParseTime(const std::string& option, const std::string& text) {
  std::int64_t us = 0;
  if (text.empty() || lib::avutil.av_parse_time(&us, text.c_str(), 1) < 0 || us < 0)
    throw UsageError(option + ": not a time: \"" + text + "\" (HH:MM:SS.mmm or seconds)");
  return us;
}

int ParseInt(const std::string& option, const std::string& text, int low, int high) {
  if (!IsIntegerText(text)) throw UsageError(option + ": Please enter numerical.");
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < low || v > high) throw UsageError(Format("%s: %ld is outside %d..%d", option.c_str(), v, low, high));
  return static_cast<int>(v);
}

std::vector<int> ParseInts(const std::string& option, const std::string& text, size_t count) {
  std::vector<int> values;
  std::string rest = text;
  while (!rest.empty() || values.size() < count) {
    const std::string part = SplitFirst(rest, ",", true);
    values.push_back(ParseInt(option, part, -100000, 100000));
    if (rest.empty()) break;
  }
  if (values.size() != count) throw UsageError(Format("%s: expected %zu numbers separated by commas", option.c_str(), count));
  return values;
}

struct Run {
  std::optional<std::string> format;
  std::string outputDir;
  int jobs = 1;
  std::optional<int> threads;  // codec threads; the stored choice when not given
  LogLevel logLevel = LogLevel::llWarning;
  LvFilesRecord edits;  // applied to every file
  std::vector<std::pair<std::string, std::string>> parameters;  // settings key -> value for the format section
  std::vector<std::string> files;
};

LogLevel ParseLogLevel(const std::string& text) {
  static const char* const kNames[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
  for (int i = 0; i < 8; ++i)
    if (text == kNames[i]) return static_cast<LogLevel>(i);
  throw UsageError("--log-level: one of quiet, panic, fatal, error, warning, info, verbose, debug");
}

int ResolveFormat(const std::string& text) {
  if (IsIntegerText(text)) {
    const int code = std::atoi(text.c_str());
    if (FormatCaption(code).empty()) throw UsageError("--format: no format has the code " + text);
    return code;
  }
  if (auto exact = FormatCodeOfCaption(text)) return *exact;
  const std::string wanted = LowerCase(text);
  std::vector<int> matches;
  for (int code : AllFormatCodes())
    if (LowerCase(FormatCaption(code)).find(wanted) != std::string::npos) matches.push_back(code);
  if (matches.size() == 1) return matches[0];
  if (matches.empty()) throw UsageError("--format: no format caption contains \"" + text + "\"");
  std::string list;
  for (int m : matches) list += Format("\n  %d %s", m, FormatCaption(m).c_str());
  throw UsageError("--format: \"" + text + "\" matches several formats:" + list);
}

// An edit of every file (the row's fields); false when a is none.
bool ParseEditOption(const std::string& a, const std::function<std::string()>& value, Run& run) {
  LvFilesRecord& e = run.edits;
  if (a == "--trim-start") e.TrimStart = ParseTime(a, value());
  else if (a == "--trim-length") e.TrimLength = ParseTime(a, value());
  else if (a == "--crop") {
    const auto v = ParseInts(a, value(), 4);
    for (int x : v)
      if (x < 0) throw UsageError("--crop: margins cannot be negative");
    e.CropTop = v[0] & ~1;
    e.CropLeft = v[1] & ~1;
    e.CropBottom = v[2] & ~1;
    e.CropRight = v[3] & ~1;
  } else if (a == "--zoom") {
    const std::string z = value();
    if (z != "full" && z != "lbox" && z != "pan" && z != "center") throw UsageError("--zoom: one of full, lbox, pan, center");
    run.parameters.emplace_back(std::string(keys::kParaZoom), z);
  } else if (a == "--watermark") {
    e.PictureFile = value();
    if (!fs::is_regular_file(e.PictureFile)) throw UsageError("--watermark: no such file: " + e.PictureFile);
  } else if (a == "--watermark-pos") {
    const auto v = ParseInts(a, value(), 2);
    e.PictureX = v[0];
    e.PictureY = v[1];
  } else if (a == "--watermark-alpha") e.PictureAlpha = ParseInt(a, value(), 0, 255);
  else if (a == "--watermark-style") e.PictureBlend = ParseInt(a, value(), 1, 2);
  else if (a == "--text") e.WatermarkText = value();
  else if (a == "--font") e.WatermarkFont.Name = value();
  else if (a == "--font-size") e.WatermarkFont.Size = ParseInt(a, value(), 1, 500);
  else if (a == "--text-colour" || a == "--text-color") {
    const std::string c = value();
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(c.c_str(), &end, 16);
    if (c.size() != 6 || *end) throw UsageError(a + ": a colour is six hexadecimal digits, RRGGBB");
    // Stored as 0x00BBGGRR.
    e.WatermarkFont.Color = static_cast<std::uint32_t>(((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff));
  } else if (a == "--text-pos") {
    const auto v = ParseInts(a, value(), 2);
    e.TextX = v[0];
    e.TextY = v[1];
  } else if (a == "--brightness") e.Brightness = ParseInt(a, value(), 0, 510);
  else if (a == "--contrast") e.Contrast = ParseInt(a, value(), -255, 255);
  else if (a == "--saturation") e.Saturation = ParseInt(a, value(), 0, 510);
  else if (a == "--exposure") e.Exposure = ParseInt(a, value(), -255, 255);
  else return false;
  return true;
}

// A parameter of this run laid over the format's stored choices; false when a is none.
bool ParseParameterOption(const std::string& a, const std::function<std::string()>& value, Run& run) {
  if (a == "--size") {
    const std::string s = value();
    if (s != "as source") {
      const FrameSizeCheck check = CheckFrameSize(s);
      if (check.Outcome == FrameSizeCheck::Invalid) throw UsageError("--size: Frame Size is not a valid value!");
      run.parameters.emplace_back(std::string(keys::kParaVideoSize), check.Text);
    } else {
      run.parameters.emplace_back(std::string(keys::kParaVideoSize), "as source");
    }
  } else if (a == "--vcodec" || a == "--acodec") {
    const std::string name = value();
    const AVCodec* codec = lib::avcodec.avcodec_find_encoder_by_name(name.c_str());
    const AVMediaType want = a == "--vcodec" ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    if (!codec || codec->type != want) throw UsageError(a + ": no " + (want == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " encoder \"" + name + "\"");
    run.parameters.emplace_back(a == "--vcodec" ? std::string(keys::kParaVideoEncoder) : std::string(keys::kParaAudioEncoder), name);
  } else if (a == "--vbitrate") run.parameters.emplace_back(std::string(keys::kParaVideoBitRate), std::to_string(ParseInt(a, value(), 1, 100000)));
  else if (a == "--abitrate") run.parameters.emplace_back(std::string(keys::kParaAudioBitRate), std::to_string(ParseInt(a, value(), 1, 10000)));
  else if (a == "--fps") {
    const std::string r = value();
    if (!IsNumberText(r)) throw UsageError("--fps: Please enter numerical.");
    run.parameters.emplace_back(std::string(keys::kParaFrameRate), r);
  } else if (a == "--sample-rate") run.parameters.emplace_back(std::string(keys::kParaSampleRate), std::to_string(ParseInt(a, value(), 1000, 384000)));
  else if (a == "--channels") run.parameters.emplace_back(std::string(keys::kParaChannel), std::to_string(ParseInt(a, value(), 1, 8)));
  else if (a == "--volume") {
    const int percent = ParseInt(a, value(), 0, 400);
    run.parameters.emplace_back(std::string(keys::kParaVolume), std::to_string(percent * 256 / 100));
  } else {
    return false;
  }
  return true;
}

Run ParseArguments(int argc, char** argv, std::vector<std::string>& actions) {
  Run run;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw UsageError(std::string(argv[i]) + ": needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::function<std::string()> next = [&] { return value(i); };
    if (a == "--help" || a == "-h") actions.push_back("help");
    else if (a == "--version") actions.push_back("version");
    else if (a == "--list-formats") actions.push_back("list");
    else if (a == "--info") actions.push_back("info:" + value(i));
    else if (a == "--format") run.format = value(i);
    else if (a == "--output-dir") run.outputDir = value(i);
    else if (a == "--jobs") run.jobs = ParseInt(a, value(i), 1, 16);
    else if (a == "--threads") run.threads = ParseInt(a, value(i), 0, kMaxCodecThreads);
    else if (a == "--log-level") run.logLevel = ParseLogLevel(value(i));
    else if (ParseEditOption(a, next, run) || ParseParameterOption(a, next, run)) continue;
    else if (!a.empty() && a[0] == '-' && a != "-") throw UsageError("unknown option " + a + " (see --help)");
    else run.files.push_back(a);
  }
  return run;
}

std::string Clock(std::int64_t us) {
  if (us < 0) return "--:--:--";
  const std::int64_t s = us / 1000000;
  return Format("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                static_cast<long long>(s % 60));
}

struct FileResult {
  std::string source, destination;
  enum { Pending, Done, Incomplete, Stopped, Failed } state = Pending;
  std::string message;
};

int ListFormats(const IniStore& formatIni) {
  const auto catalogue = DeviceCatalogue();
  for (size_t cat = 0; cat < catalogue.size(); ++cat) {
    std::printf("%s\n", std::string(catalogue[cat].Caption).c_str());
    for (size_t item = 0; item < catalogue[cat].Items.size(); ++item) {
      const int code = FormatCodeOf(static_cast<int>(cat), static_cast<int>(item));
      const CatalogueFormat f = ReadCatalogueFormat(formatIni, code);
      auto first = [&](FormatParameter p) {
        const ParameterList& l = f[p];
        if (!l.Enabled || l.Items.empty()) return std::string("-");
        return l.Items[static_cast<size_t>(std::clamp(l.DefaultIndex, 0, static_cast<int>(l.Items.size()) - 1))];
      };
      std::printf("  %5d  %-60s  %-8s  %s / %s\n", code, std::string(catalogue[cat].Items[item]).c_str(), f.Format.c_str(),
                  first(FormatParameter::VideoEncoder).c_str(), first(FormatParameter::AudioEncoder).c_str());
    }
  }
  return kExitOk;
}

int PrintInfo(const std::string& file) {
  MediaProbe probe;
  if (!probe.ProbeFile(file)) {
    std::fprintf(stderr, "zelvo-cli: %s\n", probe.LastErrMsg().c_str());
    return kExitFailed;
  }
  std::string text;
  probe.GetInfoText(text);
  for (char c : text)
    if (c != '\r') std::putchar(c);
  return kExitOk;
}

// The engine log on standard error, from the level asked; the lines come
// from any thread, so they are written whole under a lock.
void ShowEngineLog(LogLevel level) {
  static std::mutex writeLock;
  static const char* const kNames[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};
  EngineLog& log = EngineLog::Logger();
  log.SetTriggerEventInMainThread(false);
  log.SetLogLevel(level);
  // The engine passes its own progress lines at every level but quiet; the
  // command line shows only what the level asked for.
  log.SetOnLog([level](const void*, std::uint32_t, LogLevel l, const std::string& message) {
    if (l > level) return;
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    std::lock_guard<std::mutex> guard(writeLock);
    // The engine reports a task's failure at the level every setting shows.
    const char* label = l == LogLevel::llQuiet ? "error" : kNames[static_cast<int>(l)];
    std::fprintf(stderr, "zelvo-cli: %s: %s\n", label, text.c_str());
  });
}

// The settings of this run: the stored ones with the command line's laid
// over the format's section. False (reported) when the output folder cannot be made.
bool OverlayRunSettings(const Run& run, int code, OverlayIni& settings) {
  for (const auto& [key, value] : run.parameters) settings.Set(FormatSection(code), key, value);
  if (run.outputDir.empty()) return true;
  std::error_code ec;
  fs::create_directories(run.outputDir, ec);
  if (!fs::is_directory(run.outputDir)) {
    std::fprintf(stderr, "zelvo-cli: --output-dir: cannot create %s\n", run.outputDir.c_str());
    return false;
  }
  settings.Set(keys::kSettingsSection, keys::kOutputDir, fs::absolute(run.outputDir).string());
  return true;
}

// Outputs that a run which ended abruptly (killed, crashed) left under their
// temporary names in the output folder are removed, and said so.
void RemoveUnfinishedOutputs(const IniStore& settings) {
  for (const std::string& file : RemoveStaleTemporaryOutputs(StoredOutputFolder(settings)))
    std::fprintf(stderr, "zelvo-cli: removed %s, an unfinished output of a run that ended abruptly\n", file.c_str());
}

// The files of the run: their results, and for those that became tasks the
// rows in task order.
struct Batch {
  std::vector<FileResult> results;
  std::vector<LvFilesRecord> rows;  // row of task i
  std::vector<size_t> fileOfTask;   // task i -> its entry in results
};

// Adds each file's task with the window's Start steps.
Batch BuildTasks(Converter& converter, const Run& run, int code, const IniStore& formatIni, IniStore& settings) {
  // The size question has no one to answer it: the source size is kept, and said so.
  FixedAnswer keepSourceSize(false, [](std::string_view, std::string_view text, bool answer) {
    std::fprintf(stderr, "zelvo-cli: warning: %.*s %s\n", static_cast<int>(text.size()), text.data(),
                 answer ? "Yes: 320x240." : "No: the source's size is kept.");
  });
  auto warn = [](const std::string& m) { std::fprintf(stderr, "zelvo-cli: %s\n", m.c_str()); };
  Batch batch;
  for (const std::string& file : run.files) {
    FileResult r;
    r.source = file;
    if (g_interrupted) {
      r.state = FileResult::Stopped;
      batch.results.push_back(r);
      continue;
    }
    if (!fs::is_regular_file(file)) {
      r.state = FileResult::Failed;
      r.message = fs::exists(file) ? "not a file" : "no such file";
      batch.results.push_back(r);
      continue;
    }
    LvFilesRecord row = run.edits;
    row.SourceFile = file;
    const RowTask built = AddRowTask(converter, formatIni, settings, row, code, keepSourceSize, warn);
    r.destination = built.Destination;
    if (built.TaskIndex < 0) {
      r.state = FileResult::Failed;
      r.message = built.Error;
      batch.results.push_back(r);
      continue;
    }
    row.OutputFile = r.destination;
    batch.results.push_back(r);
    batch.rows.push_back(row);
    batch.fileOfTask.push_back(batch.results.size() - 1);
  }
  return batch;
}

// Text watermarks are drawn with Qt's fonts, which need an application
// object; it is made only then (its start-up is not free). The front end
// never shows a window, so it needs no display.
std::unique_ptr<QGuiApplication> StartQtWhenNeeded(const Batch& batch, int& argc, char** argv) {
  if (std::none_of(batch.rows.begin(), batch.rows.end(), [](const LvFilesRecord& r) { return !r.WatermarkText.empty(); }))
    return nullptr;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt's own notes (a missing runtime folder and the like) are not ours to show.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "zelvo-cli: %s\n", text.toLocal8Bit().constData());
  });
  return std::make_unique<QGuiApplication>(argc, argv);
}

// The progress line and the results of the tasks as they end. Progress comes
// in the main thread (the loop below pumps it), the ends of tasks on the
// component's delivery thread.
class BatchReport {
 public:
  BatchReport(Batch& batch, const Converter& converter, bool terminal)
      : batch_(batch), converter_(converter), terminal_(terminal) {}

  void Attach(Converter& converter) {
    converter.SetOnTerminate([this](Converter&, const TerminateInfo& info) { Ended(info); });
    converter.SetOnProgress([this](Converter&, ProgressInfo* p) { Progress(*p); });
    converter.SetProgressInterval(terminal_ ? 250 : 1000);
  }
  bool RunEnded() const { return ended_; }

 private:
  void Ended(const TerminateInfo& info) {
    if (info.TaskIndex < 0) {
      ended_ = true;
      return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    FileResult& r = batch_.results[batch_.fileOfTask[static_cast<size_t>(info.TaskIndex)]];
    if (info.Exception) {
      r.state = FileResult::Failed;
      r.message = info.ExceptionMsg;
    } else if (info.Finished && info.Incomplete) {
      r.state = FileResult::Incomplete;
      r.message = info.IncompleteReason;
    } else {
      r.state = info.Finished ? FileResult::Done : FileResult::Stopped;
    }
  }

  void Progress(const ProgressInfo& report) {
    const size_t task = static_cast<size_t>(report.TaskIndex);
    const size_t f = batch_.fileOfTask[task];
    RowProgress p = RowProgressOf(report, batch_.rows[task]);
    // The last report of a run that was not stopped and reached the end of
    // the range (the engine's time is that of the last packet's start):
    // the whole range is written. One that falls short says how far it got.
    const std::int64_t shortfall = p.Length - p.Done;
    if (report.FileIndex == -1 && p.Length > 0 && !converter_.Task(report.TaskIndex)->StopRequested() &&
        shortfall <= std::max<std::int64_t>(1000000, p.Length / 20)) {
      p.Done = p.Length;
      p.Percent = 100;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const double speed = elapsed > 0 ? static_cast<double>(p.Done) / 1e6 / elapsed : 0;
    const std::string left = speed > 0 && p.Length > 0
                                 ? Clock(static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(p.Length - p.Done, 0)) / speed))
                                 : "--:--:--";
    const std::string line = Format("[%zu/%zu] %s %3d%%  %s/%s  %s  %.1fx  left %s", f + 1, batch_.results.size(),
                                    fs::path(batch_.results[f].source).filename().string().c_str(), p.Percent,
                                    Clock(p.Done).c_str(), Clock(p.Length).c_str(), FormatFileSize(report.CurrentSize).c_str(),
                                    speed, left.c_str());
    if (terminal_) {
      std::printf("\r%-100s", line.c_str());
      std::fflush(stdout);
    } else if (report.CurrentDuration - lastPlainReport_ >= 5000000 || report.FileIndex == -1) {
      lastPlainReport_ = report.CurrentDuration;
      std::printf("%s\n", line.c_str());
    }
  }

  Batch& batch_;
  const Converter& converter_;
  const bool terminal_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<bool> ended_{false};
  std::mutex lock_;                  // guards batch_.results while tasks end
  std::int64_t lastPlainReport_ = 0;  // main thread
};

// Runs the tasks, following them until the run ends; Ctrl-C (or a TERM or
// HUP) stops the run as Cancel does, keeping what was converted.
void RunBatch(Converter& converter, const BatchReport& report, int jobs, bool terminal) {
  if (converter.TaskCount() == 0 || g_interrupted) return;
  bool stopped = false;
  converter.StartTask(jobs);
  while (!report.RunEnded()) {
    ProcessPendingMessages();
    if (g_interrupted && !stopped) {
      stopped = true;
      if (terminal) std::printf("\n");
      std::fprintf(stderr, "zelvo-cli: interrupted, stopping...\n");
      converter.Stop(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (terminal) std::printf("\n");
}

// One line per file; the exit status of the run.
int PrintSummary(const Batch& batch) {
  int failed = 0;
  for (const FileResult& r : batch.results) {
    switch (r.state) {
      case FileResult::Done: std::printf("done     %s -> %s\n", r.source.c_str(), r.destination.c_str()); break;
      case FileResult::Stopped:
        if (r.destination.empty()) std::printf("stopped  %s\n", r.source.c_str());
        else std::printf("stopped  %s -> %s\n", r.source.c_str(), r.destination.c_str());
        break;
      case FileResult::Incomplete:
        ++failed;
        std::printf("incomplete %s -> %s: %s\n", r.source.c_str(), r.destination.c_str(), r.message.c_str());
        break;
      case FileResult::Pending:
        if (g_interrupted) {  // its task never started
          std::printf("stopped  %s -> %s\n", r.source.c_str(), r.destination.c_str());
          break;
        }
        [[fallthrough]];
      case FileResult::Failed:
        ++failed;
        // The libraries' texts for a file begin with its name: say it once.
        std::printf("failed   %s: %s\n", r.source.c_str(),
                    r.message.rfind(r.source + ": ", 0) == 0 ? r.message.c_str() + r.source.size() + 2 : r.message.c_str());
        break;
    }
  }
  if (g_interrupted) return kExitInterrupted;
  return failed ? kExitFailed : kExitOk;
}

// --help, --version, --list-formats and --info: the exit status when one was asked.
std::optional<int> RunAction(const std::vector<std::string>& actions, const GlobalObject& global, const IniStore& formatIni) {
  for (const std::string& a : actions) {
    if (a == "help") {
      PrintHelp();
      return kExitOk;
    }
    if (a == "version") {
      std::printf("%s%s\n", global.ProductName().c_str(), GlobalObject::ReadVersionText().c_str());
      return kExitOk;
    }
  }
  for (const std::string& a : actions) {
    if (a == "list") return ListFormats(formatIni);
    if (a.rfind("info:", 0) == 0) return PrintInfo(a.substr(5));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  CatchInterrupts();
  std::string err;
  if (!LoadMediaLibraries(DefaultLibraryFolder(), kConversionLibraries, err)) {
    std::fprintf(stderr, "zelvo-cli: %s\n", err.c_str());
    return kExitFailed;
  }
  std::vector<std::string> actions;
  Run run;
  GlobalObject global;
  InitializeGlobalObject(global);
  IniFile settingsFile(global.SettingsIniPath());
  IniFile formatIni(global.FormatIniPath());
  int code = 0;
  try {
    run = ParseArguments(argc, argv, actions);
    if (const std::optional<int> status = RunAction(actions, global, formatIni)) return *status;
    if (run.files.empty()) {
      PrintHelp();
      return kExitUsage;
    }
    code = run.format ? ResolveFormat(*run.format) : ReadAppSettings(settingsFile).FormatCode;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "zelvo-cli: %s\n", e.what());
    return kExitUsage;
  }
  ShowEngineLog(run.logLevel);
  if (FormatCaption(code).empty()) code = kDefaultFormatCode;
  OverlayIni settings(settingsFile);
  if (!OverlayRunSettings(run, code, settings)) return kExitUsage;
  RemoveUnfinishedOutputs(settings);

  Converter converter;
  converter.SetCodecThreads(run.threads.value_or(ReadAppSettings(settingsFile).CodecThreads));
  Batch batch = BuildTasks(converter, run, code, formatIni, settings);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  const std::unique_ptr<QGuiApplication> qt = StartQtWhenNeeded(batch, qtArgc, qtArgv);
  const EffectsDrawer effects(batch.rows);
  converter.SetOnCustomHook([&effects](Converter&, HookInfo* h) { effects.Draw(h->TaskIndex, *h->Bitmap); });

  const bool terminal = isatty(STDOUT_FILENO) != 0;
  BatchReport report(batch, converter, terminal);
  report.Attach(converter);
  RunBatch(converter, report, run.jobs, terminal);
  converter.ClearTasks();
  return PrintSummary(batch);
}
