// A rectangle the user drags and resizes over a picture: a dotted outline
// inset 2 pixels from the widget's bounds and eight 5 x 5 handles (corners and
// edge middles). The widget is transparent apart from that drawing and moves
// its own geometry within its parent; the crop dialog keeps it inside the
// picture through the mouse signals.
//
// Threads: main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace zelvo::ui {

// The zone a press selects, in the order the press point is tested.
enum class TrackerZone { None, TopLeft, BottomRight, BottomLeft, TopRight, Left, Right, Top, Bottom, Inside };

// The 5 x 5 handle of a zone in a tracker of size w x h (local pixels); a
// middle handle starts at ceil(size / 2) - 3. Empty for Inside and None.
QRect TrackerHandle(TrackerZone zone, int w, int h);

// The zone under a point (local pixels) of a tracker of size w x h: the
// handles first, then the inside (the bounds inset by 2), else None.
TrackerZone TrackerZoneAt(QPoint p, int w, int h);

// The tracker's minimum size on either axis.
inline constexpr int kTrackerMinSize = 10;

// The geometry after a drag of zone by (dx, dy) from bounds: the matching
// edges move (inside: the whole rectangle); a side is not pulled inward past
// the minimum size.
QRect DragTracker(const QRect& bounds, TrackerZone zone, int dx, int dy);

// The cursor shown over a zone.
Qt::CursorShape TrackerCursor(TrackerZone zone);

class RectTracker : public QWidget {
  Q_OBJECT
 public:
  explicit RectTracker(QWidget* parent = nullptr);

  // The bounds inset by 2 on every side, in the parent's pixels.
  QRect InnerRect() const { return geometry().adjusted(2, 2, -2, -2); }

 signals:
  // A left-button press, after the zone is chosen (pos in local pixels).
  void MousePressed(QPoint pos);
  // Every mouse move over the tracker, pressed or not, after a drag moved it
  // (pos in local pixels).
  void MouseMoved(QPoint pos);
  // The geometry changed by a drag.
  void Changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TrackerZone zone_ = TrackerZone::None;  // the zone being dragged
  QPoint lastGlobal_;                     // mouse position of the last drag step
};

}  // namespace zelvo::ui
