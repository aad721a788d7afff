// The arithmetic of the preview panel and the edit dialogs, as tables.
#include "ui/edit/edit_math.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ui {
namespace {

// Microseconds in a second; every time in these tables is in microseconds.
constexpr std::int64_t kSecond = 1000000;

// TimeText gives hours, minutes, seconds and milliseconds with at least two hour digits; ClockText
// rounds to whole seconds and does not pad the hours. For example, 3723456789 us is 1 h 2 min
// 3.456 s.
TEST(EditMath, TimeTexts) {
  struct Case {
    std::int64_t us;
    const char* time;
    const char* clock;
  };
  const std::vector<Case> cases = {
      {0, "00:00:00.000", "0:00:00"},
      {3723456789LL, "01:02:03.456", "1:02:03"},
      {36000000000LL, "10:00:00.000", "10:00:00"},
      {360000000000LL, "100:00:00.000", "100:00:00"},
      {3725600000LL, "01:02:05.600", "1:02:06"},  // the length rounds to whole seconds
      {205000000LL, "00:03:25.000", "0:03:25"},
      {2500000LL, "00:00:02.500", "0:00:02"},  // halves go to the even second
      {3500000LL, "00:00:03.500", "0:00:04"},
      {-1, "00:00:00.000", "0:00:00"},  // an unknown length shows as nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeText(c.us).toStdString(), c.time) << c.us;
    EXPECT_EQ(ClockText(c.us).toStdString(), c.clock) << c.us;
  }
  // Seconds with three decimals: 125400000 us gives 125.400, and 7005000 us gives 7.005.
  EXPECT_EQ(SecondsText(125400000LL).toStdString(), "125.400 Second");
  EXPECT_EQ(SecondsText(7 * kSecond + 5000).toStdString(), "7.005 Second");
}

TEST(EditMath, SourceNames) {
  // 13 characters of folder plus 33 plus ".mp4" make exactly 50, the longest name kept whole.
  const QString fifty = "/media/clips/" + QString(33, 'a') + ".mp4";  // 50 characters
  ASSERT_EQ(fifty.size(), 50);
  EXPECT_EQ(ShortSourceName(fifty), fifty);
  const QString sixty = "/media/clips/" + QString(43, 'b') + ".mp4";
  ASSERT_EQ(sixty.size(), 60);
  // Past 50 characters the name is cut to its first 44, followed by "...", the extension without
  // its dot, and two spaces.
  EXPECT_EQ(ShortSourceName(sixty), sixty.left(44) + "...mp4  ");
  // A dot in a folder name is no extension.
  const QString noExt = "/media/cl.ips/" + QString(50, 'c');
  // With no extension, only ".." and the two spaces follow the 44 characters.
  EXPECT_EQ(ShortSourceName(noExt), noExt.left(44) + "..  ");

  // The watermark caption keeps names up to 55 characters; at 56 it cuts to 50 and adds "...avi"
  // and two spaces.
  const QString fiftyFive = "/m/" + QString(48, 'd') + ".avi";
  ASSERT_EQ(fiftyFive.size(), 55);
  EXPECT_EQ(WatermarkCaption(fiftyFive), "Water Mark  " + fiftyFive);
  const QString fiftySix = "/m/" + QString(49, 'e') + ".avi";
  EXPECT_EQ(WatermarkCaption(fiftySix), "Water Mark  " + fiftySix.left(50) + "...avi  ");
}

TEST(EditMath, SeekBars) {
  // The target is position times duration over bar width: 186 of 372 over 10 s gives 5 s, 1 of 3
  // over 10 gives 3.33, truncated to 3, and a zero width gives 0.
  EXPECT_EQ(SeekTarget(186, 372, 10 * kSecond), 5 * kSecond);
  EXPECT_EQ(SeekTarget(1, 3, 10), 3);  // truncated
  EXPECT_EQ(SeekTarget(5, 0, 10 * kSecond), 0);
  // The inverse gives the bar pixel: 3723456789 times 372 is about 1.4e12, beyond 32 bits, over
  // 360000000000 gives 3.8, truncated to 3; a zero or negative duration gives 0.
  EXPECT_EQ(BarPosition(5 * kSecond, 372, 10 * kSecond), 186);
  EXPECT_EQ(BarPosition(3723456789LL, 372, 360000000000LL), 3);  // no 32-bit overflow
  EXPECT_EQ(BarPosition(kSecond, 372, 0), 0);
  EXPECT_EQ(BarPosition(kSecond, 372, -1), 0);
}

// A length of 0 means up to the end of the file, start plus length gives the end, and a negative
// start becomes 0.
TEST(EditMath, TrimPointsOnShowing) {
  struct Case {
    std::int64_t start, length, duration;
    TrimPoints expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 10 * kSecond, {0, 10 * kSecond}},
      {2 * kSecond, 3 * kSecond, 10 * kSecond, {2 * kSecond, 5 * kSecond}},
      {2 * kSecond, 0, 10 * kSecond, {2 * kSecond, 10 * kSecond}},
      {-5, 0, 10 * kSecond, {0, 10 * kSecond}},
  };
  for (const Case& c : cases) {
    const TrimPoints p = TrimPointsOf(c.start, c.length, c.duration);
    EXPECT_EQ(p.StartUs, c.expected.StartUs);
    EXPECT_EQ(p.EndUs, c.expected.EndUs);
  }
}

// With a 10.4 s file, a span shorter than 1 ms, reversed, running past the duration or ending at
// it stores length 0. The column shows whole seconds, truncated: 10.4 gives 10 and 5.5 gives 5,
// and there is no column when the duration is 0 or unknown.
TEST(EditMath, TrimOkRules) {
  const std::int64_t d = 10 * kSecond + 400000;
  struct Case {
    const char* what;
    std::int64_t start, end, duration;
    std::int64_t trimStart, trimLength;
    std::optional<std::int64_t> column;
  };
  const std::vector<Case> cases = {
      {"reset then ok keeps the whole file", 0, d, d, 0, 0, 10},
      {"end without start", 0, 4 * kSecond, d, 0, 4 * kSecond, 4},
      {"a proper span", 2 * kSecond, 7500000, d, 2 * kSecond, 5500000, 5},
      {"a span under 1 ms", kSecond, kSecond + 999, d, kSecond, 0, 0},
      {"exactly 1 ms is kept", kSecond, kSecond + 1000, d, kSecond, 1000, 0},
      {"short of the whole file by under 1 ms", 500, d, d, 500, 0, 10},
      {"end before start", 5 * kSecond, 3 * kSecond, d, 5 * kSecond, 0, 10},
      {"end past the duration", kSecond, d + 1, d, kSecond, 0, 10},
      {"nothing marked, no duration", 0, 0, 0, 0, 0, std::nullopt},
      {"unknown duration", 0, 0, -1, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const TrimResult r = TrimOnOk(c.start, c.end, c.duration);
    EXPECT_EQ(r.TrimStart, c.trimStart) << c.what;
    EXPECT_EQ(r.TrimLength, c.trimLength) << c.what;
    EXPECT_EQ(r.ColumnSeconds, c.column) << c.what;
  }
}

// The picture is scaled to fit inside the area with its shape kept and is centred: 640x480 becomes
// 338 wide with 16 columns at each side, 1280x360 fills the width, and a zero side gives no fit.
TEST(EditMath, FittingIntoThePreviewArea) {
  struct Case {
    int w, h, areaW, areaH;
    std::optional<Edges> fit;
  };
  const std::vector<Case> cases = {
      {640, 480, 370, 253, Edges{16, 0, 354, 253}},
      {1280, 360, 370, 253, Edges{0, 74, 370, 179}},
      {370, 253, 370, 253, Edges{0, 0, 370, 253}},
      {0, 480, 370, 253, std::nullopt},
      {640, 0, 370, 253, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FitInArea(c.w, c.h, c.areaW, c.areaH), c.fit) << c.w << "x" << c.h;
  // The crop extent sits one pixel inside the fit, from (17, 1) to (353, 252), so 336 x 251, the
  // geometry the crop dialog works with.
  const std::optional<Edges> extent = CropExtent(640, 480, 370, 253);
  ASSERT_TRUE(extent);
  EXPECT_EQ(*extent, (Edges{17, 1, 353, 252}));
  EXPECT_EQ(extent->Width(), 336);
  EXPECT_EQ(extent->Height(), 251);
}

// Margins are ordered Up, Down, Left, Right, scaled from picture to video size, rounded, then
// lowered to an even number: Up 10 times 480/251 is about 19.1, then 19, then 18, and Left 7 times
// 640/336 is about 13.3, then 13, then 12.
TEST(EditMath, MarginsInSourcePixels) {
  struct Case {
    Margins view;
    int picW, picH, videoW, videoH;
    Margins source;
  };
  const std::vector<Case> cases = {
      {{10, 0, 7, 0}, 336, 251, 640, 480, {18, 0, 12, 0}},
      {{0, 0, 0, 0}, 336, 251, 640, 480, {0, 0, 0, 0}},
      {{7, 9, 3, 1}, 336, 251, 336, 251, {6, 8, 2, 0}},  // same size: only made even
      {{5, 0, 0, 0}, 100, 100, 100, 50, {2, 0, 0, 0}},   // 2.5 rounds to 2
      {{7, 0, 0, 0}, 100, 100, 100, 50, {4, 0, 0, 0}},   // 3.5 rounds to 4
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CropInSource(c.view, c.picW, c.picH, c.videoW, c.videoH), c.source) << c.view.Up << "," << c.view.Left;
  }
}

// The four stored zoom names map to indices 0 to 3; any other name, "pan" and the empty string
// included, maps to 0, and Ok then stores "full".
TEST(EditMath, CropZoom) {
  struct Case {
    const char* stored;
    int index;
    const char* onOk;
  };
  const std::vector<Case> cases = {{"full", 0, "full"}, {"lbox", 1, "lbox"}, {"orig", 2, "orig"},
                                   {"cent", 3, "cent"}, {"pan", 0, "full"},  {"", 0, "full"}};
  for (const Case& c : cases) {
    EXPECT_EQ(CropZoomIndex(c.stored), c.index) << c.stored;
    EXPECT_EQ(CropZoomOnOk(CropZoomIndex(c.stored), c.stored), c.onOk) << c.stored;
  }
}

TEST(EditMath, TrackerKeptInsideThePicture) {
  // The picture spans x 100 to 436 and y 50 to 301; Bounds are left, top, width and height, and
  // the last two arguments are the press position.
  const PictureGeometry g{100, 50, 336, 251};
  struct Case {
    const char* what;
    Bounds moved;
    int mouseX, mouseY, leftSpin, rightSpin;
    Bounds expected;
    Margins spins;
  };
  // Spins follow from the fitted box: Up 80-50=30, Down 301-180=121, Right 436-250=186. Past the
  // left edge the box returns to 100 plus the Left spin, 20, which gives 120. Past the right and
  // bottom edges it goes back to (150, 80) and is stretched to 286 x 221.
  const std::vector<Case> cases = {
      {"inside, untouched", {150, 80, 100, 100}, 50, 50, 50, 186, {150, 80, 100, 100}, {30, 121, 50, 186}},
      {"past the left edge: back to the Left margin", {95, 80, 100, 100}, 50, 50, 20, 0, {120, 80, 100, 100},
       {30, 121, 20, 216}},
      {"past the top edge: to the edge", {150, 40, 100, 100}, 50, 50, 50, 0, {150, 50, 100, 100}, {0, 151, 50, 186}},
      {"past right and bottom: back to the press point, stretched", {400, 330, 100, 100}, 50, 50, 50, 186,
       {150, 80, 286, 221}, {30, 0, 50, 0}},
      {"right edge dragged past the picture", {150, 80, 300, 100}, 295, 50, 50, 186, {150, 80, 286, 100},
       {30, 121, 50, 0}},
  };
  for (const Case& c : cases) {
    const TrackerFit f = FitTrackerAfterMove(g, c.moved, c.mouseX, c.mouseY, c.leftSpin, c.rightSpin, 150, 80);
    EXPECT_EQ(f.Tracker, c.expected) << c.what;
    EXPECT_EQ(f.Spins, c.spins) << c.what;
  }
}

// Up 10 moves the top to 60 and leaves 241 rows; Last keeps the values last applied and SavedTop
// the top edge.
TEST(EditMath, SpinEdits) {
  const PictureGeometry g{100, 50, 336, 251};
  SpinState s;
  s.Tracker = TrackerForMargins(g, {});
  s.Spins.Up = 10;
  s = ApplySpinChange(g, s, CropSide::Up);
  EXPECT_EQ(s.Tracker, (Bounds{100, 60, 336, 241}));
  EXPECT_EQ(s.Last.Up, 10);
  EXPECT_EQ(s.SavedTop, 60);

  // A negative spin value is clamped to 0.
  s.Spins.Left = -3;
  s = ApplySpinChange(g, s, CropSide::Left);
  EXPECT_EQ(s.Spins.Left, 0);
  EXPECT_EQ(s.Tracker.Left, 100);

  // A rectangle 10 pixels high refuses to shrink further, but may grow.
  s.Spins = {10, 231, 0, 0};
  s = ApplySpinChange(g, s, CropSide::Down);
  ASSERT_EQ(s.Tracker.Height, 10);
  s.Spins.Up = 11;
  s = ApplySpinChange(g, s, CropSide::Up);
  EXPECT_EQ(s.Spins.Up, 10);
  EXPECT_EQ(s.Tracker.Height, 10);
  s.Spins.Down = 232;
  s = ApplySpinChange(g, s, CropSide::Down);
  EXPECT_EQ(s.Spins.Down, 231);
  s.Spins.Up = 9;
  s = ApplySpinChange(g, s, CropSide::Up);
  EXPECT_EQ(s.Tracker, (Bounds{100, 59, 336, 11}));
}

// The pixel position is side times percent over 100, truncated: 352 times 33 is 11616, which gives
// 116. A negative pixel stores both values as 0.
TEST(EditMath, WatermarkPositions) {
  struct Case {
    int side, percent, pixels;
  };
  const std::vector<Case> cases = {{640, 50, 320}, {480, 50, 240}, {352, 33, 116}, {352, 100, 352}, {0, 50, 0},
                                   {352, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(LivePosition(c.side, c.percent), c.pixels) << c.side << " " << c.percent;
  EXPECT_EQ(StorePosition(116, 33), (StoredPosition{116, 33}));
  EXPECT_EQ(StorePosition(-1, 40), (StoredPosition{0, 0}));
}

// Within each format full size comes before small, and BMP files come before JPEG ones; with no
// format ticked the list is empty, and each entry carries its Small and Jpeg flags.
TEST(EditMath, SnapshotFileChoice) {
  const auto names = [](bool full, bool small, bool bmp, bool jpg) {
    std::vector<std::string> n;
    for (const SnapshotFile& f : SnapshotFiles(full, small, bmp, jpg)) n.push_back(f.Name);
    return n;
  };
  EXPECT_EQ(names(true, true, true, true), (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_small.bmp",
                                                                     "Snapshot_full.jpg", "Snapshot_small.jpg"}));
  EXPECT_EQ(names(false, true, false, true), (std::vector<std::string>{"Snapshot_small.jpg"}));
  EXPECT_EQ(names(true, false, true, false), (std::vector<std::string>{"Snapshot_full.bmp"}));
  EXPECT_TRUE(names(true, true, false, false).empty());
  const std::vector<SnapshotFile> small = SnapshotFiles(false, true, true, true);
  ASSERT_EQ(small.size(), 2u);
  EXPECT_TRUE(small[0].Small && !small[0].Jpeg);
  EXPECT_TRUE(small[1].Small && small[1].Jpeg);
}

}  // namespace
}  // namespace zelvo::ui
