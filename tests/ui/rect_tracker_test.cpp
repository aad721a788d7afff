// The rectangle tracker: its zones and drag rules as tables, and the widget
// driven by real mouse events.
#include "ui/widgets/rect_tracker.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

namespace zelvo::ui {
namespace {

// Handles are 5 by 5 and the two-pixel border band is part of the tracker. A border pixel outside
// every handle, such as (1,10) or (60,59), is None, while (2,10), just inside the band, is Inside.
TEST(RectTracker, ZonesInTestOrder) {
  struct Case {
    QPoint p;
    TrackerZone zone;
  };
  // 100 x 60: middle handles start at ceil(60 / 2) - 3 = 27 and ceil(100 / 2) - 3 = 47.
  const std::vector<Case> cases = {
      {{0, 0}, TrackerZone::TopLeft},     {{4, 4}, TrackerZone::TopLeft},      {{99, 59}, TrackerZone::BottomRight},
      {{2, 57}, TrackerZone::BottomLeft}, {{97, 1}, TrackerZone::TopRight},    {{1, 28}, TrackerZone::Left},
      {{98, 31}, TrackerZone::Right},     {{49, 2}, TrackerZone::Top},         {{51, 58}, TrackerZone::Bottom},
      {{50, 30}, TrackerZone::Inside},    {{2, 10}, TrackerZone::Inside},      {{1, 10}, TrackerZone::None},
      {{60, 59}, TrackerZone::None},      {{100, 30}, TrackerZone::None},
  };
  // The arguments are the local point, then the width and height; (100,30) lies one past the right
  // edge.
  for (const Case& c : cases) EXPECT_EQ(TrackerZoneAt(c.p, 100, 60), c.zone) << c.p.x() << "," << c.p.y();
  // Odd sizes round the middle up.
  EXPECT_EQ(TrackerHandle(TrackerZone::Left, 11, 11), QRect(0, 3, 5, 5));
}

TEST(RectTracker, DragRules) {
  const QRect r(10, 10, 100, 60);
  struct Case {
    TrackerZone zone;
    int dx, dy;
    QRect expected;
  };
  // The minimum size is 10. Left with dx 95 on width 100 moves only 90, to x 100 and width 10.
  // Bottom with -70 and BottomRight with -200 likewise stop at 10. Inside moves without resizing,
  // and None returns r unchanged.
  const std::vector<Case> cases = {
      {TrackerZone::Right, 20, 5, QRect(10, 10, 120, 60)},
      {TrackerZone::Left, 95, 0, QRect(100, 10, 10, 60)},  // inward down to the minimum only
      {TrackerZone::Top, 0, -5, QRect(10, 5, 100, 65)},
      {TrackerZone::Bottom, 0, -70, QRect(10, 10, 100, 10)},
      {TrackerZone::TopLeft, -5, -5, QRect(5, 5, 105, 65)},
      {TrackerZone::BottomRight, -200, -200, QRect(10, 10, 10, 10)},
      {TrackerZone::Inside, 7, -3, QRect(17, 7, 100, 60)},
      {TrackerZone::None, 7, -3, r},
  };
  for (const Case& c : cases) EXPECT_EQ(DragTracker(r, c.zone, c.dx, c.dy), c.expected) << static_cast<int>(c.zone);
  // A side at the minimum is not pulled inward, but may grow.
  EXPECT_EQ(DragTracker(QRect(0, 0, 10, 10), TrackerZone::Left, 3, 0), QRect(0, 0, 10, 10));
  EXPECT_EQ(DragTracker(QRect(0, 0, 10, 10), TrackerZone::Left, -3, 0), QRect(-3, 0, 13, 10));
  EXPECT_EQ(TrackerCursor(TrackerZone::Left), Qt::SizeHorCursor);
  EXPECT_EQ(TrackerCursor(TrackerZone::TopRight), Qt::SizeBDiagCursor);
  EXPECT_EQ(TrackerCursor(TrackerZone::BottomRight), Qt::SizeFDiagCursor);
  EXPECT_EQ(TrackerCursor(TrackerZone::Inside), Qt::SizeAllCursor);
  EXPECT_EQ(TrackerCursor(TrackerZone::None), Qt::ArrowCursor);
}

// sendEvent delivers at once, so the tracker has handled each press, move and release before the
// next line runs. The global position is mapped from the widget so the handler can use either
// coordinate.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(RectTracker, WidgetFollowsTheMouse) {
  QWidget parent;
  parent.resize(300, 200);
  RectTracker tracker(&parent);
  tracker.setGeometry(20, 20, 100, 60);
  parent.show();
  int presses = 0, moves = 0;
  QObject::connect(&tracker, &RectTracker::MousePressed, [&](QPoint) { ++presses; });
  QObject::connect(&tracker, &RectTracker::MouseMoved, [&](QPoint) { ++moves; });

  // Drag the bottom-right handle by (+30, +10).
  SendMouse(&tracker, QEvent::MouseButtonPress, {97, 57}, Qt::LeftButton, Qt::LeftButton);
  // The press at (97,57) falls in the bottom-right handle, and the move adds (+30,+10), so 100x60
  // becomes 130x70. The inner rectangle is the geometry inset by 2 on each side.
  SendMouse(&tracker, QEvent::MouseMove, {127, 67}, Qt::NoButton, Qt::LeftButton);
  SendMouse(&tracker, QEvent::MouseButtonRelease, {127, 67}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(tracker.geometry(), QRect(20, 20, 130, 70));
  EXPECT_EQ(tracker.InnerRect(), QRect(22, 22, 126, 66));

  // Move the whole rectangle from inside.
  SendMouse(&tracker, QEvent::MouseButtonPress, {50, 30}, Qt::LeftButton, Qt::LeftButton);
  // The move from (50,30) to (45,40) is a delta of (-5,+10), taking the origin from (20,20) to
  // (15,30).
  SendMouse(&tracker, QEvent::MouseMove, {45, 40}, Qt::NoButton, Qt::LeftButton);
  SendMouse(&tracker, QEvent::MouseButtonRelease, {45, 40}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(tracker.geometry(), QRect(15, 30, 130, 70));

  // Without a button the cursor shows the zone and nothing moves.
  SendMouse(&tracker, QEvent::MouseMove, {1, 35}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(tracker.cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(tracker.geometry(), QRect(15, 30, 130, 70));
  // The button-less hover still emits MouseMoved, hence 3 moves against 2 presses.
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(moves, 3);
}

}  // namespace
}  // namespace zelvo::ui
