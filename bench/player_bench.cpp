// The preview player's figures on generated clips, printed as "name: value":
//   playback_cpu_per_s  CPU seconds per second of real-time playback of a 30 s
//                       1080p30 H.264 + AAC clip, pictures converted to 640x360
//                       as the windows' surface does
//   dropped_pictures    pictures of that clip never shown
//   av_sync_max_ms      largest gap, over 60 flashes, between the audio clock
//                       and the flash picture that goes with its beep
//   seek_median_ms, seek_max_ms
//                       20 seeks on a 720p H.264 clip: Seek to the first new
//                       picture shown
//   rss_growth_kb       resident memory after 10 open/close cycles minus before
//                       (after 3 warm-up cycles; see Memory)
//   rss_per_cycle_kb    its growth per cycle over those 10
// Sound goes to the sound library's "dummy" driver unless SDL_AUDIODRIVER says
// otherwise.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "media/dispatcher.h"
#include "media/library_loader.h"
#include "player/headless_surface.h"
#include "player/preview_player.h"
#include "test_media.h"

#ifndef ZELVO_BENCH_DIR
#error "ZELVO_BENCH_DIR must name the folder for generated clips"
#endif

namespace {

using namespace std::chrono_literals;
using zelvo::HeadlessSurface;
using zelvo::PlayState;
using zelvo::PreviewPlayer;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto dispatcher = std::dynamic_pointer_cast<zelvo::QueueDispatcher>(zelvo::Dispatcher());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (dispatcher) dispatcher->WaitAndProcess(2ms);
  }
  return true;
}

// Writes a clip once; later runs reuse it.
std::string Clip(const std::string& name, const std::function<void(zelvo::test::ClipOptions&)>& edit) {
  const std::string path = std::string(ZELVO_BENCH_DIR) + "/" + name;
  if (std::filesystem::exists(path)) return path;
  std::filesystem::create_directories(ZELVO_BENCH_DIR);
  zelvo::test::ClipOptions o;
  o.path = path + ".part.mp4";
  edit(o);
  std::string error;
  std::fprintf(stderr, "writing %s ...\n", name.c_str());
  if (!zelvo::test::WriteClip(o, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  std::filesystem::rename(o.path, path);
  return path;
}

// A picture that flashes white for the first frame of every second, and a
// 1 kHz beep for the first 100 ms of every second.
void FillFlash(AVFrame* f, std::int64_t index, int fps) {
  const bool flash = index % fps == 0;
  for (int y = 0; y < f->height; ++y) std::memset(f->data[0] + y * f->linesize[0], flash ? 235 : 16, f->width);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < (f->height + 1) / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], 128, (f->width + 1) / 2);
}

void FillBeep(AVFrame* f, std::int64_t first) {
  const int rate = f->sample_rate;
  for (int i = 0; i < f->nb_samples; ++i) {
    const std::int64_t n = first + i;
    const bool on = n % rate < rate / 10;
    const double v = on ? 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / rate) : 0.0;
    for (int c = 0; c < f->ch_layout.nb_channels; ++c) {
      if (f->format == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(f->data[c])[i] = static_cast<float>(v);
      else if (f->format == AV_SAMPLE_FMT_S16P) reinterpret_cast<std::int16_t*>(f->data[c])[i] = static_cast<std::int16_t>(v * 32767);
    }
  }
}

void PlaybackCpu(const std::string& clip) {
  HeadlessSurface surface(640, 360);
  surface.SetConvertLikeWindow(true);
  surface.SetKeepLuma(false);
  PreviewPlayer player;
  std::atomic<bool> ended{false};
  player.SetTriggerEventInMainThread(false);
  player.SetOnState([&](PreviewPlayer&, PlayState s) {
    if (s == PlayState::psEnd) ended = true;
  });
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = CpuSeconds();
  if (!player.OpenMedia(clip, &surface, false)) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    std::exit(1);
  }
  PumpUntil([&] { return ended.load(); }, 120s);
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  player.CloseMedia(true);
  std::vector<double> shown;
  for (const auto& p : surface.Pictures()) shown.push_back(p.Pts);
  std::sort(shown.begin(), shown.end());
  shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
  std::printf("playback_wall_s: %.2f\n", wall);
  std::printf("playback_cpu_per_s: %.3f\n", cpu / wall);
  std::printf("dropped_pictures: %d\n", 900 - static_cast<int>(shown.size()));
}

void AvSync(const std::string& clip) {
  HeadlessSurface surface(320, 240);
  PreviewPlayer player;
  std::mutex lock;
  std::vector<double> gaps;  // seconds, audio clock minus flash time
  double lastFlash = -1;
  surface.SetOnPresent([&](const HeadlessSurface::Presented& p) {
    if (p.MeanLuma < 128) return;
    const double heard = player.AudioClock();
    std::lock_guard<std::mutex> guard(lock);
    if (p.Pts - lastFlash < 0.5) return;
    lastFlash = p.Pts;
    gaps.push_back(heard - p.Pts);
  });
  std::atomic<bool> ended{false};
  player.SetTriggerEventInMainThread(false);
  player.SetOnState([&](PreviewPlayer&, PlayState s) {
    if (s == PlayState::psEnd) ended = true;
  });
  if (!player.OpenMedia(clip, &surface, false)) std::exit(1);
  PumpUntil([&] { return ended.load(); }, 180s);
  player.CloseMedia(true);
  double worst = 0;
  std::lock_guard<std::mutex> guard(lock);
  for (double g : gaps) worst = std::max(worst, std::fabs(g));
  std::printf("av_sync_flashes: %zu\n", gaps.size());
  std::printf("av_sync_max_ms: %.1f\n", worst * 1000.0);
}

void SeekLatency(const std::string& clip) {
  HeadlessSurface surface(640, 360);
  surface.SetConvertLikeWindow(true);
  PreviewPlayer player;
  if (!player.OpenMedia(clip, &surface, false)) std::exit(1);
  PumpUntil([&] { return surface.PictureCount() >= 5; }, 20s);
  std::vector<double> ms;
  for (int i = 0; i < 20; ++i) {
    // Spread over the clip, back and forth.
    const double target = 0.5 + ((i * 7) % 20) * 0.9;
    const size_t before = surface.Pictures().size();
    const auto start = std::chrono::steady_clock::now();
    player.Seek(0, false, static_cast<std::int64_t>(target * 1e6));
    const bool shown = PumpUntil(
        [&] {
          const auto pictures = surface.Pictures();
          for (size_t k = before; k < pictures.size(); ++k)
            if (std::fabs(pictures[k].Pts - target) < 0.6) return true;
          return false;
        },
        5s);
    ms.push_back(shown ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
                       : 5000.0);
    PumpUntil([&] { return !player.IsSeeking(); }, 2s);
  }
  player.CloseMedia(true);
  std::sort(ms.begin(), ms.end());
  std::printf("seek_median_ms: %.1f\n", (ms[9] + ms[10]) / 2);
  std::printf("seek_max_ms: %.1f\n", ms.back());
}

// The first cycles make the libraries' first-use allocations, and each new
// thread may take a fresh allocator arena (up to the allocator's limit) that
// keeps its freed memory for reuse instead of returning it: resident memory
// climbs to a plateau and then wanders around it by a few megabytes as
// pictures land in one arena or another. That is retention, not a leak, so
// the "before" reading comes after a few warm-up cycles, and the growth per
// cycle is the least-squares slope over the readings after each cycle.
void Memory(const std::string& clip) {
  constexpr int kWarmUp = 3, kCycles = 10;
  HeadlessSurface surface(640, 360);
  const auto cycle = [&] {
    PreviewPlayer player;
    const int before = surface.PictureCount();
    if (!player.OpenMedia(clip, &surface, false)) std::exit(1);
    PumpUntil([&] { return surface.PictureCount() >= before + 10; }, 20s);
    const long during = RssKb();
    player.CloseMedia(true);
    return during;
  };
  for (int i = 0; i < kWarmUp; ++i) cycle();
  const long before = RssKb();
  long during = 0;
  std::vector<double> readings;
  for (int i = 0; i < kCycles; ++i) {
    during = std::max(during, cycle());
    readings.push_back(static_cast<double>(RssKb()));
  }
  const long after = RssKb();
  double meanX = (kCycles - 1) / 2.0, meanY = 0, sxy = 0, sxx = 0;
  for (double r : readings) meanY += r / kCycles;
  for (int i = 0; i < kCycles; ++i) {
    sxy += (i - meanX) * (readings[i] - meanY);
    sxx += (i - meanX) * (i - meanX);
  }
  std::printf("rss_before_kb: %ld\n", before);
  std::printf("rss_during_kb: %ld\n", during);
  std::printf("rss_after_kb: %ld\n", after);
  std::printf("rss_growth_kb: %ld\n", after - before);
  std::printf("rss_per_cycle_kb: %.1f\n", sxy / sxx);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::string error;
  if (!zelvo::LoadMediaLibraries("", zelvo::kPlayerLibraries, error)) {
    std::fprintf(stderr, "media libraries: %s\n", error.c_str());
    return 1;
  }
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string hd = Clip("player-1080p30-h264-aac-30s.mp4", [](zelvo::test::ClipOptions& o) {
    o.videoCodec = "libx264";
    o.width = 1920;
    o.height = 1080;
    o.fpsNum = 30;
    o.seconds = 30;
    o.videoBitRate = 6000000;
  });
  const std::string flash = Clip("player-flash-beep-60s.mp4", [](zelvo::test::ClipOptions& o) {
    o.videoCodec = "libx264";
    o.fpsNum = 30;
    o.seconds = 60;
    o.fillPicture = [](AVFrame* f, std::int64_t i) { FillFlash(f, i, 30); };
    o.fillSound = FillBeep;
  });
  const std::string hd720 = Clip("player-720p-h264-20s.mp4", [](zelvo::test::ClipOptions& o) {
    o.videoCodec = "libx264";
    o.width = 1280;
    o.height = 720;
    o.seconds = 20;
    o.videoBitRate = 3000000;
  });
  if (only.empty() || only == "cpu") PlaybackCpu(hd);
  if (only.empty() || only == "sync") AvSync(flash);
  if (only.empty() || only == "seek") SeekLatency(hd720);
  if (only.empty() || only == "memory") Memory(hd720);
  std::printf("clip_1080p: %s\n", hd.c_str());
  return 0;
}
