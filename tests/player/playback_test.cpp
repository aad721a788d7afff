// The player on generated clips: playing, pausing, seeking, the end, the
// kinds of input, failures and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/media_probe.h"
#include "player/headless_surface.h"
#include "player/playback.h"
#include "player/player_core.h"
#include "player/preview_player.h"
#include "player_test_support.h"

namespace zelvo::test {
namespace {

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadMediaLibrariesForTests(); }

  // Pictures presented from index `from` on whose time lies in [lo, hi].
  int PicturesBetween(size_t from, double lo, double hi) const {
    const auto pictures = surface.Pictures();
    int n = 0;
    for (size_t i = from; i < pictures.size(); ++i) n += pictures[i].Pts >= lo && pictures[i].Pts <= hi;
    return n;
  }

  HeadlessSurface surface{320, 240};
  EventRecorder events;
  PreviewPlayer player;  // goes first: it may still report while closing
};

TEST_F(PlaybackTest, VideoAudioClipPlaysPausesResumesSeeksAndEndsOnce) {
  events.Attach(player);
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psPlay) && surface.PictureCount() >= 3; }));

  player.Pause();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psPause); }));
  EXPECT_TRUE(player.IsPaused());
  const double pausedAt = player.MasterClock();
  PumpFor(300ms);
  EXPECT_NEAR(player.MasterClock(), pausedAt, 0.1) << "the clock runs on while paused";

  player.Resume();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psResume); }));
  EXPECT_FALSE(player.IsPaused());

  const size_t beforeSeek = surface.Pictures().size();
  player.Seek(0, true, 1000000);
  ASSERT_TRUE(PumpUntil([&] { return PicturesBetween(beforeSeek, 0.9, 2.0) > 0; }));

  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psEnd); }));
  FileStreamInfo info;
  player.Probe().GetFileStreamInfo(info);
  // The position runs on to the duration after the last picture.
  EXPECT_TRUE(PumpUntil([&] { return !events.positions.empty() && events.positions.back() == info.Duration; }));

  // The windows rewind this way after the end.
  const size_t beforeRewind = surface.Pictures().size();
  player.Seek(4, false, 0);
  player.Pause();
  // The first picture, or on a busy machine one just after it (a late
  // picture is dropped when the next one is already waiting).
  ASSERT_TRUE(PumpUntil([&] {
    return PicturesBetween(beforeRewind, 0.0, 0.1) >= 1 && events.states.back() == PlayState::psPause;
  }));
  EXPECT_TRUE(player.IsPaused());
  std::int64_t pts = 0;
  player.CaptureFrameEx(pts);
  std::string shown;
  const auto pictures = surface.Pictures();
  for (size_t i = beforeRewind; i < pictures.size(); ++i) shown += std::to_string(pictures[i].Pts) + " ";
  EXPECT_LT(pts, 500000) << "shown after the rewind: " << shown;  // a few pictures may follow the pause
  PumpFor(300ms);
  EXPECT_EQ(events.Count(PlayState::psEnd), 1);

  player.CloseMedia(true);
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psStop); }));
  EXPECT_FALSE(player.IsOpen());
}

TEST_F(PlaybackTest, AudioOnlyClipDrawsTheWaveformAndReportsAudioClockPositions) {
  events.Attach(player);
  ASSERT_TRUE(player.OpenMedia(AudioOnlyMp3(), &surface, false)) << player.LastErrMsg();
  Bitmap drawing;
  // A waveform: white pixels away from the centre and separator lines.
  const auto waveDrawn = [&] {
    surface.CopyLastDrawing(drawing);
    if (drawing.Height() < 240) return false;
    int white = 0;
    for (int y : {55, 65, 175, 185})
      for (int x = 0; x < drawing.Width(); ++x) white += drawing.ScanLine(y)[x * 3] == 255;
    return white > 0;
  };
  ASSERT_TRUE(PumpUntil(waveDrawn));
  EXPECT_EQ(surface.PictureCount(), 0);
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psEnd); }));
  ASSERT_GE(events.positions.size(), 3u);
  for (size_t i = 1; i < events.positions.size(); ++i) EXPECT_GE(events.positions[i], events.positions[i - 1]);
  FileStreamInfo info;
  player.Probe().GetFileStreamInfo(info);
  // The decoded sound may be a little shorter than the container says
  // (encoder delay and padding).
  EXPECT_NEAR(static_cast<double>(events.positions.back()), static_cast<double>(info.Duration), 100000.0);
}

TEST_F(PlaybackTest, VideoOnlyClipIsPacedByItsOwnClock) {
  events.Attach(player);
  ASSERT_TRUE(player.OpenMedia(VideoOnlyClip(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psEnd); }));
  const auto pictures = surface.Pictures();
  ASSERT_GE(pictures.size(), 5u);
  // Shown over about the clip's own time, not as fast as decoding goes (a
  // late first picture may shorten the span a little; a busy machine may
  // lengthen it).
  const double span = std::chrono::duration<double>(pictures.back().When - pictures.front().When).count();
  EXPECT_GE(span, 0.75 * (pictures.back().Pts - pictures.front().Pts));
  EXPECT_EQ(events.Count(PlayState::psEnd), 1);
}

TEST_F(PlaybackTest, StillImageHasNoDurationAndNoEnd) {
  events.Attach(player);
  std::int64_t duration = -2;
  int fw = 0, fh = 0;
  player.SetOnFileOpen([&](PreviewPlayer&, std::int64_t d, int w, int h, int&, int&) {
    duration = d;
    fw = w;
    fh = h;
  });
  ASSERT_TRUE(player.OpenMedia(StillImageBmp(), &surface, false)) << player.LastErrMsg();
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(fw, 64);
  EXPECT_EQ(fh, 48);
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 1; }));
  PumpFor(500ms);
  EXPECT_FALSE(events.Has(PlayState::psEnd));
  EXPECT_TRUE(events.positions.empty());
}

TEST_F(PlaybackTest, FailedOpenReturnsFalseWithTheReasonAndSendsNoState) {
  const std::string missing = FixtureDir() + "/no such file.mp4";
  const struct {
    std::string file;
    VideoSurface* surface;
    std::vector<std::string> texts;
  } cases[] = {
      {missing, &surface, {missing, "No such file or directory"}},
      {RandomBytesFile(), &surface, {RandomBytesFile(), "Invalid data found when processing input"}},
      {VideoAudioMp4(), nullptr, {"SDL_GetVideoInfo() failed"}},
  };
  events.Attach(player);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_FALSE(player.OpenMedia(c.file, c.surface, false));
    for (const auto& text : c.texts) EXPECT_NE(player.LastErrMsg().find(text), std::string::npos) << player.LastErrMsg();
    EXPECT_FALSE(player.IsOpen());
  }
  PumpFor(200ms);
  EXPECT_TRUE(events.states.empty());
}

TEST_F(PlaybackTest, SeekWhilePausedStaysPausedAndShowsOneNewPicture) {
  events.Attach(player);
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 2; }));
  player.Pause();
  // Pictures decoded before the pause may still come out; wait until none do.
  int shown = -1;
  while (shown != surface.PictureCount()) {
    shown = surface.PictureCount();
    PumpFor(300ms);
  }
  ASSERT_LT(surface.Pictures().back().Pts, 1.2);
  const size_t beforeSeek = surface.Pictures().size();
  player.Seek(0, true, 1500000);
  ASSERT_TRUE(PumpUntil([&] { return PicturesBetween(beforeSeek, 1.3, 2.0) >= 1; }));
  PumpFor(400ms);
  EXPECT_EQ(PicturesBetween(beforeSeek, 1.3, 2.0), 1);
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(events.states.back(), PlayState::psPause);
  EXPECT_FALSE(player.IsSeeking());
}

TEST_F(PlaybackTest, PauseAndResumeQueuedBeforeDeliveryArriveAsResume) {
  std::vector<PlayState> states;
  // The first state is delivered in the main thread while the delivery
  // thread waits for it, so both changes queue up behind it.
  player.SetOnState([&](PreviewPlayer& p, PlayState s) {
    states.push_back(s);
    if (s == PlayState::psPlay) {
      p.Pause();
      p.Resume();
    }
  });
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return states.size() >= 2; }));
  PumpFor(200ms);
  EXPECT_EQ(states, (std::vector<PlayState>{PlayState::psPlay, PlayState::psResume}));
}

TEST_F(PlaybackTest, SecondSeekWhileOneIsPendingIsIgnored) {
  player::PlayerCore core(player);
  player::PlaybackContext ctx;
  ctx.Player = &core;
  player::PlaybackSeek(core, ctx, 0, false, 1000, 0);
  player::PlaybackSeek(core, ctx, 1, false, 2000, 5);
  std::lock_guard<std::mutex> guard(ctx.SeekLock);
  EXPECT_TRUE(ctx.SeekReq);
  EXPECT_EQ(ctx.SeekPos, 1000);
  EXPECT_EQ(ctx.SeekRel, 0);
  EXPECT_EQ(ctx.SeekFlags, 0);
  EXPECT_TRUE(core.Seeking);
  EXPECT_FALSE(core.SeekDone.IsSet());
}

// Positions reported while the main thread was busy, still queued when the
// file closes, would overwrite the stopped state a window shows after the close.
TEST_F(PlaybackTest, NoPositionArrivesAfterAWaitedClose) {
  events.Attach(player);
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psPlay) && events.positions.size() >= 2; }));
  // Not pumping: the delivery thread waits on one event and more positions
  // queue up behind it while the clip plays on.
  const double from = player.MasterClock();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (player.MasterClock() < from + 0.3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_GE(player.MasterClock(), from + 0.3);
  player.CloseMedia(true);
  const size_t atClose = events.positions.size();
  ASSERT_TRUE(PumpUntil([&] { return events.Has(PlayState::psStop); }));
  EXPECT_EQ(events.positions.size(), atClose);
}

TEST_F(PlaybackTest, CloseWithWaitReturnsWhileTheReaderIsBlockedInARead) {
  const std::string fifo = FreshTestFolder("player") + "/blocked.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ifstream in(AudioOnlyWav(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 300000u);
  std::mutex lock;
  std::condition_variable cond;
  bool release = false;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    // Most of the file, then nothing more: the reader waits inside read().
    const size_t part = bytes.size() - 40000;
    size_t done = 0;
    while (done < part) {
      const ssize_t n = ::write(fd, bytes.data() + done, part - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    written = true;
    std::unique_lock<std::mutex> guard(lock);
    cond.wait(guard, [&] { return release; });
    ::close(fd);
  });
  const bool opened = player.OpenMedia(fifo, &surface, false);
  EXPECT_TRUE(opened) << player.LastErrMsg();
  if (opened) {
    ASSERT_TRUE(PumpUntil([&] { return written.load(); }));
    PumpFor(300ms);  // lets the reader take what was written and block
    const auto start = std::chrono::steady_clock::now();
    player.CloseMedia(true);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 4s) << "the close waited for the blocked read";
    EXPECT_FALSE(player.IsOpen());
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
  }
  cond.notify_all();
  writer.join();
  EXPECT_TRUE(player::WaitForDetachedReaders(10s));
}

TEST_F(PlaybackTest, ClosingOnePlayerLeavesTheOtherPlaying) {
  HeadlessSurface otherSurface(320, 240);
  EventRecorder otherEvents;
  PreviewPlayer other;
  otherEvents.Attach(other);
  // The test driver has a single sound device, so the first player shows
  // pictures only; its open and close still start and stop the sound system.
  ASSERT_TRUE(player.OpenMedia(VideoOnlyClip(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(other.OpenMedia(AudioOnlyWav(), &otherSurface, false)) << other.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return otherEvents.positions.size() >= 2; }));
  player.CloseMedia(true);
  const size_t before = otherEvents.positions.size();
  ASSERT_TRUE(PumpUntil([&] { return otherEvents.Has(PlayState::psEnd); }));
  EXPECT_GT(otherEvents.positions.size(), before) << "the other player's clock stopped";
  other.CloseMedia(true);
}

}  // namespace
}  // namespace zelvo::test
