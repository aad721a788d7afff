// Picture and sound output: the aspect rectangle, the picture area, the
// hook, capture, and the samples that reach the sound device.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "media/bitmap.h"
#include "player/display_geometry.h"
#include "player/headless_surface.h"
#include "player/preview_player.h"
#include "player_test_support.h"

namespace zelvo::test {
namespace {

// Each case derives a display aspect and fits it centred in the area. In "wider area" 4:3 at
// height 400 needs 533.3 wide; the expected 532 leaves (800 - 532) / 2 = 134 on each side. In
// "taller area" 16:9 at width 400 needs 225 high; the expected 224 gives Y = (400 - 224) / 2 = 88.
TEST(AspectRectangleTest, KeepsTheDisplayAspectInsideTheArea) {
  const struct {
    const char* what;
    float aspectRatio;
    int picW, picH, sarNum, sarDen;
    // Both rectangles use the X, Y, Width, Height fields that the loop compares one by one.
    SurfaceRect area, expected;
  } cases[] = {
      {"sample aspect 16:15 fills 4:3", 0, 720, 576, 16, 15, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"-1 stretches to the area", -1, 320, 240, 1, 1, {0, 0, 640, 360}, {0, 0, 640, 360}},
      {"1.7777 letterboxes 4:3", 1.7777f, 320, 240, 1, 1, {0, 0, 640, 480}, {0, 60, 640, 360}},
      {"wider area: bars left and right", 0, 320, 240, 1, 1, {0, 0, 800, 400}, {134, 0, 532, 400}},
      {"taller area: bars top and bottom", 0, 320, 180, 0, 1, {0, 0, 400, 400}, {0, 88, 400, 224}},
      {"unset sample aspect counts as square", 0, 320, 240, 0, 0, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"area offset is kept", 0, 320, 240, 1, 1, {10, 20, 800, 400}, {144, 20, 532, 400}},
      {"-1 without an area uses the picture", -1, 320, 180, 1, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  // The offset case works the same way: the 134 bars of the plain 800x400 case move by the area's
  // X of 10 to give 144.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The sample aspect scales the picture's own ratio: 720 / 576 × 16 / 15 = 4 / 3, which exactly
    // fills 640x480. A 0 numerator or denominator counts as square.
    const double aspect =
        DisplayAspect(c.aspectRatio, c.picW, c.picH, c.sarNum, c.sarDen, c.area.Width, c.area.Height);
    const SurfaceRect r = AspectRectangle(aspect, c.area);
    EXPECT_EQ(r.X, c.expected.X);
    EXPECT_EQ(r.Y, c.expected.Y);
    EXPECT_EQ(r.Width, c.expected.Width);
    EXPECT_EQ(r.Height, c.expected.Height);
  }
  // With -1 and no area there is nothing to stretch to, so the picture's own 320 / 180 = 16 / 9 is
  // used.
  EXPECT_NEAR(DisplayAspect(-1, 320, 180, 1, 1, 0, 0), 16.0 / 9.0, 1e-9);
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadMediaLibrariesForTests(); }

  HeadlessSurface surface{320, 240};
  EventRecorder events;
  // Members are destroyed in reverse order, so the player goes before the recorder and surface it
  // may still report to.
  PreviewPlayer player;  // goes first: it may still report while closing
};

TEST_F(OutputTest, CaptureBeforeTheFirstPictureIsBlackAtTheCodecSize) {
  int width = 0, height = 0;
  std::int64_t pts = 0;
  bool black = false;
  // Nothing is shown before the file-open event returns.
  player.SetOnFileOpen([&](PreviewPlayer& p, std::int64_t, int, int, int&, int&) {
    // Called inside the file-open event, before any picture exists; the expected result is a
    // bitmap at the codec size with pts -1.
    const Bitmap& b = p.CaptureFrameEx(pts);
    width = b.Width();
    height = b.Height();
    black = true;
    // Rows hold three bytes per pixel, so each row checks Width() * 3 bytes, and every one must be
    // zero.
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width() * 3; ++x) black = black && b.ScanLine(y)[x] == 0;
  });
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(pts, -1);
  EXPECT_TRUE(black);

  // Once two pictures have been shown, the capture must carry a real, non-negative time.
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 2; }));
  const Bitmap& shown = player.CaptureFrameEx(pts);
  EXPECT_GE(pts, 0);
  EXPECT_EQ(shown.Width(), 320);
  EXPECT_EQ(shown.Height(), 240);
}

TEST_F(OutputTest, HookDrawingReachesTheShownAndTheCapturedPicture) {
  std::atomic<int> calls{0};
  std::atomic<int> size{0};
  player.SetHook(true);
  player.SetOnHook([&](PreviewPlayer&, Bitmap& b, std::int64_t) {
    // Width and height are packed into one atomic: 320 × 10000 + 240 = 3200240. The hook thread
    // then writes a single value the test can check at once.
    size = b.Width() * 10000 + b.Height();
    // Whitens the top-left 32x32 pixel block, three bytes per pixel, so both later checks can look
    // for it at pixel (10, 10).
    for (int y = 0; y < 32; ++y) std::memset(b.ScanLine(y), 255, 32 * 3);
    ++calls;
  });
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 3; }));
  EXPECT_GE(calls.load(), 3);
  EXPECT_EQ(size.load(), 320 * 10000 + 240);
  int w = 0, h = 0;
  const auto luma = surface.LastLuma(w, h);
  ASSERT_EQ(w, 320);
  // Pixel (10, 10) lies inside the whitened block, so the shown picture's luma must be near white.
  EXPECT_GE(luma[static_cast<size_t>(10) * w + 10], 230);
  const Bitmap& captured = player.CaptureFrame();
  ASSERT_EQ(captured.Width(), 320);
  // All three bytes of the captured pixel must also be near white, so the capture holds the hook's
  // drawing.
  for (int i = 0; i < 3; ++i) EXPECT_GE(captured.ScanLine(10)[10 * 3 + i], 230);
}

TEST_F(OutputTest, ExceptionInTheHookIsLoggedAndThePictureStillShows) {
  LogCapture log;
  player.SetHook(true);
  player.SetOnHook([](PreviewPlayer&, Bitmap&, std::int64_t) { throw std::runtime_error("drawing failed"); });
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  // Waits for both the pictures and the logged message, so a throwing hook neither stops
  // presentation nor goes unreported.
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 3 && log.Contains("Error occurs OnHook: drawing failed"); }));
  // Lines already on their way to the main thread reach the capture while it
  // is still alive.
  player.CloseMedia(true);
}

TEST_F(OutputTest, PictureAreaComesFromTheFileOpenEventOrTheSurface) {
  // Left at 0, the area is the surface's size.
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  EXPECT_EQ(player.ScreenWidth(), 320);
  EXPECT_EQ(player.ScreenHeight(), 240);
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 1; }));
  EXPECT_EQ(surface.Pictures().back().Target.Width, 320);
  player.CloseMedia(true);

  player.SetScreenWidth(0);
  player.SetScreenHeight(0);
  player.SetOnFileOpen([](PreviewPlayer&, std::int64_t, int, int, int& sw, int& sh) {
    sw = 200;
    sh = 100;
  });
  const int before = surface.PictureCount();
  ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &surface, false)) << player.LastErrMsg();
  EXPECT_EQ(player.ScreenWidth(), 200);
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() > before; }));
  const SurfaceRect r = surface.Pictures().back().Target;
  // A 4:3 picture in the 200x100 area from the event needs 133.3 wide; the expected 132 leaves
  // (200 - 132) / 2 = 34 on the left.
  EXPECT_EQ(r.X, 34);
  EXPECT_EQ(r.Y, 0);
  EXPECT_EQ(r.Width, 132);
  EXPECT_EQ(r.Height, 100);

  // A resized surface changes the area.
  surface.Resize(160, 120);
  // 160x120 is itself 4:3, so the whole new area is filled and the width follows the surface.
  ASSERT_TRUE(PumpUntil([&] { return surface.Pictures().back().Target.Width == 160; }));
  EXPECT_EQ(player.ScreenWidth(), 160);
}

TEST_F(OutputTest, NewAspectRatioRedrawsThePausedPictureAndTheSameOneDoesNothing) {
  events.Attach(player);
  ASSERT_TRUE(player.OpenMedia(WideClip(), &surface, false)) << player.LastErrMsg();
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() >= 2; }));
  player.Pause();
  int shown = -1;
  // Repeats until a 300 ms pump adds no picture, so later counts are not muddied by pictures
  // decoded before the pause.
  while (shown != surface.PictureCount()) {
    shown = surface.PictureCount();
    PumpFor(300ms);
  }
  EXPECT_EQ(surface.Pictures().back().Target.Height, 180);  // 16:9 letterboxed in 4:3
  player.SetAspectRatio(-1);
  // -1 stretches to the whole 320x240 surface, and exactly one redraw must follow while paused.
  ASSERT_TRUE(PumpUntil([&] { return surface.PictureCount() == shown + 1; }));
  EXPECT_EQ(surface.Pictures().back().Target.Height, 240);
  // The same value a second time must not add a picture.
  player.SetAspectRatio(-1);
  PumpFor(300ms);
  EXPECT_EQ(surface.PictureCount(), shown + 1);
  EXPECT_TRUE(player.IsPaused());
}

// Plays the tone through the "disk" driver and returns the samples written.
std::vector<std::int16_t> PlayToDisk(PreviewPlayer& player, const std::string& out, EventRecorder& events) {
  // The previous driver setting is kept so the environment can be restored for later tests.
  const char* oldDriver = std::getenv("SDL_AUDIODRIVER");
  const std::string restore = oldDriver ? oldDriver : "";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  player.SetDisableDisplay(true);
  events.Attach(player);
  const bool opened = player.OpenMedia(AudioOnlyWav(), nullptr, false);
  EXPECT_TRUE(opened) << player.LastErrMsg();
  if (opened) {
    EXPECT_TRUE(PumpUntil([&] { return events.Has(PlayState::psEnd); }));
    player.CloseMedia(true);
  }
  // Restored even if the open failed, so no other test inherits the disk driver.
  if (restore.empty()) ::unsetenv("SDL_AUDIODRIVER");
  else ::setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
  ::unsetenv("SDL_DISKAUDIOFILE");
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is read as raw 16-bit samples; an odd trailing byte is dropped by the division.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST_F(OutputTest, VolumeAndMuteShapeThePlayedSamplesWhileTheClockRuns) {
  // The tone's peak is 0.3 of full scale: 9830.
  const struct {
    int volume;
    bool mute;
    int peak;
  } cases[] = {{128, false, 9830}, {64, false, 4915}, {0, false, 0}, {128, true, 0}};
  const std::string folder = FreshTestFolder("player");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << (c.mute ? " muted" : ""));
    EventRecorder ev;
    PreviewPlayer p;
    p.SetAudioVolume(c.volume);
    p.SetMute(c.mute);
    const auto samples = PlayToDisk(p, folder + "/out-" + std::to_string(c.volume) + (c.mute ? "m" : ""), ev);
    // At least the tone's length went through the device.
    EXPECT_GE(samples.size(), 2u * 44100u * 2u - 2u * 4096u);
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(peak, c.peak, 2);
    // The clock ran to the end although nothing may have been heard.
    ASSERT_FALSE(ev.positions.empty());
    // Reaching 1900000 shows that silence from volume 0 or mute does not stall the reported
    // position.
    EXPECT_GE(ev.positions.back(), 1900000);
  }
}

}  // namespace
}  // namespace zelvo::test
