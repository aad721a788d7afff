// The crop dialog with a real player on a 640 x 480 clip: the still's
// geometry, the spin edits and the tracker, and what "Ok" stores.
#include "ui/edit/crop_dialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "support/edit_test_support.h"
#include "test_media.h"
#include "ui/widgets/rect_tracker.h"

namespace zelvo::ui {
namespace {

using test::ChildOf;
using test::TestRows;
using test::WaitUntil;

class CropDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PrepareWindowTests();
    rows.Add(test::Clip640x480());
    rows.selected = 0;
  }
  QRect InArea(CropDialog& d, QRect r) {
    return r.translated(-ChildOf<QWidget>(d, "imgPreview")->pos());
  }
  void Mouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }

  TestRows rows;
};

TEST_F(CropDialogTest, GeometryMarginsAndStoredCrop) {
  rows.records[0].Zoom = "pan";
  CropDialog dialog(rows, nullptr);
  test::RunModal(dialog, [&] {
    EXPECT_EQ(dialog.windowTitle(), "Crop");
    // The 640 x 480 picture in the 370 x 253 area: columns 16..353, the
    // tracker (17, 1)-(353, 252).
    const PictureGeometry g = CropDialog::Geometry();
    EXPECT_EQ(g.PicWidth, 336);
    EXPECT_EQ(g.PicHeight, 251);
    EXPECT_EQ(InArea(dialog, dialog.Tracker().geometry()), QRect(17, 1, 336, 251));
    EXPECT_TRUE(dialog.Tracker().isVisible());

    ChildOf<QSpinBox>(dialog, "spedUp")->setValue(10);
    ChildOf<QSpinBox>(dialog, "spedLeft")->setValue(7);
    EXPECT_EQ(InArea(dialog, dialog.Tracker().geometry()), QRect(24, 11, 329, 241));

    // Down until the rectangle is 10 high: Up may no longer grow.
    ChildOf<QSpinBox>(dialog, "spedDown")->setValue(231);
    EXPECT_EQ(dialog.Tracker().height(), 10);
    ChildOf<QSpinBox>(dialog, "spedUp")->setValue(11);
    EXPECT_EQ(ChildOf<QSpinBox>(dialog, "spedUp")->value(), 10);
    EXPECT_EQ(dialog.Tracker().height(), 10);
    ChildOf<QSpinBox>(dialog, "spedDown")->setValue(0);

    // The hook's pictures reach the still area, drawn with the row's edits.
    ASSERT_TRUE(WaitUntil([&] { return dialog.HasPreviewPicture(); }));
    ChildOf<QPushButton>(dialog, "btnOk")->click();
  });
  const LvFilesRecord& r = rows.records[0];
  EXPECT_EQ(r.CropUpView, 10);
  EXPECT_EQ(r.CropLeftView, 7);
  EXPECT_EQ(r.CropDownView, 0);
  EXPECT_EQ(r.CropRightView, 0);
  EXPECT_EQ(r.CropTop, 18);
  EXPECT_EQ(r.CropLeft, 12);
  EXPECT_EQ(r.CropBottom, 0);
  EXPECT_EQ(r.CropRight, 0);
  EXPECT_EQ(r.Zoom, "full");
}

TEST_F(CropDialogTest, DragPastRightAndBottomAndTheFrameOnThePreview) {
  rows.records[0].Zoom = "orig";
  rows.records[0].CropUpView = 10;
  rows.records[0].CropLeftView = 7;
  rows.records[0].CropTop = 18;
  rows.records[0].CropLeft = 12;
  CropDialog dialog(rows, nullptr);
  test::RunModal(dialog, [&] {
    RectTracker& t = dialog.Tracker();
    EXPECT_EQ(InArea(dialog, t.geometry()), QRect(24, 11, 329, 241));
    // The preview shows the green frame at the stored source margins.
    ASSERT_TRUE(WaitUntil([&] { return dialog.HasPreviewPicture(); }));
    const QImage still = dialog.PreviewPicture();
    ASSERT_EQ(still.size(), QSize(640, 480));
    EXPECT_EQ(QColor(still.pixel(12, 240)), QColor(0, 128, 0));
    EXPECT_EQ(QColor(still.pixel(320, 18)), QColor(0, 128, 0));

    // Shrink first so there is room to move, then drag far past the right
    // and bottom edges: back to the press position, stretched to the edges.
    ChildOf<QSpinBox>(dialog, "spedRight")->setValue(100);
    ChildOf<QSpinBox>(dialog, "spedDown")->setValue(100);
    const QPoint pressedAt = t.pos();
    Mouse(&t, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
    Mouse(&t, QEvent::MouseMove, {450, 450}, Qt::LeftButton);
    Mouse(&t, QEvent::MouseButtonRelease, {450, 450}, Qt::NoButton);
    const PictureGeometry g = CropDialog::Geometry();
    EXPECT_EQ(t.pos(), pressedAt);
    EXPECT_EQ(t.geometry().right() + 1, g.PicLeft + g.PicWidth);
    EXPECT_EQ(t.geometry().bottom() + 1, g.PicTop + g.PicHeight);
    EXPECT_EQ(ChildOf<QSpinBox>(dialog, "spedRight")->value(), 0);
    EXPECT_EQ(ChildOf<QSpinBox>(dialog, "spedDown")->value(), 0);
    EXPECT_EQ(ChildOf<QSpinBox>(dialog, "spedUp")->value(), 10);

    // Reset: all margins 0 and the whole picture.
    ChildOf<QPushButton>(dialog, "btnReset")->click();
    EXPECT_EQ(InArea(dialog, t.geometry()), QRect(17, 1, 336, 251));
    ChildOf<QPushButton>(dialog, "btnOk")->click();
  });
  const LvFilesRecord& r = rows.records[0];
  for (int v : {r.CropUpView, r.CropLeftView, r.CropDownView, r.CropRightView, r.CropTop, r.CropLeft, r.CropBottom,
                r.CropRight}) {
    EXPECT_EQ(v, 0);
  }
  EXPECT_EQ(r.Zoom, "orig");
}

TEST_F(CropDialogTest, FileWithoutVideoHasNoTracker) {
  rows.records[0].SourceFile = test::AudioOnlyMp3();
  CropDialog dialog(rows, nullptr);
  test::RunModal(dialog, [&] {
    EXPECT_FALSE(dialog.Tracker().isVisible());
    EXPECT_FALSE(ChildOf<QSpinBox>(dialog, "spedUp")->isEnabled());
    ChildOf<QPushButton>(dialog, "btnCancel")->click();
  });
  EXPECT_EQ(rows.records[0].Zoom, "lbox");
}

}  // namespace
}  // namespace zelvo::ui
