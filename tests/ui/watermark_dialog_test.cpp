// The watermark dialog with a real player: live positions, what "&Ok"
// stores, the clear and reset buttons, and the two pages created disabled.
#include "ui/edit/watermark_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "support/edit_test_support.h"
#include "test_media.h"
#include "ui/main/snapshot.h"

namespace zelvo::ui {
namespace {

using test::ChildOf;
using test::TestRows;
using test::WaitUntil;

// Runs a WatermarkDialog modally over one generated 640x480 clip and checks how its text, image
// and effect controls land in the row's LvFilesRecord. SetUp adds and selects the clip before each
// test. Overlay writes a 40x30 BMP for the image page, and EnablePages turns on the text and
// effect pages, which the dialog creates disabled, so tests call it before they touch those
// controls. The dialog computes pixel positions from later preview pictures, so the test waits for
// them before it presses Ok. The record is then checked after RunModal returns.
class WatermarkDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PrepareWindowTests();
    rows.Add(test::Clip640x480());
    rows.selected = 0;
  }
  // A small red bitmap to blend in.
  std::string Overlay() {
    // The path is returned so a test can hand it to the browse chooser and compare it with the
    // stored PictureFile.
    const std::string path = test::FreshTestFolder("watermark") + "/logo.bmp";
    Bitmap b(40, 30);
    // Sets byte 2 of each 3-byte pixel to 255 across all 40x30 pixels.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) b.ScanLine(y)[x * 3 + 2] = 255;
    std::string error;
    // Uses EXPECT because the function returns a value: a failed write is reported, but the path
    // is still returned.
    EXPECT_TRUE(WriteBmpFile(b, path, &error)) << error;
    return path;
  }
  void EnablePages(WatermarkDialog& d) {
    ChildOf<QWidget>(d, "pageText")->setEnabled(true);
    ChildOf<QWidget>(d, "pageEffect")->setEnabled(true);
  }

  // Filled by SetUp; tests read rows.records[0] once the dialog has closed.
  TestRows rows;
};

TEST_F(WatermarkDialogTest, PagesAndLivePositionsStored) {
  const std::string logo = Overlay();
  WatermarkDialog dialog(rows, nullptr);
  // The chooser stands in for the file dialog behind btnBrows, so it returns the logo path with no
  // user input.
  dialog.SetBrowseChooser([&] { return QString::fromStdString(logo); });
  test::RunModal(dialog, [&] {
    EXPECT_TRUE(dialog.windowTitle().startsWith("Water Mark  "));
    EXPECT_FALSE(ChildOf<QWidget>(dialog, "pageText")->isEnabled());
    EXPECT_FALSE(ChildOf<QWidget>(dialog, "pageEffect")->isEnabled());
    EXPECT_EQ(dialog.findChild<QTabWidget*>()->currentWidget()->objectName(), "pageImage");
    EnablePages(dialog);
    ChildOf<QTextEdit>(dialog, "edtFont")->setPlainText("Zelvo");
    ChildOf<QSlider>(dialog, "trcTextHoriz")->setValue(50);
    ChildOf<QSlider>(dialog, "trcTextVert")->setValue(50);
    // Slider and edit box are linked, so setting the slider to 50 shows 50 in the box.
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtTextHoriz")->text(), "50");
    ChildOf<QPushButton>(dialog, "btnBrows")->click();
    EXPECT_EQ(ChildOf<QLineEdit>(dialog, "edtAddImage")->text().toStdString(), logo);
    // Loading an image enables its alpha slider; Clear Image disables it again.
    EXPECT_TRUE(ChildOf<QSlider>(dialog, "trcImageAlpha")->isEnabled());
    ChildOf<QSlider>(dialog, "trcImageHoriz")->setValue(25);
    ChildOf<QSlider>(dialog, "trcImageVert")->setValue(10);
    // The second transparency style is stored as PictureBlend 2.
    ChildOf<QRadioButton>(dialog, "rbTransparent2")->setChecked(true);
    ChildOf<QSlider>(dialog, "trcBrightness")->setValue(300);
    // Slider and spin box stay in step in both directions, as the exposure pair shows next.
    EXPECT_EQ(ChildOf<QSpinBox>(dialog, "spedtBrightness")->value(), 300);
    ChildOf<QSpinBox>(dialog, "spedtExposure")->setValue(20);
    EXPECT_EQ(ChildOf<QSlider>(dialog, "trcExposure")->value(), 20);
    // The hook computes the positions on the next pictures.
    ASSERT_TRUE(WaitUntil([&] {
      const LivePositions p = dialog.Positions();
      // Positions are percentages of the 640x480 frame: text at 50% gives 320,240, and the image
      // at 25% of 640 and 10% of 480 gives 160,48.
      return p.TextX == 320 && p.TextY == 240 && p.PictureX == 160 && p.PictureY == 48;
    }));
    ChildOf<QPushButton>(dialog, "btnOk")->click();
  });
  const LvFilesRecord& r = rows.records[0];
  EXPECT_EQ(r.WatermarkText, "Zelvo");
  EXPECT_EQ(r.TextX, 320);
  EXPECT_EQ(r.TextY, 240);
  // Both the computed pixel positions and the slider percentages are stored.
  EXPECT_EQ(r.TextXPercent, 50);
  EXPECT_EQ(r.TextYPercent, 50);
  EXPECT_EQ(r.PictureFile, logo);
  EXPECT_EQ(r.PictureX, 160);
  EXPECT_EQ(r.PictureY, 48);
  EXPECT_EQ(r.PictureXPercent, 25);
  EXPECT_EQ(r.PictureYPercent, 10);
  EXPECT_EQ(r.PictureBlend, 2);
  EXPECT_EQ(r.Brightness, 300);
  EXPECT_EQ(r.Exposure, 20);

  // Shown anew: the row's values come back; Reset and Clear Image then "&Ok".
  WatermarkDialog again(rows, nullptr);
  // A new dialog loads the stored row back into its controls.
  test::RunModal(again, [&] {
    EXPECT_TRUE(ChildOf<QRadioButton>(again, "rbTransparent2")->isChecked());
    EXPECT_EQ(ChildOf<QSlider>(again, "trcImageHoriz")->value(), 25);
    EXPECT_EQ(ChildOf<QTextEdit>(again, "edtFont")->toPlainText(), "Zelvo");
    EnablePages(again);
    ChildOf<QPushButton>(again, "btnReset")->click();
    // Reset returns the effect values to their defaults; brightness becomes 255.
    EXPECT_EQ(ChildOf<QSpinBox>(again, "spedtBrightness")->value(), 255);
    ChildOf<QPushButton>(again, "btnClearImage")->click();
    EXPECT_FALSE(again.HasPictureHolder());
    EXPECT_FALSE(ChildOf<QSlider>(again, "trcImageAlpha")->isEnabled());
    ChildOf<QPushButton>(again, "btnOk")->click();
  });
  // Reset gives brightness 255, contrast 0, saturation 255 and exposure 0; the cleared image
  // leaves an empty file, alpha 125 and zero positions.
  EXPECT_EQ(r.Brightness, 255);
  EXPECT_EQ(r.Contrast, 0);
  EXPECT_EQ(r.Saturation, 255);
  EXPECT_EQ(r.Exposure, 0);
  EXPECT_EQ(r.PictureFile, "");
  EXPECT_EQ(r.PictureAlpha, 125);
  EXPECT_EQ(r.PictureX, 0);
  EXPECT_EQ(r.PictureY, 0);
  EXPECT_EQ(r.PictureXPercent, 0);
  EXPECT_EQ(r.PictureYPercent, 0);
}

TEST_F(WatermarkDialogTest, BlendStyleAndFontListsWithoutText) {
  rows.records[0].PictureBlend = 3;  // anything but 1 opens style 2
  WatermarkDialog dialog(rows, nullptr);
  test::RunModal(dialog, [&] {
    EXPECT_TRUE(ChildOf<QRadioButton>(dialog, "rbTransparent2")->isChecked());
    EnablePages(dialog);
    QTextEdit* text = ChildOf<QTextEdit>(dialog, "edtFont");
    const QFont before = text->font();
    ChildOf<QComboBox>(dialog, "suiFontSizeCmb")->setCurrentText("40");
    // Changing the size list while the text box is empty leaves the box's font as it was.
    EXPECT_EQ(text->font().pointSize(), before.pointSize()) << "no text: the font stays";
    text->setPlainText("A");
    // Once text is present, the font takes the size chosen in the list, 40.
    EXPECT_EQ(text->font().pointSize(), 40) << "the next text takes the lists' values";
    ChildOf<QCheckBox>(dialog, "suiChkBold")->setChecked(true);
    EXPECT_TRUE(text->font().bold());
    ChildOf<QPushButton>(dialog, "btnClearText")->click();
    // Clear Text disables the text position sliders.
    EXPECT_FALSE(ChildOf<QSlider>(dialog, "trcTextHoriz")->isEnabled());
    ChildOf<QPushButton>(dialog, "btnCancel")->click();
  });
  // Cancel stores nothing, so PictureBlend keeps 3 and rows.changes stays 0.
  EXPECT_EQ(rows.records[0].PictureBlend, 3);
  EXPECT_EQ(rows.changes, 0);
}

}  // namespace
}  // namespace zelvo::ui
