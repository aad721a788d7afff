// A horizontal seek bar that also shows a selected span (the trim range) as
// a band along its groove, and knows whether the user is holding its thumb.
//
// Threads: main thread only.
#pragma once

#include <QSlider>

namespace zelvo::ui {

class SelectionSlider : public QSlider {
  Q_OBJECT
 public:
  explicit SelectionSlider(QWidget* parent = nullptr);

  int SelStart() const { return selStart_; }
  int SelEnd() const { return selEnd_; }
  void SetSelStart(int v);
  void SetSelEnd(int v);
  void ClearSelection();
  // Whether the thumb is shown (a file without a duration has none).
  void SetSliderVisible(bool visible);
  bool SliderVisible() const { return sliderVisible_; }

  // Sets the position without being taken for a user's move.
  void SetPositionQuietly(int v);

  // A newly opened file: one step per pixel, no selection, the thumb at the
  // start, and seeking only when the file has a duration.
  void ResetForFile(bool seekable);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int selStart_ = 0;
  int selEnd_ = 0;
  bool sliderVisible_ = true;
};

}  // namespace zelvo::ui
