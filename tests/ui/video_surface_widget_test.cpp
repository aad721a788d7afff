// The windows' video surface on the screenless platform: pictures handed
// over from another thread are scaled into their rectangle and painted, the
// last one stays on expose, and size changes reach the listener.
#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/dispatcher.h"
#include "player/preview_player.h"
#include "test_media.h"
#include "ui/widgets/video_surface_widget.h"

namespace zelvo::test {
namespace {

bool ProcessUntil(const std::function<bool()>& pred, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    ProcessPendingMessages();
  }
  return true;
}

struct Listener : SurfaceListener {
  std::vector<std::pair<int, int>> sizes;
  int exposes = 0;
  void SurfaceResized(int w, int h) override { sizes.emplace_back(w, h); }
  void SurfaceExposed() override { ++exposes; }
};

TEST(VideoSurfaceWidgetTest, PaintsAPictureFromAnotherThreadInsideItsRectangle) {
  LoadMediaLibrariesForTests();
  VideoSurfaceWidget widget;
  Listener listener;
  widget.SetListener(&listener);
  widget.resize(320, 240);
  widget.show();
  ASSERT_TRUE(ProcessUntil([&] { return widget.AreaSize().Width == 320; }));
  EXPECT_FALSE(listener.sizes.empty());

  // A white 64x48 picture, shown in a 160x120 rectangle in the middle.
  std::vector<std::uint8_t> y(64 * 48, 235), uv(32 * 24, 128);
  std::thread presenter([&] {
    SurfacePicture p;
    p.Data[0] = y.data();
    p.Data[1] = uv.data();
    p.Data[2] = uv.data();
    p.LineSize[0] = 64;
    p.LineSize[1] = p.LineSize[2] = 32;
    p.Width = 64;
    p.Height = 48;
    widget.PresentPicture(p, SurfaceRect{80, 60, 160, 120});
  });
  presenter.join();
  ASSERT_TRUE(ProcessUntil([&] { return widget.PresentCount() == 1; }));
  const QImage shown = widget.Composed();
  EXPECT_GE(qGray(shown.pixel(160, 120)), 240);
  EXPECT_EQ(qGray(shown.pixel(10, 10)), 0);
  EXPECT_EQ(qGray(shown.pixel(300, 230)), 0);
  // A paint (an expose) shows the same picture again.
  widget.repaint();
  EXPECT_GE(qGray(widget.grab().toImage().pixel(160, 120)), 240);

  widget.resize(200, 100);
  ASSERT_TRUE(ProcessUntil([&] { return !listener.sizes.empty() && listener.sizes.back() == std::make_pair(200, 100); }));
  widget.SetListener(nullptr);
}

TEST(VideoSurfaceWidgetTest, ShowsAPlayersPictures) {
  LoadMediaLibrariesForTests();
  VideoSurfaceWidget widget;
  widget.resize(320, 240);
  widget.show();
  {
    PreviewPlayer player;
    ASSERT_TRUE(player.OpenMedia(VideoAudioMp4(), &widget, false)) << player.LastErrMsg();
    ASSERT_TRUE(ProcessUntil([&] { return widget.PresentCount() >= 3; }));
    player.CloseMedia(true);
  }
  // The test pattern is not black.
  const QImage shown = widget.Composed();
  EXPECT_GT(qGray(shown.pixel(160, 120)), 16);
}

}  // namespace
}  // namespace zelvo::test
