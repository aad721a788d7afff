// The window program's responsiveness: start-up to the main window shown (a
// fresh process each time, the same steps as the program), adding 500 files
// to the batch list, and the longest delay of a 10 ms timer in the window's
// event loop while a 1080p clip converts behind the modal progress window.
//
//   ui_bench            prints startup_ms, add_500_files_ms, event_loop_max_stall_ms
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/global_object.h"
#include "test_media.h"
#include "ui/main/application.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/cover_window.h"
#include "ui/main/main_window.h"
#include "ui/main/qt_dispatcher.h"
#include "ui/main/run_control.h"
#include "ui/main/system_actions.h"

// posix_spawn is handed this environment, so QT_QPA_PLATFORM set in main reaches each startup
// child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zelvo;
using Clock = std::chrono::steady_clock;

// The desktop is left alone: nothing is opened or powered off.
class QuietActions final : public ui::SystemActions {
 public:
  // Every system action is a no-op; PowerOff reports success without doing anything.
  void OpenFolder(const std::string&, bool) override {}
  void OpenAddress(const std::string&) override {}
  bool PowerOff(std::string&) override { return true; }
  bool IsOnOpticalDisc(const std::string&) override { return false; }
};

std::string Dir() { return ZELVO_BENCH_DIR "/ui"; }

// The child: the program's start-up; says "shown" once the main window is on
// the screen, then leaves.
int StartupChild(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::InstallQtDispatcher();
  ui::CoverWindow cover(ExecutableFolder());
  cover.show();
  // The repaint and processEvents paint the cover before the main window is built, so that build
  // is part of the measured time.
  cover.repaint();
  QCoreApplication::processEvents();
  QuietActions actions;
  ui::MainWindow window(actions, Dir() + "/startup-settings.ini");
  cover.CloseWhenShown(&window);
  window.show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (window.windowHandle() && window.windowHandle()->isExposed()) {
      std::printf("shown\n");
      std::fflush(stdout);
      app.quit();
    }
  });
  poll.start(1);
  return app.exec();
}

// Milliseconds from just before the spawn until the child reports "shown", so process start and
// library loading are included; -1 when the pipe or spawn fails or the child never reports.
double StartupOnce(const char* self) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("--startup-child"), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &fa, nullptr, argv, environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  // With the write end closed here, read returns 0 when the child exits without writing, instead
  // of blocking.
  close(pipeFds[1]);
  char buffer[64] = {};
  double ms = -1;
  if (read(pipeFds[0], buffer, sizeof buffer - 1) > 0 && std::strncmp(buffer, "shown", 5) == 0)
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ms;
}

std::vector<std::string> FiveHundredFiles() {
  std::vector<std::string> paths;
  const std::string folder = Dir() + "/many";
  fs::create_directories(folder);
  for (int i = 0; i < 500; ++i) {
    const std::string p = folder + "/clip" + std::to_string(i) + ".mp4";
    // Copies of one test file, reused by later runs.
    if (!fs::exists(p)) fs::copy_file(test::VideoAudioMp4(), p);
    paths.push_back(p);
  }
  return paths;
}

// A 6 s 1080p clip at 8 Mbit/s; if writing it fails, the path is still returned, and the progress
// check after the conversion reports the failure.
std::string HdClip() {
  const std::string path = Dir() + "/hd1080.mp4";
  if (fs::exists(path)) return path;
  test::ClipOptions o;
  o.path = path;
  o.seconds = 6;
  o.width = 1920;
  o.height = 1080;
  o.videoBitRate = 8000000;
  std::string error;
  if (!test::WriteClip(o, &error)) std::fprintf(stderr, "ui_bench: %s\n", error.c_str());
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the offscreen platform is used; it is set before any spawn so the children
  // inherit it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  fs::create_directories(Dir());
  // The startup child takes this branch before anything else in main runs.
  if (argc > 1 && std::strcmp(argv[1], "--startup-child") == 0) return StartupChild(argc, argv);

  std::vector<double> startups;
  // Five runs sorted so that index 2 is the median; any -1 failures sort to the front.
  for (int i = 0; i < 5; ++i) startups.push_back(StartupOnce(argv[0]));
  std::sort(startups.begin(), startups.end());

  ui::Application app(argc, argv);
  ui::InstallQtDispatcher();
  test::LoadMediaLibrariesForTests();
  const std::string out = Dir() + "/out";
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string settings = Dir() + "/settings.ini";
  std::ofstream(settings) << "[settings]\nOutPutDir=" << out << "\nFormatCode=1900\n";
  QuietActions actions;
  const std::vector<std::string> many = FiveHundredFiles();
  const std::string hd = HdClip();

  double addMs = 0;
  {
    ui::MainWindow window(actions, settings);
    window.show();
    const auto start = Clock::now();
    const int added = window.AddFiles(many);
    addMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (added != 500) std::fprintf(stderr, "ui_bench: only %d of 500 files were added\n", added);
  }

  double maxStall = 0;
  {
    ui::MainWindow window(actions, settings);
    window.show();
    window.AddFiles({hd});
    // sinceLast stays invalid until the first tick, so the wait before the first timeout is not
    // counted; a 37 ms gap between ticks counts as 27 ms of stall.
    QElapsedTimer sinceLast;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (sinceLast.isValid()) maxStall = std::max(maxStall, static_cast<double>(sinceLast.nsecsElapsed()) / 1e6 - 10.0);
      sinceLast.restart();
    });
    tick.start();
    // Start blocks while the modal progress window runs its own event loop, so the ticks measure
    // that nested loop during the conversion.
    window.Start();  // the timer keeps running in the progress window's loop
    tick.stop();
    // Only the progress column of the first row is checked, since this window holds only the one
    // clip.
    if (window.Model().index(0, ui::kColProgress).data().toString() != "100%")
      std::fprintf(stderr, "ui_bench: the 1080p conversion did not finish\n");
  }

  std::printf("startup_ms: %.0f\n", startups[startups.size() / 2]);
  std::printf("add_500_files_ms: %.0f\n", addMs);
  std::printf("event_loop_max_stall_ms: %.1f\n", maxStall);
  return 0;
}
