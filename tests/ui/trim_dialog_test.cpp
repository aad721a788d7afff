// The trim dialog with a real player on a generated clip.
#include "ui/edit/trim_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/edit_test_support.h"
#include "test_media.h"
#include "media/bitmap.h"
#include "player/preview_player.h"
#include "ui/widgets/selection_slider.h"

namespace zelvo::ui {
namespace {

using test::ChildOf;
using test::TestRows;
using test::WaitUntil;

// Drives a TrimDialog modally over a TestRows that holds one generated three-second clip. It reads
// the dialog's widgets by object name and reads its StartUs, EndUs and PositionUs accessors while
// the real player runs. Each test builds its rows and dialog, then calls test::RunModal with a
// lambda that acts inside the modal loop and must end that loop through Ok, Cancel or reject.
// Checks placed after RunModal read what the dialog wrote back into rows.records and rows.trimmed.
// The same dialog object can be run modally a second time, and that run starts from the marks it
// stored.
class TrimDialogTest : public ::testing::Test {
 protected:
  // Runs before every test; the fixture keeps no members, so each test builds its own rows and
  // dialog.
  void SetUp() override { test::PrepareWindowTests(); }

};

// Marks are taken from the live play position, so their exact values differ between runs; the test
// compares against what the dialog reports rather than fixed numbers.
TEST_F(TrimDialogTest, MarksStartAndEndAndStoresThem) {
  TestRows rows;
  rows.Add(test::Clip640x480());
  rows.selected = 0;
  TrimDialog dialog(rows, nullptr);
  // Set inside the modal lambda so the checks after RunModal can compare the stored row against
  // them.
  std::int64_t start = 0, end = 0;
  test::RunModal(dialog, [&] {
    EXPECT_EQ(dialog.windowTitle(), "Trim");
    EXPECT_EQ(dialog.size(), QSize(615, 435));
    // The player is already playing when the dialog opens, which shows as Play disabled and Pause
    // enabled.
    EXPECT_FALSE(ChildOf<QToolButton>(dialog, "imgbtnPlay")->isEnabled());
    EXPECT_TRUE(ChildOf<QToolButton>(dialog, "imgbtnpause")->isEnabled());
    EXPECT_TRUE(ChildOf<QLabel>(dialog, "lblLength")->text().startsWith("Duration:    00:00:03"));
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtStart")->text(), "00:00:00.000");
    // With no trim stored, the end box holds the whole three-second length.
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtEnd")->text(), "00:00:03.000");
    // Playing: the seek bar is on and follows the position.
    EXPECT_TRUE(ChildOf<SelectionSlider>(dialog, "trcPreview")->isEnabled());
    // Waits for 0.4 s of playback so the start mark is past zero; ASSERT leaves the lambda if the
    // player never gets there.
    ASSERT_TRUE(WaitUntil([&] { return dialog.PositionUs() > 400000; }));
    // btnOk1 copies the current position into the start mark, so StartUs read straight after the
    // click equals PositionUs.
    ChildOf<QPushButton>(dialog, "btnOk1")->click();
    start = dialog.StartUs();
    EXPECT_EQ(start, dialog.PositionUs());
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtStart")->text(), TimeText(start));
    // Waiting until 0.8 s past the start makes end - start at least 800000 us, so the stored
    // length is positive.
    ASSERT_TRUE(WaitUntil([&] { return dialog.PositionUs() > start + 800000; }));
    ChildOf<QPushButton>(dialog, "btnOk2")->click();
    end = dialog.EndUs();
    // The length box uses the same TimeText format as the mark boxes.
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtTrimLength")->text(), TimeText(end - start));
    EXPECT_GT(ChildOf<SelectionSlider>(dialog, "trcPreview")->SelEnd(), ChildOf<SelectionSlider>(dialog, "trcPreview")->SelStart());
    ChildOf<QPushButton>(dialog, "btnOk")->click();
  });
  EXPECT_EQ(rows.records[0].TrimStart, start);
  EXPECT_EQ(rows.records[0].TrimLength, end - start);
  // trimmed holds whole seconds, the microsecond length divided by 1000000 with truncation; for
  // example, 1200000 us gives 1.
  EXPECT_EQ(rows.trimmed[0], (end - start) / 1000000);
  // Closed, the player reports no position: the marking buttons do nothing.
  ChildOf<QPushButton>(dialog, "btnOk1")->click();
  // The start mark keeps the value from the first run.
  EXPECT_EQ(dialog.StartUs(), start);

  // Shown again (the same object): the length box shows end - start, Reset
  // then Ok gives back the whole file.
  test::RunModal(dialog, [&] {
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtStart")->text(), TimeText(start));
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtEnd")->text(), TimeText(end));
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtTrimLength")->text(), TimeText(end - start));
    ChildOf<QPushButton>(dialog, "btnReset")->click();
    // Reset returns both marks to the whole clip, so the length reads the full three seconds
    // again.
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtTrimLength")->text(), "00:00:03.000");
    ChildOf<QPushButton>(dialog, "btnOk")->click();
  });
  // A whole-file trim is stored as zero start and zero length, while trimmed still records the 3 s
  // length.
  EXPECT_EQ(rows.records[0].TrimStart, 0);
  EXPECT_EQ(rows.records[0].TrimLength, 0);
  EXPECT_EQ(rows.trimmed[0], 3);
}

TEST_F(TrimDialogTest, DrawsTheRowsEditsUntilTheEndAndAgainAfterPlay) {
  TestRows rows;
  rows.Add(test::Clip640x480());
  rows.selected = 0;
  // Brightness 0 turns the picture black; the crop frame is green.
  rows.records[0].Brightness = 0;
  rows.records[0].CropLeft = 100;
  TrimDialog dialog(rows, nullptr);
  test::RunModal(dialog, [&] {
    // Waits for 0.2 s of playback so a decoded picture is on screen before capturing.
    ASSERT_TRUE(WaitUntil([&] { return dialog.PositionUs() > 200000; }));
    std::int64_t pts = -1;
    const Bitmap& shown = dialog.Player().CaptureFrameEx(pts);
    ASSERT_EQ(shown.Width(), 640);
    // Row 240, column 320 is the centre of the 640x480 frame, at 3 bytes per pixel.
    const std::uint8_t* middle = shown.ScanLine(240) + 320 * 3;
    EXPECT_LT(middle[0] + middle[1] + middle[2], 40) << "brightness 0 drawn";
    // Column 100 is the CropLeft edge where the crop frame is drawn; with blue, green, red byte
    // order, byte 1 is green and byte 2 is red.
    const std::uint8_t* frame = shown.ScanLine(240) + 100 * 3;
    EXPECT_GT(frame[1], frame[2] + 40) << "green crop frame";
    // To the end: rewound, paused, edits off; play turns them on again.
    ASSERT_TRUE(WaitUntil([&] { return dialog.Ended(); }, 15000));
    EXPECT_TRUE(ChildOf<QToolButton>(dialog, "imgbtnPlay")->isEnabled());
    EXPECT_FALSE(ChildOf<SelectionSlider>(dialog, "trcPreview")->isEnabled());
    EXPECT_EQ(ChildOf<QLabel>(dialog, "lblLength")->text(), "00:00:00");
    ChildOf<QToolButton>(dialog, "imgbtnPlay")->click();
    EXPECT_FALSE(dialog.Ended());
    EXPECT_TRUE(ChildOf<SelectionSlider>(dialog, "trcPreview")->isEnabled());
    // Cancel leaves the row untouched, so no length and no trimmed value are stored.
    ChildOf<QPushButton>(dialog, "btnCancel")->click();
  });
  EXPECT_EQ(rows.records[0].TrimLength, 0);
  EXPECT_FALSE(rows.trimmed[0].has_value());
}

TEST_F(TrimDialogTest, LongSourceNameIsShortened) {
  const std::string dir = test::FreshTestFolder("trim");
  const std::string name = dir + "/" + std::string(60, 'n') + ".mp4";
  std::string error;
  test::ClipOptions clip;
  clip.path = name;
  clip.seconds = 1.0;
  ASSERT_TRUE(test::WriteClip(clip, &error)) << error;
  TestRows rows;
  rows.Add(name);
  TrimDialog dialog(rows, nullptr);  // no row selected: the first is taken
  test::RunModal(dialog, [&] {
    const QString shown = ChildOf<QLabel>(dialog, "lblSourceName")->text();
    // The label keeps the first 44 characters of the full path, then "...", the extension and two
    // spaces.
    EXPECT_EQ(shown, QString::fromStdString(name).left(44) + "...mp4  ");
    dialog.reject();
  });
  // Opening with no row selected selects row 0 in the rows.
  EXPECT_EQ(rows.selected, 0);
}

}  // namespace
}  // namespace zelvo::ui
