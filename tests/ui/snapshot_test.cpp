// Snapshot files: BMP and JPEG written from a bitmap and read back.
#include "ui/main/snapshot.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_media.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;

// Left half red, right half blue; an odd width leaves row padding.
void TwoColourPicture(int w, int h, Bitmap& b) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = b.ScanLine(y) + x * 3;
      const bool left = x < w / 2;
      p[0] = left ? 0 : 255;
      // The green channel ramps from 0 on the top row to 255 on the bottom one, so h must be at
      // least 2; with h = 17, row 8 gets 8 * 255 / 16 = 127.
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = left ? 255 : 0;
    }
  }
}

TEST(Snapshot, BmpRoundTripIsExact) {
  const std::string dir = test::FreshTestFolder("snapshot");
  Bitmap picture;
  TwoColourPicture(33, 17, picture);
  const std::string path = dir + "/a.bmp";
  std::string error;
  ASSERT_TRUE(WriteBmpFile(picture, path, &error)) << error;
  const QImage back(QString::fromStdString(path));
  ASSERT_EQ(back.size(), QSize(33, 17));
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 33; ++x) {
      const std::uint8_t* p = picture.ScanLine(y) + x * 3;
      // The bitmap holds each pixel as blue, green, red, so qRgb takes the bytes in reverse; the
      // left half has p[2] = 255 and reads back as pure red.
      ASSERT_EQ(back.pixel(x, y), qRgb(p[2], p[1], p[0])) << x << "," << y;
    }
  }
  // A 54-byte header, then 17 rows of 33 * 3 = 99 bytes, each padded up to the next multiple of 4,
  // which is 100; the file is 1754 bytes.
  EXPECT_EQ(fs::file_size(path), 54u + 17u * 100u);
}

TEST(Snapshot, JpegFollowsTheQuality) {
  const std::string dir = test::FreshTestFolder("snapshot");
  Bitmap picture;
  TwoColourPicture(160, 120, picture);
  std::string error;
  ASSERT_TRUE(WriteJpegFile(picture, 10, dir + "/low.jpg", &error)) << error;
  ASSERT_TRUE(WriteJpegFile(picture, 95, dir + "/high.jpg", &error)) << error;
  // A lower quality value must give a smaller file for the same picture.
  EXPECT_LT(fs::file_size(dir + "/low.jpg"), fs::file_size(dir + "/high.jpg"));
  const QImage back(QString::fromStdString(dir + "/high.jpg"));
  ASSERT_EQ(back.size(), QSize(160, 120));
  // Colours survive the compression: red on the left, blue on the right.
  EXPECT_GT(qRed(back.pixel(20, 60)), 200);
  EXPECT_LT(qBlue(back.pixel(20, 60)), 60);
  // x = 140 is at or past 160 / 2 = 80, so the pixel is in the blue half; x = 20 above is in the
  // red half.
  EXPECT_GT(qBlue(back.pixel(140, 60)), 200);
  EXPECT_LT(qRed(back.pixel(140, 60)), 60);
}

TEST(Snapshot, SavesOnlyTheChosenFilesAndReplacesOldOnes) {
  const std::string dir = test::FreshTestFolder("snapshot");
  Bitmap full, small;
  TwoColourPicture(64, 48, full);
  // 64 x 48 scaled to 24 x 18 keeps the 4:3 ratio.
  StretchBitmap(full, 24, 18, small);
  ASSERT_EQ(small.Width(), 24);
  ASSERT_EQ(small.Height(), 18);
  { std::ofstream(dir + "/Snapshot_small.jpg") << "old"; }

  SnapshotOptions only{false, true, false, true, 30};
  std::vector<std::string> errors;
  // Only the small JPEG is selected, so the file holding "old" must be overwritten and nothing
  // else created.
  const std::vector<std::string> written = SaveSnapshots(full, small, dir, only, &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(written, std::vector<std::string>{dir + "/Snapshot_small.jpg"});
  std::vector<std::string> names;
  // Directory order is unspecified, but exactly one entry is expected, so the comparison does not
  // depend on it.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Snapshot_small.jpg"});
  // Reading back 24 x 18 shows the small bitmap was written over the old text file.
  EXPECT_EQ(QImage(QString::fromStdString(written[0])).size(), QSize(24, 18));

  // A folder that is not there: every file fails, nothing is left behind.
  errors.clear();
  EXPECT_TRUE(SaveSnapshots(full, small, dir + "/missing", SnapshotOptions{}, &errors).empty());
  // errors gets one message per failed file, and the default options give four.
  EXPECT_EQ(errors.size(), 4u);
  // An empty picture writes nothing.
  errors.clear();
  EXPECT_TRUE(SaveSnapshots(Bitmap(), Bitmap(), dir, SnapshotOptions{}, &errors).empty());
  EXPECT_EQ(errors.size(), 4u);
}

}  // namespace
}  // namespace zelvo::ui
