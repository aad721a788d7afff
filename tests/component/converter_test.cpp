/*
 * Exercises Converter, which keeps a list of conversion tasks and runs them in the calling thread
 * (StartTask(0)) or off it (a nonzero argument). Each task's end, and then the run's end with
 * TaskIndex -1, reaches the terminate handler. In a threaded run, handlers get their events only
 * when this thread processes pending messages, so the tests pump those until a condition holds.
 * The checks cover event order and thread, the "while working" guards that last until ClearTasks,
 * Stop, Pause and destruction mid-run, option text, the output limit, custom and library hooks,
 * and progress and preview reports.
 */
#include "component/converter.h"
#include "component/temporary_outputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <mutex>
#include <thread>

#include "media/av_entries.h"
#include "media/dispatcher.h"
#include "media/utils.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// Fixture that gives each test loaded media libraries and its own output folder; the helpers build
// small tasks and wait for events.
class ConverterTest : public ::testing::Test {
 protected:
  // Runs before every test, so files left by one test never meet the checks of the next.
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    outDir = test::FreshTestFolder("component");
  }
  std::string Out(const std::string& name) const { return (outDir / name).string(); }
  // A task from the 2 s clip to a small AVI.
  int AddSmallTask(Converter& c, const std::string& name, OutputOptions o = {}) {
    int index = c.AddTask(test::VideoAudioMp4(), nullptr);
    EXPECT_GE(index, 0) << c.LastErrMsg();
    // Defaults fill only empty fields, so a caller's own size or codec is kept; otherwise every
    // small task makes a 160x120 mpeg4 picture.
    if (o.FrameSize.empty()) o.FrameSize = "160x120";
    if (o.VideoCodec.empty()) o.VideoCodec = "mpeg4";
    EXPECT_TRUE(c.SetOutputFile(index, Out(name), &o)) << c.LastErrMsg();
    return index;
  }
  // Pumps main-thread calls until the condition holds; a condition that never
  // comes fails the test instead of hanging it (the deadline is generous: it
  // only ends a broken run).
  static void PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the awaited condition never came";
        return;
      }
      // In a threaded run, handlers get their events only when pending calls are processed here,
      // so without this the condition could never change; the short sleep keeps the loop from
      // spinning.
      ProcessPendingMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  fs::path outDir;
};

// Collects terminate records under a lock, since this thread reads the count while a run can still
// be adding records.
struct TerminateLog {
  std::mutex lock;
  std::vector<TerminateInfo> events;
  void Add(const TerminateInfo& i) {
    std::lock_guard<std::mutex> g(lock);
    events.push_back(i);
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(lock);
    return events.size();
  }
};

TEST_F(ConverterTest, ThreadedRunStartsSuccessorsAndEndsWithTheRunEvent) {
  Converter c;
  TerminateLog log;
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) { log.Add(i); });
  c.SetOnProgress([&](Converter&, ProgressInfo*) {});
  for (int i = 0; i < 5; ++i) AddSmallTask(c, "t" + std::to_string(i) + ".avi");
  // A nonzero argument makes StartTask return while the run goes on, so the AddTask right after
  // meets a run in progress and throws.
  c.StartTask(2);
  EXPECT_THROW(c.AddTask(test::VideoAudioMp4(), nullptr), std::runtime_error);
  // Five task ends plus the run end, which carries TaskIndex -1.
  PumpUntil([&] { return log.Count() == 6; });
  ASSERT_EQ(log.events.size(), 6u);
  std::vector<int> seen;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(log.events[i].Finished) << log.events[i].ExceptionMsg;
    EXPECT_FALSE(log.events[i].Exception) << log.events[i].ExceptionMsg;
    seen.push_back(log.events[i].TaskIndex);
  }
  // Tasks of a threaded run may end in any order, so only the set of indices is compared; the run
  // end must still be last.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(log.events[5].TaskIndex, -1);
  EXPECT_TRUE(log.events[5].Finished);
  EXPECT_TRUE(c.AllDone());
  for (int i = 0; i < 5; ++i) EXPECT_GT(FileSize64(Out("t" + std::to_string(i) + ".avi")), 0);
  try {
    c.AddTask(test::VideoAudioMp4(), nullptr);  // still working until the list is cleared
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot AddTask while working.");
  }
  // Clearing the list is what ends the working state: the count drops to zero and AddTask succeeds
  // again.
  c.ClearTasks();
  EXPECT_EQ(c.TaskCount(), 0);
  EXPECT_GE(c.AddTask(test::VideoAudioMp4(), nullptr), 0);
}

TEST_F(ConverterTest, UnthreadedRunGoesInOrderInTheCallingThread) {
  Converter c;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) {
    order.push_back(i.TaskIndex);
    threads.push_back(std::this_thread::get_id());
  });
  for (int i = 0; i < 3; ++i) AddSmallTask(c, "u" + std::to_string(i) + ".avi");
  // With 0 the whole run happens inside this call, so the records are complete when it returns:
  // tasks in index order, then -1, all in this thread.
  c.StartTask(0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(c.AllDone());
}

TEST_F(ConverterTest, GuardsAndTheTaskWithoutOutput) {
  Converter c;
  TerminateLog log;
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) { log.Add(i); });
  ASSERT_GE(c.AddTask(test::VideoAudioMp4(), nullptr), 0);
  // The task has no output file, so it ends with an exception record instead of a finished one,
  // followed by the run end: two records in all.
  c.StartTask(0);
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_TRUE(log.events[0].Exception);
  EXPECT_FALSE(log.events[0].Finished);
  EXPECT_EQ(log.events[0].ExceptionMsg, "At least one output file must be specified");
  // Each call must throw with exactly this text even though the run is over, because the converter
  // counts as working until ClearTasks.
  const struct { const char* name; std::function<void()> call; } kGuarded[] = {
      {"Cannot StartTask while working.", [&] { c.StartTask(0); }},
      {"Cannot SetOutputFile while working.", [&] { c.SetOutputFile(0, Out("x.avi"), nullptr); }},
      {"Cannot RemoveTask while working.", [&] { c.RemoveTask(0); }},
  };
  for (const auto& g : kGuarded) {
    try {
      g.call();
      ADD_FAILURE() << g.name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), g.name);
    }
  }
  c.ClearTasks();
  // A task that never runs leaves no empty output behind (it is opened
  // under its temporary name).
  AddSmallTask(c, "never-run.avi");
  EXPECT_FALSE(fs::exists(Out("never-run.avi")));
  EXPECT_TRUE(TemporaryOutputExistsFor(Out("never-run.avi")));
  // Removing the task deletes its temporary output, and no final file appears in its place.
  c.RemoveTask(0);
  EXPECT_FALSE(fs::exists(Out("never-run.avi")));
  EXPECT_FALSE(TemporaryOutputExistsFor(Out("never-run.avi")));
  // A missing input gives -1 and an error message made of the path and the system's text.
  EXPECT_EQ(c.AddTask(Out("missing.avi"), nullptr), -1);
  EXPECT_EQ(c.LastErrMsg(), Out("missing.avi") + ": No such file or directory");
  // A value of 50 comes back as 100, while 250 is kept as given.
  c.SetProgressInterval(50);
  EXPECT_EQ(c.ProgressInterval(), 100);
  c.SetProgressInterval(250);
  EXPECT_EQ(c.ProgressInterval(), 250);
}

TEST_F(ConverterTest, StopDuringARunAndBeforeTasksStarted) {
  Converter c;
  TerminateLog log;
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) { log.Add(i); });
  // The first task is held at a known point: its first report mid-way pauses
  // it (the worker waits for this handler, so it cannot finish first).
  std::atomic<bool> paused{false};
  c.SetOnProgress([&](Converter& sender, ProgressInfo* p) {
    // FileIndex >= 0 picks reports about a file rather than the run, FrameNumber > 0 waits for a
    // picture to be done, and the flag makes the pause happen once.
    if (p->FileIndex >= 0 && p->FrameNumber > 0 && !paused) {
      sender.Pause();
      paused = true;
    }
  });
  c.SetProgressInterval(100);
  for (int i = 0; i < 3; ++i) AddSmallTask(c, "s" + std::to_string(i) + ".mp4");
  c.Task(0)->SetOption("re", "1");  // at the input's own pace: a report comes before the end
  c.StartTask(1);
  PumpUntil([&] { return paused.load(); });
  c.Stop(true);  // resumes the paused worker so that it sees the stop
  PumpUntil([&] { return log.Count() == 4; });
  ASSERT_EQ(log.events.size(), 4u);
  // Task 0, the one that was paused, reports first, and none of the three tasks counts as
  // finished.
  EXPECT_EQ(log.events[0].TaskIndex, 0);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(log.events[static_cast<size_t>(i)].Finished) << i;
  EXPECT_EQ(log.events[3].TaskIndex, -1);
  EXPECT_GT(FileSize64(Out("s0.mp4")), 0);  // what was converted is a finished file
  EXPECT_EQ(test::DecodeFile(Out("s0.mp4")).decodeErrors, 0);
  EXPECT_FALSE(fs::exists(Out("s2.mp4")));  // never started: its empty output is gone
}

TEST_F(ConverterTest, DestroyingDuringARunStopsAndJoins) {
  // Declared outside the converter's scope so that it can still be read after the destructor has
  // run.
  std::atomic<int> events{0};
  {
    Converter c;
    std::atomic<bool> bothRunning{false};
    std::atomic<int> reported[2] = {0, 0};
    c.SetOnTerminate([&](Converter&, const TerminateInfo&) { ++events; });
    c.SetOnProgress([&](Converter&, ProgressInfo* p) {
      ++events;
      // The index is checked before it counts into the two-element array; the flag turns true once
      // both tasks have reported a picture.
      if (p->FileIndex >= 0 && p->FrameNumber > 0 && p->TaskIndex >= 0 && p->TaskIndex < 2) ++reported[p->TaskIndex];
      bothRunning = reported[0] > 0 && reported[1] > 0;
    });
    c.SetProgressInterval(100);
    AddSmallTask(c, "d0.mp4");
    AddSmallTask(c, "d1.mp4");
    // At the inputs' own pace, so both are surely mid-way when destroyed.
    c.Task(0)->SetOption("re", "1");
    c.Task(1)->SetOption("re", "1");
    c.StartTask(2);
    PumpUntil([&] { return bothRunning.load(); });
  }
  // Both workers were stopped and joined; every event came before the end.
  const int atDestruction = events.load();
  // Processing pending calls after destruction must deliver nothing more: every event was handled
  // before the destructor returned.
  ProcessPendingMessages();
  EXPECT_EQ(events.load(), atDestruction);
  EXPECT_GE(atDestruction, 5);  // two reports, two tasks and the end of the run
  EXPECT_GT(FileSize64(Out("d0.mp4")), 0);
  EXPECT_GT(FileSize64(Out("d1.mp4")), 0);
}

TEST_F(ConverterTest, OptionTextAndRecordFields) {
  Converter c;
  const int index = c.AddTask(test::VideoAudioMp4(), nullptr);
  ASSERT_GE(index, 0);
  OutputOptions o;
  // The text mixes a literal <CRLF> marker and a real line break as separators, plus an upper-case
  // name; the checks below show that VCODEC and vb both take effect while " s" does not.
  o.ExtOptions = "  VCODEC=mpeg4<CRLF>vb=300000\r\n s=640x480";
  // AudioVolume 0 is passed on and Timestamp 0 writes a creation_time; with -1 for both below, the
  // volume stays 256 and no creation_time is written.
  o.AudioVolume = 0;
  o.Info.Timestamp = 0;
  o.Info.Title = "Test";
  ASSERT_TRUE(c.SetOutputFile(index, Out("text.avi"), &o)) << c.LastErrMsg();
  const EngineOutput& out = c.Task(index)->Output(0);
  // streams[0] is the video stream, as its mpeg4 encoder shows.
  ASSERT_EQ(out.streams.size(), 2u);
  EXPECT_STREQ(out.streams[0].encoder->name, "mpeg4");
  EXPECT_EQ(c.Task(index)->GenericOptions().CodecOpts[kVideo]->bit_rate, 300000);
  EXPECT_EQ(c.Task(index)->Options().audioVolume, 0);  // 0 is passed: it mutes
  EXPECT_NE(MetadataValue(out.ctx->metadata, "creation_time", ""), "");
  EXPECT_EQ(MetadataValue(out.ctx->metadata, "title", ""), "Test");
  // " s" reached the dispatcher with its blank: not the frame size.
  EXPECT_EQ(out.streams[0].encoderContext->width, 320);

  const int second = c.AddTask(test::VideoAudioMp4(), nullptr);
  OutputOptions plain;
  plain.AudioVolume = -1;
  plain.Info.Timestamp = -1;
  ASSERT_TRUE(c.SetOutputFile(second, Out("plain.avi"), &plain)) << c.LastErrMsg();
  EXPECT_EQ(c.Task(second)->Options().audioVolume, 256);
  EXPECT_EQ(MetadataValue(c.Task(second)->Output(0).ctx->metadata, "creation_time", ""), "");

  // Output 0 is already set, so outputs 1 to kMaxTaskFiles-1 fill the task to the limit the
  // message gives as 20; one more is refused.
  for (int i = 1; i < kMaxTaskFiles; ++i) ASSERT_TRUE(c.SetOutputFile(second, Out("more" + std::to_string(i) + ".avi"), nullptr)) << i;
  EXPECT_FALSE(c.SetOutputFile(second, Out("too-many.avi"), nullptr));
  EXPECT_EQ(c.LastErrMsg(), "max output files 20 reached");
  EXPECT_EQ(c.Task(second)->OutputCount(), 20);
}

// Average of the first plane of the first decoded picture.
double FirstPictureLuma(const std::string& path) {
  // Returns -1 when the file cannot be opened, has no video stream or yields no picture; otherwise
  // the mean of the bytes of plane 0 over width by height, a value from 0 to 255.
  OpenedInput in;
  FormatContextPtr ctx(lib::avformat.avformat_alloc_context());
  if (OpenInputFile(std::move(ctx), LibraryFileNameOf(path), nullptr, nullptr, in) < 0) return -1;
  lib::avformat.avformat_find_stream_info(in.ctx.get(), nullptr);
  const int v = lib::avformat.av_find_best_stream(in.ctx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) return -1;
  const AVCodec* codec = lib::avcodec.avcodec_find_decoder(in.ctx->streams[v]->codecpar->codec_id);
  CodecContextPtr dec(lib::avcodec.avcodec_alloc_context3(codec));
  lib::avcodec.avcodec_parameters_to_context(dec.get(), in.ctx->streams[v]->codecpar);
  lib::avcodec.avcodec_open2(dec.get(), codec, nullptr);
  PacketPtr pkt(lib::avcodec.av_packet_alloc());
  FramePtr frame(lib::avutil.av_frame_alloc());
  while (lib::avformat.av_read_frame(in.ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == v) {
      lib::avcodec.avcodec_send_packet(dec.get(), pkt.get());
      // Only the first frame the decoder gives back is measured; packets that give no frame yet
      // are unreferenced and reading goes on.
      if (lib::avcodec.avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
        double sum = 0;
        for (int y = 0; y < frame->height; ++y)
          for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
        return sum / (frame->width * frame->height);
      }
    }
    lib::avcodec.av_packet_unref(pkt.get());
  }
  return -1;
}

TEST_F(ConverterTest, CustomHookStopsRaisesAndLeavesFramesAlone) {
  const double source = FirstPictureLuma(test::VideoAudioMp4());
  struct Case {
    const char* name;
    std::function<void(HookInfo*)> handler;
    int expectedCalls;
    bool white;
  };
  // Frame numbers start at 1: setting StopHook at FrameNumber 10 leaves exactly 10 calls, yet all
  // 50 pictures are still written unchanged. A handler that throws and one that clears Update both
  // see every picture but leave the source's luma, and only the plain white fill reaches the file.
  const Case kCases[] = {
      {"stop10", [](HookInfo* h) { h->StopHook = h->FrameNumber == 10; }, 10, false},
      {"raises", [](HookInfo* h) {
         std::memset(h->Bitmap->Bits(), 255, static_cast<size_t>(h->Bitmap->Stride()) * h->Bitmap->Height());
         throw std::runtime_error("drawing failed");
       }, 50, false},
      {"noupdate", [](HookInfo* h) {
         std::memset(h->Bitmap->Bits(), 255, static_cast<size_t>(h->Bitmap->Stride()) * h->Bitmap->Height());
         h->Update = false;
       }, 50, false},
      {"white", [](HookInfo* h) {
         std::memset(h->Bitmap->Bits(), 255, static_cast<size_t>(h->Bitmap->Stride()) * h->Bitmap->Height());
       }, 50, true},
  };
  for (const Case& k : kCases) {
    Converter c;
    std::atomic<int> calls{0};
    std::atomic<std::int64_t> lastPts{-1};
    std::atomic<bool> ordered{true};
    c.SetOnCustomHook([&](Converter&, HookInfo* h) {
      ++calls;
      // PTS must never go back from one call to the next.
      if (h->PTS < lastPts) ordered = false;
      lastPts = h->PTS;
      k.handler(h);
    });
    OutputOptions o;
    o.CustomHook = true;
    o.FrameSize = "320x240";
    o.VideoCodec = "mpeg4";
    o.VideoBitrate = 2000000;
    const int index = c.AddTask(test::VideoAudioMp4(), nullptr);
    ASSERT_TRUE(c.SetOutputFile(index, Out(std::string(k.name) + ".avi"), &o)) << c.LastErrMsg();
    c.StartTask(0);
    EXPECT_EQ(calls.load(), k.expectedCalls) << k.name;
    EXPECT_TRUE(ordered) << k.name;
    // All 50 pictures are kept in every case, whether the hook stopped, threw or drew.
    EXPECT_EQ(test::DecodeFile(Out(std::string(k.name) + ".avi")).videoFrames, 50) << k.name;
    const double luma = FirstPictureLuma(Out(std::string(k.name) + ".avi"));
    if (k.white) {
      EXPECT_GT(luma, 230) << k.name;
    } else {
      // Within 3 of the source's mean: the drawing did not reach the file.
      EXPECT_NEAR(luma, source, 3) << k.name;
    }
  }
}

TEST_F(ConverterTest, VideoHookLibraryInvertsThePictures) {
  const double source = FirstPictureLuma(test::VideoAudioMp4());
  Converter c;
  const int index = c.AddTask(test::VideoAudioMp4(), nullptr);
  OutputOptions o;
  o.VideoCodec = "mpeg4";
  o.VideoBitrate = 2000000;
  o.ExtOptions = std::string("vhook=") + ZELVO_INVERT_HOOK + "|-x|unused";
  ASSERT_TRUE(c.SetOutputFile(index, Out("inverted.avi"), &o)) << c.LastErrMsg();
  c.StartTask(0);
  EXPECT_NEAR(FirstPictureLuma(Out("inverted.avi")), 255 - source, 4);

  Converter bad;
  const int other = bad.AddTask(test::VideoAudioMp4(), nullptr);
  OutputOptions missing;
  missing.ExtOptions = "vhook=/nonexistent/hook.so";
  EXPECT_FALSE(bad.SetOutputFile(other, Out("never.avi"), &missing));
  EXPECT_EQ(bad.LastErrMsg(), "Failed to add video hook function: /nonexistent/hook.so");
}

TEST_F(ConverterTest, ProgressGrowsToTheTotalAndPreviewsArrive) {
  Converter c;
  std::vector<ProgressInfo> reports;
  int previews = 0;
  // Plain variables serve here because the handlers run in this thread, which inMain confirms.
  bool inMain = true;
  const auto mainThread = std::this_thread::get_id();
  c.SetOnProgress([&](Converter&, ProgressInfo* p) {
    reports.push_back(*p);
    inMain = inMain && std::this_thread::get_id() == mainThread;
  });
  c.SetOnPreviewBitmap([&](Converter&, const PreviewInfo& p) {
    ++previews;
    // Previews come at the output's 160-pixel width, not at the source's.
    EXPECT_EQ(p.Bitmap->Width(), 160);
  });
  c.SetPreviewBitmap(true);
  c.SetProgressInterval(100);
  OutputOptions o;
  o.FrameSize = "160x120";
  o.VideoCodec = "mpeg4";
  const int index = c.AddTask(test::VideoAudioMp4(), nullptr);
  ASSERT_TRUE(c.SetOutputFile(index, Out("progress.avi"), &o));
  c.Task(index)->SetOption("re", "1");  // at the input's own pace: reports on the way
  std::atomic<bool> ended{false};
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) {
    if (i.TaskIndex == -1) ended = true;
  });
  c.StartTask(1);
  PumpUntil([&] { return ended.load(); });
  ASSERT_GE(reports.size(), 3u);
  EXPECT_TRUE(inMain);
  // The reported duration never goes back from one report to the next.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].CurrentDuration, reports[i - 1].CurrentDuration);
  const ProgressInfo& last = reports.back();
  // The last report is about the run, not a file, and counts all 50 pictures.
  EXPECT_EQ(last.FileIndex, -1);
  EXPECT_NEAR(static_cast<double>(last.CurrentDuration), static_cast<double>(last.TotalDuration), 40000 + 1);
  EXPECT_EQ(last.FrameNumber, 50);
  EXPECT_GT(previews, 5);
}

}  // namespace
