/*
 * Draws a seek bar that can hide its thumb and marks a span as a band under its groove. Setters
 * store a value and call update(), so paintEvent redraws; ResetForFile sets the range to the
 * current pixel width and clears the span.
 */
#include "ui/widgets/selection_slider.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

namespace zelvo::ui {

SelectionSlider::SelectionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
}

void SelectionSlider::SetSelStart(int v) {
  selStart_ = v;
  update();
}

void SelectionSlider::SetSelEnd(int v) {
  selEnd_ = v;
  update();
}

void SelectionSlider::ClearSelection() {
  selStart_ = selEnd_ = 0;
  update();
}

void SelectionSlider::SetSliderVisible(bool visible) {
  sliderVisible_ = visible;
  update();
}

void SelectionSlider::SetPositionQuietly(int v) {
  // Blocks valueChanged and the other signals during setValue, so listeners see no user seek.
  const QSignalBlocker block(this);
  setValue(v);
}

void SelectionSlider::ResetForFile(bool seekable) {
  setRange(0, width());
  ClearSelection();
  SetSliderVisible(seekable);
  setEnabled(seekable);
  SetPositionQuietly(0);
}

void SelectionSlider::paintEvent(QPaintEvent* event) {
  if (sliderVisible_) {
    QSlider::paintEvent(event);
  } else {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    QPainter p(this);
    style()->drawComplexControl(QStyle::CC_Slider, &option, &p, this);
  }
  if (selEnd_ <= selStart_ || maximum() <= minimum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const auto x = [&](int v) {
    // Maps a value linearly onto the groove: with range 0..400 and a 200 px groove starting at x
    // 10, value 100 gives 10 + 200*100/400 = 60.
    return groove.left() + static_cast<int>(static_cast<long long>(groove.width()) * (v - minimum()) /
                                            (maximum() - minimum()));
  };
  QPainter p(this);
  p.fillRect(QRect(QPoint(x(selStart_), groove.bottom() + 1), QPoint(x(selEnd_), groove.bottom() + 3)),
             palette().highlight());
}

}  // namespace zelvo::ui
