// A row trimmed, cropped and watermarked through the three dialogs of the
// main window, then converted with Start: the output keeps the marked range,
// has the format's frame size, and carries the picture watermark where it
// was placed while the rest shows the source.
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "media/bitmap.h"
#include "media/media_probe.h"
#include "player/headless_surface.h"
#include "player/preview_player.h"
#include "support/edit_test_support.h"
#include "support/window_test_support.h"
#include "ui/edit/trim_dialog.h"
#include "ui/edit/watermark_dialog.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/main_edits.h"
#include "ui/main/main_window.h"
#include "ui/main/snapshot.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;

// The first picture of a file, as the player decodes it.
void FirstPicture(const std::string& path, Bitmap& out) {
  HeadlessSurface surface(320, 240);
  PreviewPlayer player;
  player.SetDisableAudio(true);
  ASSERT_TRUE(player.OpenMedia(path, &surface, true)) << player.LastErrMsg();
  std::int64_t pts = -1;
  ASSERT_TRUE(test::WaitFor([&] {
    player.CaptureFrameEx(pts);
    return pts >= 0;
  }, 10000));
  const Bitmap& shown = player.CaptureFrame();
  out.SetSize(shown.Width(), shown.Height());
  std::memcpy(out.Bits(), shown.Bits(), static_cast<size_t>(shown.Stride()) * shown.Height());
  player.CloseMedia(true);
}

TEST(EditRunTest, TrimmedCroppedWatermarkedRowConvertsThroughStart) {
  test::PrepareWindowTests();
  test::ObservingActions actions;
  test::WindowFolder folder;
  MainWindow window(actions, folder.SettingsPath());
  window.show();
  ASSERT_EQ(window.AddFiles({test::Clip640x480()}), 1);

  // A red overlay, opaque, at the top-left corner.
  const std::string logo = folder.Root() + "/logo.bmp";
  {
    Bitmap red(96, 72);
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 96; ++x) red.ScanLine(y)[x * 3 + 2] = 255;
    std::string error;
    ASSERT_TRUE(WriteBmpFile(red, logo, &error)) << error;
  }

  std::int64_t start = 0, end = 0;
  test::WhenModal("frmTrim", [&](QWidget* w) {
    auto* trim = static_cast<TrimDialog*>(w);
    ASSERT_TRUE(test::WaitFor([&] { return trim->PositionUs() > 300000; }, 10000));
    test::Click(w, "btnOk1");
    start = trim->StartUs();
    ASSERT_TRUE(test::WaitFor([&] { return trim->PositionUs() > start + 1200000; }, 10000));
    test::Click(w, "btnOk2");
    end = trim->EndUs();
    test::Click(w, "btnOk");
  });
  window.Edits().OpenTrim();
  ASSERT_GT(end - start, 1000000);

  test::WhenModal("frmCrop", [&](QWidget* w) {
    w->findChild<QSpinBox*>("spedUp")->setValue(10);
    w->findChild<QSpinBox*>("spedLeft")->setValue(7);
    test::Click(w, "btnOk");
  });
  window.Edits().OpenCrop();

  test::WhenModal("frmWaterMark", [&](QWidget* w) {
    auto* dialog = static_cast<WatermarkDialog*>(w);
    dialog->SetBrowseChooser([&] { return QString::fromStdString(logo); });
    test::Click(w, "btnBrows");
    w->findChild<QSlider*>("trcImageAlpha")->setValue(255);
    test::Click(w, "btnOk");
  });
  window.Edits().OpenWatermark();

  const LvFilesRecord& row = window.Model().Row(0).record;
  ASSERT_EQ(row.TrimStart, start);
  ASSERT_EQ(row.TrimLength, end - start);
  ASSERT_EQ(row.CropTop, 18);
  ASSERT_EQ(row.CropLeft, 12);
  ASSERT_EQ(row.PictureFile, logo);

  window.Actions().start->trigger();  // returns once the run is over

  std::vector<std::string> outputs;
  for (const auto& e : fs::directory_iterator(folder.Output())) outputs.push_back(e.path().string());
  ASSERT_EQ(outputs.size(), 1u);
  MediaProbe probe;
  ASSERT_TRUE(probe.ProbeFile(outputs[0]));
  ASSERT_GE(probe.VideoStreamCount(), 1);
  VideoStreamInfo video;
  probe.GetVideoStreamInfo(probe.FirstVideoStream(), video);
  FileStreamInfo file;
  probe.GetFileStreamInfo(file);
  probe.CloseFile();
  // The kept range, within one frame: the pictures' count times their period.
  const double frame = video.FrameRateNum > 0 ? 1e6 * video.FrameRateDen / video.FrameRateNum : 40000.0;
  const test::DecodedFacts decoded = test::DecodeFile(outputs[0]);
  EXPECT_LE(std::fabs(decoded.videoFrames * frame - static_cast<double>(end - start)), frame)
      << decoded.videoFrames << " pictures of " << frame << " us, kept " << (end - start) << " us";
  EXPECT_EQ(decoded.decodeErrors, 0);

  // Full-screen zoom: the picture fills the format's frame.
  Bitmap out;
  FirstPicture(outputs[0], out);
  ASSERT_EQ(out.Width(), video.Width);
  ASSERT_EQ(out.Height(), video.Height);
  // The overlay (96 x 72 source pixels less the 12 x 18 cropped off, of the
  // 628 x 462 kept) covers the top-left corner; the rest is the source's
  // pattern, red only here and there.
  const auto red = [&](int x, int y) {
    const std::uint8_t* p = out.ScanLine(y) + x * 3;
    return p[2] > 180 && p[1] < 90 && p[0] < 90;
  };
  const int boxW = out.Width() * 84 / 628 - 2, boxH = out.Height() * 54 / 462 - 2;
  int inside = 0, insideRed = 0, outside = 0, outsideRed = 0;
  for (int y = 0; y < out.Height(); ++y) {
    for (int x = 0; x < out.Width(); ++x) {
      const bool inBox = x < boxW && y < boxH;
      const bool nearBox = x < boxW + 4 && y < boxH + 4;
      if (inBox) {
        ++inside;
        insideRed += red(x, y);
      } else if (!nearBox) {
        ++outside;
        outsideRed += red(x, y);
      }
    }
  }
  EXPECT_GT(insideRed, inside * 9 / 10) << insideRed << " of " << inside;
  EXPECT_LT(outsideRed, outside / 4) << outsideRed << " of " << outside;
  window.close();
}

}  // namespace
}  // namespace zelvo::ui
