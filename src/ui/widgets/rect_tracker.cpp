/*
 * Draws a movable, resizable frame as a child widget: a dotted rectangle with eight black handles.
 * Handle placement, hit-testing, the drag arithmetic and cursor shapes are free functions of the
 * widget's size or geometry. A left press records the zone under the pointer; each move then turns
 * the pointer's global delta into a new geometry through DragTracker and emits Changed when it
 * differs, and a left release ends the drag.
 */
#include "ui/widgets/rect_tracker.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>

namespace zelvo::ui {

namespace {

// Side of each square handle, in pixels.
constexpr int kHandle = 5;

// Places a side handle near the middle: size 100 gives 47, so the 5-pixel handle covers 47 to 51.
int MiddleStart(int size) { return (size + 1) / 2 - 3; }

// Moves one edge by d: outward always, inward only down to the minimum size.
void MoveLow(int& start, int& size, int d) {
  // Size kTrackerMinSize + 4 with d 10 clamps d to 4, ending at the minimum; a size already at or
  // below it allows no inward move, and a negative d grows the size without limit.
  if (d > 0) d = std::min(d, std::max(0, size - kTrackerMinSize));
  start += d;
  size -= d;
}
void MoveHigh(int& size, int d) {
  // The same limit mirrored: a negative d shrinks the size only down to the minimum.
  if (d < 0) d = -std::min(-d, std::max(0, size - kTrackerMinSize));
  size += d;
}

}  // namespace

QRect TrackerHandle(TrackerZone zone, int w, int h) {
  switch (zone) {
    case TrackerZone::TopLeft: return QRect(0, 0, kHandle, kHandle);
    case TrackerZone::BottomRight: return QRect(w - kHandle, h - kHandle, kHandle, kHandle);
    case TrackerZone::BottomLeft: return QRect(0, h - kHandle, kHandle, kHandle);
    case TrackerZone::TopRight: return QRect(w - kHandle, 0, kHandle, kHandle);
    case TrackerZone::Left: return QRect(0, MiddleStart(h), kHandle, kHandle);
    case TrackerZone::Right: return QRect(w - kHandle, MiddleStart(h), kHandle, kHandle);
    case TrackerZone::Top: return QRect(MiddleStart(w), 0, kHandle, kHandle);
    case TrackerZone::Bottom: return QRect(MiddleStart(w), h - kHandle, kHandle, kHandle);
    // Inside and None have no handle and give an empty rect.
    default: return QRect();
  }
}

TrackerZone TrackerZoneAt(QPoint p, int w, int h) {
  // On a small tracker handles overlap; the first in this order that contains the point wins, so
  // corners go ahead of side handles.
  static constexpr std::array kOrder = {TrackerZone::TopLeft, TrackerZone::BottomRight, TrackerZone::BottomLeft,
                                        TrackerZone::TopRight, TrackerZone::Left,       TrackerZone::Right,
                                        TrackerZone::Top,      TrackerZone::Bottom};
  for (TrackerZone z : kOrder) {
    if (TrackerHandle(z, w, h).contains(p)) return z;
  }
  // The 2-pixel border outside the handles is None, so pressing there neither moves nor resizes.
  if (QRect(2, 2, w - 4, h - 4).contains(p)) return TrackerZone::Inside;
  return TrackerZone::None;
}

QRect DragTracker(const QRect& bounds, TrackerZone zone, int dx, int dy) {
  int l = bounds.x(), t = bounds.y(), w = bounds.width(), h = bounds.height();
  const bool left = zone == TrackerZone::TopLeft || zone == TrackerZone::BottomLeft || zone == TrackerZone::Left;
  const bool right = zone == TrackerZone::TopRight || zone == TrackerZone::BottomRight || zone == TrackerZone::Right;
  const bool top = zone == TrackerZone::TopLeft || zone == TrackerZone::TopRight || zone == TrackerZone::Top;
  const bool bottom =
      zone == TrackerZone::BottomLeft || zone == TrackerZone::BottomRight || zone == TrackerZone::Bottom;
  // A move is not clamped to the parent or to any bounds.
  if (zone == TrackerZone::Inside) return bounds.translated(dx, dy);
  // A corner sets two flags and moves two edges; None sets none and returns bounds unchanged.
  if (left) MoveLow(l, w, dx);
  if (right) MoveHigh(w, dx);
  if (top) MoveLow(t, h, dy);
  if (bottom) MoveHigh(h, dy);
  return QRect(l, t, w, h);
}

Qt::CursorShape TrackerCursor(TrackerZone zone) {
  switch (zone) {
    case TrackerZone::Left:
    case TrackerZone::Right: return Qt::SizeHorCursor;
    case TrackerZone::Top:
    case TrackerZone::Bottom: return Qt::SizeVerCursor;
    case TrackerZone::TopRight:
    case TrackerZone::BottomLeft: return Qt::SizeBDiagCursor;
    case TrackerZone::TopLeft:
    case TrackerZone::BottomRight: return Qt::SizeFDiagCursor;
    case TrackerZone::Inside: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

RectTracker::RectTracker(QWidget* parent) : QWidget(parent) {
  setObjectName("RectTracker");
  // Move events come without a pressed button too, so the cursor follows the zone under the
  // pointer.
  setMouseTracking(true);
  // No background is filled, so only the outline and handles cover the parent.
  setAttribute(Qt::WA_NoSystemBackground);
}

void RectTracker::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(2, 2, width() - 5, height() - 5));
  for (TrackerZone z : {TrackerZone::TopLeft, TrackerZone::BottomRight, TrackerZone::BottomLeft, TrackerZone::TopRight,
                        TrackerZone::Left, TrackerZone::Right, TrackerZone::Top, TrackerZone::Bottom}) {
    p.fillRect(TrackerHandle(z, width(), height()), Qt::black);
  }
}

void RectTracker::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  zone_ = TrackerZoneAt(event->position().toPoint(), width(), height());
  // Global coordinates, since the widget itself moves during a drag and local positions would
  // shift with it.
  lastGlobal_ = event->globalPosition().toPoint();
  update();
  emit MousePressed(event->position().toPoint());
}

void RectTracker::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if ((event->buttons() & Qt::LeftButton) && zone_ != TrackerZone::None) {
    const QPoint d = global - lastGlobal_;
    // The delta is taken up on every move, including the part DragTracker clamps away.
    lastGlobal_ = global;
    const QRect moved = DragTracker(geometry(), zone_, d.x(), d.y());
    if (moved != geometry()) {
      setGeometry(moved);
      emit Changed();
    }
  } else {
    setCursor(TrackerCursor(TrackerZoneAt(event->position().toPoint(), width(), height())));
  }
  // The parent is repainted too, so the area the tracker, which paints no background, moved off is
  // redrawn.
  parentWidget() ? parentWidget()->update() : update();
  // Mapped after any setGeometry, so the point is in the tracker's new coordinates.
  emit MouseMoved(mapFromGlobal(global));
}

void RectTracker::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left release ends the drag; other buttons leave zone_ as it is.
  if (event->button() == Qt::LeftButton) zone_ = TrackerZone::None;
}

}  // namespace zelvo::ui
