// The player's output surface in the windows: a widget that shows the
// player's pictures (converted with the scaler straight to the size of their
// aspect rectangle, so a large picture costs one downscale and one paint) and
// its waveform or spectrum drawings, and paints the last one again whenever
// it is exposed (a paused player's still picture included).
//
// Threads: the Present* calls and RepaintStill come from a player's
// event-loop thread; they convert there and ask the widget, through a queued
// call, to repaint in the main thread. lock_ guards the image handed over.
// Everything else is main-thread only. Close the player (or clear its
// listener) before the widget is destroyed.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <mutex>

#include "media/handles.h"
#include "player/video_surface.h"

namespace zelvo {

class VideoSurfaceWidget : public QWidget, public VideoSurface {
  Q_OBJECT

 public:
  explicit VideoSurfaceWidget(QWidget* parent = nullptr);
  ~VideoSurfaceWidget() override;

  SurfaceSize AreaSize() const override;
  void PresentPicture(const SurfacePicture& picture, const SurfaceRect& target) override;
  void PresentDrawing(const Bitmap& drawing, const SurfaceRect& changed) override;
  void RepaintStill() override;
  void SetListener(SurfaceListener* listener) override;

  // Main thread, with no player presenting into it (closed): forgets the
  // last picture or drawing, so the area paints black.
  void Clear();
  // Main thread: what the next paint shows, as an image of the widget's size.
  QImage Composed() const;
  // How many pictures and drawings were handed over so far.
  int PresentCount() const { return presents_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void RequestRepaint();
  void PaintInto(QPainter& painter) const;

  mutable std::mutex lock_;
  QImage picture_;   // guarded by lock_: the last picture, at its rectangle's size
  QRect target_;     // guarded by lock_
  QImage drawing_;   // guarded by lock_: the last waveform or spectrum drawing
  bool showDrawing_ = false;  // guarded by lock_
  SwsContextPtr scaler_;      // presenting thread
  std::atomic<int> width_{0}, height_{0};
  std::atomic<int> presents_{0};
  std::mutex listenerLock_;
  SurfaceListener* listener_ = nullptr;  // guarded by listenerLock_
};

}  // namespace zelvo
