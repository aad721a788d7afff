// The engine's standard conversion jobs: wall and CPU seconds, frames per
// second, real-time factor and peak memory of each, every job in a process of
// its own so that peak memory is the job's, once with one codec thread and
// once with as many as the libraries choose; HandBrakeCLI, when installed,
// converts the two H.264 jobs' inputs to the same size and bit rate as a
// yardstick (bench/README.md has its command lines). Then a long input
// converted while the resident memory is sampled, to show it stays flat.
//
//   engine_bench [--job N] [--threads N] [--only N,...] [--skip-long] [--no-yardstick]
//
// --only runs the comparison for the jobs listed (numbers from 1) alone.
// With --job N only that job runs, in this process (for a profiler), with
// --threads codec threads (default 0, automatic).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/transcoder.h"
#include "media/engine_log.h"
#include "media/library_loader.h"
#include "media/media_probe.h"
#include "media/utils.h"
#include "test_media.h"

#ifndef ZELVO_BENCH_DIR
#error "ZELVO_BENCH_DIR must name the folder the bench files go to"
#endif

namespace {

namespace fs = std::filesystem;
using Options = std::vector<std::pair<std::string, std::string>>;

struct Input {
  const char* name;
  zelvo::test::ClipOptions clip;
};

// One conversion to measure: the input is a clip name that Prepared resolves to a path, the output
// is a file name under Dir(), and the options go to Transcoder::SetOption in the order listed,
// after the input is opened and before the output is.
struct Job {
  const char* title;
  const char* input;
  const char* output;
  Options options;
  // The yardstick's arguments for the same conversion; empty when it has none.
  std::vector<std::string> yardstick;
};

// The literal is pasted onto the build-time folder, so every generated clip and every output of
// this program lands in one subfolder of it.
std::string Dir() { return ZELVO_BENCH_DIR "/engine"; }

// Returns the path of a generated input clip, writing it only when the file is missing; the name
// alone picks the clip's settings, and the static list caches names already resolved, so later
// calls in this process skip the settings and the file check.
const std::string& Prepared(const char* name) {
  static std::vector<std::pair<std::string, std::string>> done;
  for (const auto& d : done)
    if (d.first == name) return d.second;
  zelvo::test::ClipOptions o;
  o.seconds = 60;
  o.audioCodec = "aac";
  if (std::strcmp(name, "hd720.mp4") == 0) {
    o.videoCodec = "libx264";
    o.width = 1280;
    o.height = 720;
    o.videoBitRate = 3000000;
  } else if (std::strcmp(name, "vga.avi") == 0) {
    o.videoCodec = "mpeg4";
    o.audioCodec = "libmp3lame";
    o.width = 640;
    o.height = 480;
    o.videoBitRate = 1500000;
  } else if (std::strcmp(name, "hd1080.mp4") == 0) {
    o.videoCodec = "libx264";
    o.width = 1920;
    o.height = 1080;
    o.seconds = 30;
    o.videoBitRate = 6000000;
  } else {  // ten minutes, small
    o.videoCodec = "mpeg4";
    o.width = 320;
    o.height = 240;
    o.seconds = 600;
  }
  o.path = Dir() + "/" + name;
  // An existing file is reused as it is, so a changed setting above takes effect only after the
  // old clip is deleted.
  if (!fs::exists(o.path)) {
    fs::create_directories(Dir());
    std::fprintf(stderr, "writing %s ...\n", name);
    std::string error;
    const std::string temp = o.path + ".part";
    zelvo::test::ClipOptions t = o;
    t.path = temp;
    // The temporary name ends in ".part", so the container cannot be inferred from it and is taken
    // from the final name's extension.
    t.format = fs::path(o.path).extension() == ".avi" ? "avi" : "mp4";
    if (!zelvo::test::WriteClip(t, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
      std::exit(1);
    }
    // The rename happens only after a complete write, so an interrupted run never leaves a
    // half-written file that the exists check would later accept.
    fs::rename(temp, o.path);
  }
  done.emplace_back(name, o.path);
  return done.back().second;
}

// Built once; the 1-based numbers given to --job and --only index this list, and only the entries
// with yardstick arguments get a comparison run.
const std::vector<Job>& Jobs() {
  static const std::vector<Job> jobs = {
      {"720p H.264/AAC -> iPod MPEG-4 mp4 320x240 768k 29.97 fps, AAC 128k", "hd720.mp4", "job1.mp4",
       {{"f", "ipod"}, {"vcodec", "mpeg4"}, {"s", "320x240"}, {"b", "768000"}, {"r", "29.97"}, {"acodec", "aac"},
        {"ab", "128000"}, {"ar", "44100"}, {"ac", "2"}},
       {}},
      {"640x480 MPEG-4/MP3 AVI -> FLV 320x240 768k 25 fps, MP3 96k", "vga.avi", "job2.flv",
       {{"vcodec", "flv"}, {"s", "320x240"}, {"b", "768000"}, {"r", "25"}, {"acodec", "libmp3lame"}, {"ab", "96000"},
        {"ar", "44100"}},
       {}},
      {"720p -> H.264 640x480 1250k, libx264-ipod preset", "hd720.mp4", "job3.mp4",
       {{"vcodec", "libx264"}, {"vpre", "libx264-ipod"}, {"s", "640x480"}, {"b", "1250000"}, {"acodec", "aac"},
        {"ab", "128000"}},
       {"-e", "x264", "-b", "1250", "-w", "640", "-l", "480", "--crop", "0:0:0:0", "--custom-anamorphic", "--pixel-aspect",
        "1:1", "-E", "av_aac", "-B", "128"}},
      {"1080p H.264 -> H.264 1280x720 4000k", "hd1080.mp4", "job4.mp4",
       {{"vcodec", "libx264"}, {"s", "1280x720"}, {"b", "4000000"}, {"acodec", "aac"}, {"ab", "128000"}},
       {"-e", "x264", "-b", "4000", "-w", "1280", "-l", "720", "--crop", "0:0:0:0", "--custom-anamorphic",
        "--pixel-aspect", "1:1", "-E", "av_aac", "-B", "128"}},
      {"720p -> MP3 128k", "hd720.mp4", "job5.mp3", {{"vn", ""}, {"acodec", "libmp3lame"}, {"ab", "128000"}}, {}},
  };
  return jobs;
}

// User plus system time of the calling process only; in a forked child it does not include the
// parent's time. Microseconds are summed before dividing, so 0.7 s + 0.6 s gives 1.3 s with no
// carry needed.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is in kilobytes on Linux and is the high-water mark since the process began, which is
// why each compared job runs in a fresh child.
long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The second field of statm is the resident size in pages: with 4096-byte pages, 25000 pages give
// 25000 * 4 = 100000 KB.
long CurrentRssKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What one run measured.
struct Figures {
  // Set only when every figure was read back or the yardstick exited cleanly; PrintFigures and
  // PrintRatio ignore the figures otherwise.
  bool ok = false;
  double wall = 0, cpu = 0, peakMb = 0;
  std::string line;  // the human-readable line, or why it failed
};

// Runs one conversion in this process; returns the line to print.
std::string RunJob(const Job& job, int threads, std::vector<long>* rssSamples = nullptr) {
  const std::string input = Prepared(job.input);
  const std::string output = Dir() + "/" + job.output;
  std::error_code ec;
  // Removes the previous run's output; the error code keeps a missing file from throwing.
  fs::remove(output, ec);
  zelvo::Transcoder t;
  t.SetCodecThreads(threads);
  if (!t.OpenInput(input)) return std::string("open failed: ") + t.ErrorMessage();
  for (const auto& o : job.options) t.SetOption(o.first, o.second);
  if (t.OpenOutput(output, false) < 0) return std::string("output failed: ") + t.ErrorMessage();
  int frames = 0;
  std::int64_t mediaUs = 0;
  // Each report overwrites the totals, so the fps and real-time figures come from the last report
  // before Run returns.
  t.SetOnProgress([&](const zelvo::EngineProgress& p) {
    frames = p.frameNumber;
    mediaUs = p.currentDuration;
    if (rssSamples) rssSamples->push_back(CurrentRssKb());
  });
  // The interval is set only when memory is being sampled; the other runs keep the engine's own
  // reporting rate.
  if (rssSamples) t.SetProgressInterval(1000000);
  const auto start = std::chrono::steady_clock::now();
  const double cpu0 = CpuSeconds();
  t.Run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu0;
  // On an engine exception the timings are dropped and the line starts with "failed:", which
  // ParseLine turns into ok == false.
  if (t.ExceptionRaised()) return "failed: " + t.ExceptionMessage();
  const double media = static_cast<double>(mediaUs) / 1e6;
  // fps is frames over wall time and the real-time factor is media seconds over wall time: 1800
  // frames and 60 s of media in 12 s give 150.0 fps and 5.0x. This layout must stay in step with
  // the sscanf pattern in ParseLine.
  return zelvo::Format("wall %6.2f s  cpu %6.2f s  %7.1f fps  %5.1fx real time  peak %5.0f MB", wall, cpu,
                       wall > 0 ? frames / wall : 0, wall > 0 ? media / wall : 0, PeakRssKb() / 1024.0);
}

// The figures back from a RunJob line.
Figures ParseLine(const std::string& line) {
  Figures f;
  f.line = line;
  // A space in a scanf format matches any run of blanks, so the padded widths still parse; the %*
  // fields skip fps and the ratio. Only a line with all three numbers counts as ok.
  f.ok = std::sscanf(line.c_str(), "wall %lf s cpu %lf s %*f fps %*fx real time peak %lf MB", &f.wall, &f.cpu, &f.peakMb) == 3;
  return f;
}

// The yardstick program on the PATH, or empty.
std::string FindYardstick() {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    // The loop ends only because SplitFirst shortens rest each pass; an empty entry in PATH stands
    // for the current folder.
    const std::string dir = zelvo::SplitFirst(rest, ":", true);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "HandBrakeCLI";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// The yardstick converting the job's input as a whole process: wall, CPU and
// peak memory of the process (its own log goes to a file beside the output).
Figures RunYardstick(const std::string& program, const Job& job) {
  Figures f;
  const std::string output = Dir() + "/yardstick-" + job.output;
  std::error_code ec;
  fs::remove(output, ec);
  // argv holds pointers into these strings, so args must stay alive and unchanged until execv.
  std::vector<std::string> args = {program, "-i", Prepared(job.input), "-o", output};
  args.insert(args.end(), job.yardstick.begin(), job.yardstick.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = output + ".log";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child sends its stdout and stderr to the log file; if the file cannot be opened, the
    // output goes to the bench's own streams instead.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // execv does not search PATH, so program must be a full path, as FindYardstick returns.
    execv(argv[0], argv.data());
    // Exit status 127 marks a failed exec, which fails the WEXITSTATUS check below; _exit skips
    // the copied parent's atexit handlers and stdio flush.
    _exit(127);
  }
  int status = 0;
  rusage u{};
  // wait4 returns the child's own resource usage, so CPU and peak memory are the yardstick's
  // alone, not the bench's.
  if (pid < 0 || wait4(pid, &status, 0, &u) < 0) {
    f.line = "cannot run " + program;
    return f;
  }
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  f.peakMb = static_cast<double>(u.ru_maxrss) / 1024.0;
  // A zero exit status is not enough; the output file must also exist.
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(output);
  f.line = f.ok ? zelvo::Format("wall %6.2f s  cpu %6.2f s  peak %5.0f MB", f.wall, f.cpu, f.peakMb)
                : "failed (see " + log + ")";
  return f;
}

// The machine-readable "name: value" lines; a failed run prints none, so a missing key means that
// run failed.
void PrintFigures(const char* name, const Figures& f) {
  if (!f.ok) return;
  std::printf("%s.wall_s: %.2f\n%s.cpu_s: %.2f\n%s.peak_mb: %.0f\n", name, f.wall, name, f.cpu, name, f.peakMb);
}

// The member pointer picks the field: an automatic wall time of 6.0 s over 12.0 s with one thread
// prints 0.50. Nothing is printed when either run failed or the divisor is zero.
void PrintRatio(const char* name, const Figures& a, const Figures& b, double Figures::*field) {
  if (a.ok && b.ok && b.*field > 0) std::printf("%s: %.2f\n", name, a.*field / b.*field);
}

// One job in a child process, so that its peak memory is its own.
std::string RunJobInChild(const Job& job, int threads) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    // The child closes its copy of the read end, and the parent closes the write end below; if the
    // parent kept the write end, read would never see end of file.
    close(fds[0]);
    // The child inherits the Prepared cache filled in main, so no clip is written inside a timed
    // run.
    const std::string line = RunJob(job, threads);
    (void)!write(fds[1], line.data(), line.size());
    close(fds[1]);
    // _exit keeps the child from flushing a copy of the parent's unflushed stdout (the job title
    // printed just before the fork) and from running static destructors.
    _exit(0);
  }
  close(fds[1]);
  std::string line;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // An empty pipe means the child died before writing, and ParseLine marks "child failed" as not
  // ok; the exit status itself is not checked.
  return line.empty() ? "child failed" : line;
}

}  // namespace

int main(int argc, char** argv) {
  int only = 0, threads = 0;
  bool skipLong = false, yardstick = true;
  std::string onlyList;
  // Unknown arguments are ignored, and atoi turns a non-number into 0, which leaves that setting
  // at its default.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--job") == 0 && i + 1 < argc) only = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--skip-long") == 0) skipLong = true;
    else if (std::strcmp(argv[i], "--no-yardstick") == 0) yardstick = false;
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) onlyList = std::string(",") + argv[++i] + ",";
  }
  std::string err;
  // The media libraries must be loaded before any clip is written or any Transcoder is used.
  if (!zelvo::LoadMediaLibraries(zelvo::DefaultLibraryFolder(), zelvo::kConversionLibraries, err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  zelvo::EngineLog::Logger().SetLogLevel(zelvo::LogLevel::llError);
  // Every input is written before any timing or fork, so a first run's clip generation never lands
  // in a measured figure.
  for (const Job& j : Jobs()) Prepared(j.input);  // inputs first, outside the timing
  const auto& jobs = Jobs();
  // A --job number out of range falls through to the full comparison.
  if (only >= 1 && only <= static_cast<int>(jobs.size())) {
    // This runs in this process, so its peak memory also counts library loading and clip
    // generation.
    std::printf("job %d %s\n  %s\n", only, jobs[only - 1].title, RunJob(jobs[only - 1], threads).c_str());
    return 0;
  }
  const std::string program = yardstick ? FindYardstick() : "";
  if (yardstick && program.empty()) std::printf("HandBrakeCLI is not installed: no yardstick figures\n");
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    // The list was wrapped in commas, so "--only 1,3" becomes ",1,3," and the search for ",1,"
    // matches job 1 but never job 13.
    if (!onlyList.empty() && onlyList.find("," + std::to_string(i + 1) + ",") == std::string::npos) continue;
    std::printf("job %zu %s\n", i + 1, job.title);
    const Figures one = ParseLine(RunJobInChild(job, 1));
    std::printf("  one codec thread      %s\n", one.line.c_str());
    // Flushed after each run so every line shows while the next run is going.
    std::fflush(stdout);
    const Figures automatic = ParseLine(RunJobInChild(job, 0));
    std::printf("  automatic threads     %s\n", automatic.line.c_str());
    std::fflush(stdout);
    Figures other;
    if (!program.empty() && !job.yardstick.empty()) {
      other = RunYardstick(program, job);
      std::printf("  HandBrakeCLI          %s\n", other.line.c_str());
    }
    const std::string n = "job" + std::to_string(i + 1);
    PrintFigures((n + ".threads1").c_str(), one);
    PrintFigures((n + ".auto").c_str(), automatic);
    PrintFigures((n + ".handbrake").c_str(), other);
    PrintRatio((n + ".auto_over_threads1.wall").c_str(), automatic, one, &Figures::wall);
    PrintRatio((n + ".auto_over_handbrake.wall").c_str(), automatic, other, &Figures::wall);
    PrintRatio((n + ".auto_over_handbrake.peak_mb").c_str(), automatic, other, &Figures::peakMb);
    std::fflush(stdout);
  }
  // The long run uses this process with the --threads value; its memory is judged from the
  // samples, not from the peak.
  if (!skipLong) {
    Prepared("ten-minutes.mp4");
    const Job longJob = {"10-minute 320x240 MPEG-4/AAC -> FLV", "ten-minutes.mp4", "long.flv",
                         {{"vcodec", "flv"}, {"b", "500000"}, {"acodec", "libmp3lame"}, {"ar", "44100"}},
                         {}};
    std::vector<long> rss;
    const std::string line = RunJob(longJob, threads, &rss);
    std::printf("long run %s\n  %s\n", longJob.title, line.c_str());
    // From 600 samples the indices are 60, 300 and 599; measuring growth from the 10% point skips
    // the start-up climb.
    if (rss.size() >= 10) {
      const long at10 = rss[rss.size() / 10], at50 = rss[rss.size() / 2], atEnd = rss.back();
      std::printf("  resident memory: %ld MB at 10%%, %ld MB at 50%%, %ld MB at the end (growth %+ld KB)\n", at10 / 1024,
                  at50 / 1024, atEnd / 1024, atEnd - at10);
    }
  }
  return 0;
}
