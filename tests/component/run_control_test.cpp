// Run control from inside a run's own events, pausing that can be seen, and
// the preview window's lifetime while a worker shows a picture in it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "component/converter.h"
#include "media/dispatcher.h"
#include "media/utils.h"
#include "test_media.h"

using namespace zelvo;

namespace {

using Clock = std::chrono::steady_clock;

// Ends the test program, naming the call, when a call that must return does
// not: a hang is reported as a failure instead of stalling the suite.
class HangGuard {
 public:
  explicit HangGuard(const char* what) : what_(what), thread_([this] { Watch(); }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> g(lock_);
    if (!changed_.wait_for(g, std::chrono::minutes(3), [this] { return done_; })) {
      std::fprintf(stderr, "hung: %s\n", what_);
      std::abort();
    }
  }
  const char* what_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};

// A one-shot gate between a worker and the test.
class Latch {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> g(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return open_; });
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> g(lock_);
    return open_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Pumps main-thread calls until the condition holds or a generous deadline
// passes; returns the condition.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class RunControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    outDir_ = test::FreshTestFolder("run-control");
  }
  std::string Out(const std::string& name) const { return (outDir_ / name).string(); }
  // A task from the 2 s clip (50 pictures) to a small AVI with the custom hook on.
  void AddTasks(Converter& c, const std::string& stem, int count, bool nativeRate = false) {
    for (int i = 0; i < count; ++i) {
      const int index = c.AddTask(test::VideoAudioMp4(), nullptr);
      ASSERT_GE(index, 0) << c.LastErrMsg();
      OutputOptions o;
      o.FrameSize = "160x120";
      o.VideoCodec = "mpeg4";
      o.CustomHook = true;
      ASSERT_TRUE(c.SetOutputFile(index, Out(stem + std::to_string(i) + ".avi"), &o)) << c.LastErrMsg();
      if (nativeRate) c.Task(index)->SetOption("re", "1");  // progress reports on the way
    }
  }
  std::filesystem::path outDir_;
};

struct Ended {
  int TaskIndex;
  bool Finished;
  std::thread::id Thread;
};

TEST_F(RunControlTest, StopFromAnEventOfAnUnthreadedRunEndsTheRun) {
  enum class From { Hook, Progress };
  for (const From from : {From::Hook, From::Progress}) {
    const char* name = from == From::Hook ? "hook" : "progress";
    Converter c;
    std::vector<Ended> ended;
    bool stopped = false;
    c.SetOnTerminate([&](Converter&, const TerminateInfo& i) {
      ended.push_back({i.TaskIndex, i.Finished, std::this_thread::get_id()});
    });
    auto stopOnce = [&](Converter& sender) {
      if (stopped) return;
      stopped = true;
      sender.Stop(true);
    };
    c.SetOnCustomHook([&](Converter& sender, HookInfo*) {
      if (from == From::Hook) stopOnce(sender);
    });
    c.SetOnProgress([&](Converter& sender, ProgressInfo* p) {
      if (from == From::Progress && p->FileIndex >= 0) stopOnce(sender);
    });
    c.SetProgressInterval(100);
    AddTasks(c, std::string("stop-") + name, 3, from == From::Progress);
    {
      HangGuard guard("StartTask(0) after Stop from an event");
      c.StartTask(0);
    }
    ASSERT_TRUE(stopped) << name;
    // The never-started tasks end first, then the running one, then the run.
    ASSERT_EQ(ended.size(), 4u) << name;
    EXPECT_EQ(ended[0].TaskIndex, 1) << name;
    EXPECT_EQ(ended[1].TaskIndex, 2) << name;
    EXPECT_EQ(ended[2].TaskIndex, 0) << name;
    EXPECT_EQ(ended[3].TaskIndex, -1) << name;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ended[static_cast<size_t>(i)].Finished) << name << " " << i;
    for (const Ended& e : ended) EXPECT_EQ(e.Thread, std::this_thread::get_id()) << name;
    EXPECT_TRUE(c.AllDone()) << name;
    EXPECT_GT(FileSize64(Out(std::string("stop-") + name + "0.avi")), 0) << name;
    EXPECT_LT(FileSize64(Out(std::string("stop-") + name + "1.avi")), 0) << name;  // never started: removed
  }
}

TEST_F(RunControlTest, PauseFromAnEventOfAnUnthreadedRunDoesNothing) {
  Converter c;
  int hooked = 0;
  std::vector<TerminateInfo> ended;
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) { ended.push_back(i); });
  c.SetOnCustomHook([&](Converter& sender, HookInfo*) {
    if (++hooked == 5) sender.Pause();
  });
  AddTasks(c, "pause-unthreaded", 2);
  {
    HangGuard guard("StartTask(0) after Pause from an event");
    c.StartTask(0);
  }
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_TRUE(ended[0].Finished);
  EXPECT_TRUE(ended[1].Finished);
  EXPECT_EQ(ended[2].TaskIndex, -1);
  EXPECT_EQ(hooked, 100);
}

TEST_F(RunControlTest, PauseHoldsAThreadedRunUntilResume) {
  Converter c;
  std::atomic<int> hooked{0}, progressed{0};
  std::atomic<bool> ended{false}, finished{false};
  Latch atFrame5, paused;
  c.SetTriggerEventInMainThread(false);
  c.SetOnCustomHook([&](Converter&, HookInfo*) {
    if (++hooked == 5) {
      atFrame5.Open();
      paused.Wait();
    }
  });
  c.SetOnProgress([&](Converter&, ProgressInfo*) { ++progressed; });
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) {
    if (i.TaskIndex == 0) finished = i.Finished;
    if (i.TaskIndex == -1) ended = true;
  });
  AddTasks(c, "pause-threaded", 1);
  c.StartTask(1);
  atFrame5.Wait();
  c.Pause();
  paused.Open();
  TranscodeTask* task = c.Task(0);
  ASSERT_TRUE(PumpUntil([&] { return task->WaitingInPause() || ended; }));
  ASSERT_TRUE(task->WaitingInPause()) << "the run went on through Pause";
  // Held at its safe point: nothing moves until Resume.
  const int hookedWhilePaused = hooked, progressWhilePaused = progressed;
  EXPECT_LT(hookedWhilePaused, 50);
  ProcessPendingMessages();
  EXPECT_TRUE(task->WaitingInPause());
  EXPECT_EQ(hooked.load(), hookedWhilePaused);
  EXPECT_EQ(progressed.load(), progressWhilePaused);
  EXPECT_FALSE(ended.load());
  c.Resume();
  ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(hooked.load(), 50);
  EXPECT_EQ(test::DecodeFile(Out("pause-threaded0.avi")).videoFrames, 50);
}

// A preview window that holds its first Show until the test lets it go, and
// notes being destroyed while a Show is running.
struct WindowLog {
  std::atomic<int> created{0}, destroyed{0}, shows{0};
  std::atomic<bool> destroyedWhileShowing{false};
  std::thread::id destroyedIn;
  Latch firstShowStarted, releaseFirstShow;
};

class HeldPreviewWindow final : public PreviewWindow {
 public:
  explicit HeldPreviewWindow(WindowLog& log) : log_(log) { ++log_.created; }
  ~HeldPreviewWindow() override {
    if (showing_) log_.destroyedWhileShowing = true;
    log_.destroyedIn = std::this_thread::get_id();
    ++log_.destroyed;
  }
  bool Show(const Bitmap& picture, int, std::int64_t) override {
    showing_ = true;
    if (++log_.shows == 1) {
      log_.firstShowStarted.Open();
      log_.releaseFirstShow.Wait();
    }
    lastWidth_ = picture.Width();  // uses the window after the wait
    showing_ = false;
    return true;
  }

 private:
  WindowLog& log_;
  std::atomic<bool> showing_{false};
  int lastWidth_ = 0;
};

TEST_F(RunControlTest, PreviewTurnedOffWhileAWorkerShowsAPicture) {
  WindowLog log;
  InstallPreviewWindowFactory([&log] { return std::make_unique<HeldPreviewWindow>(log); });
  {
    Converter c;
    std::atomic<bool> ended{false};
    c.SetOnTerminate([&](Converter&, const TerminateInfo& i) {
      if (i.TaskIndex == -1) ended = true;
    });
    c.SetPreview(true);
    AddTasks(c, "preview", 1);
    c.StartTask(1);
    log.firstShowStarted.Wait();
    c.SetPreview(false);  // the worker is inside Show
    EXPECT_EQ(log.destroyed.load(), 0);
    log.releaseFirstShow.Open();
    ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
    EXPECT_EQ(log.shows.load(), 1);  // none after the switch went off
    EXPECT_EQ(log.created.load(), 1);
    EXPECT_EQ(log.destroyed.load(), 1);
    EXPECT_NE(log.destroyedIn, std::this_thread::get_id());  // closed by the worker
  }
  InstallPreviewWindowFactory(nullptr);
  EXPECT_FALSE(log.destroyedWhileShowing.load());
}

}  // namespace
