/*
 * Shows a player's frames in a Qt widget. A player thread converts each picture or drawing into a
 * QImage, stores it under lock_ and posts an update(); paintEvent then draws the stored image over
 * black on the main thread. The last image stays until it is replaced or cleared, so every repaint
 * shows it again. Resizes and showing are reported to the listener under listenerLock_.
 */
#include "ui/widgets/video_surface_widget.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <cstring>

#include "media/bitmap.h"

namespace zelvo {

VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent) : QWidget(parent) {
  // The widget paints every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  width_ = width();
  height_ = height();
}

VideoSurfaceWidget::~VideoSurfaceWidget() = default;

SurfaceSize VideoSurfaceWidget::AreaSize() const { return SurfaceSize{width_, height_}; }

void VideoSurfaceWidget::PresentPicture(const SurfacePicture& picture, const SurfaceRect& target) {
  // Zero or negative sizes leave the last picture on screen and skip the scaler.
  if (target.Width <= 0 || target.Height <= 0 || picture.Width <= 0 || picture.Height <= 0) return;
  // The cached context is handed over and either reused, when sizes and formats match, or
  // replaced; reset takes back whatever comes out, null included.
  SwsContext* sws = lib::swscale.sws_getCachedContext(scaler_.release(), picture.Width, picture.Height,
                                                      AV_PIX_FMT_YUV420P, target.Width, target.Height,
                                                      AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  scaler_.reset(sws);
  if (!sws) return;
  // BGRA bytes are the 32-bit 0xffRRGGBB words of Format_RGB32.
  QImage image(target.Width, target.Height, QImage::Format_RGB32);
  std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  // Converts straight into the QImage's rows, with its own stride, at the target size.
  lib::swscale.sws_scale(sws, picture.Data, picture.LineSize, 0, picture.Height, dst, dstStride);
  {
    std::lock_guard<std::mutex> guard(lock_);
    picture_ = std::move(image);
    target_ = QRect(target.X, target.Y, target.Width, target.Height);
    // A picture hides any earlier drawing until the next PresentDrawing.
    showDrawing_ = false;
  }
  ++presents_;
  RequestRepaint();
}

void VideoSurfaceWidget::PresentDrawing(const Bitmap& drawing, const SurfaceRect&) {
  // Copies row by row because QImage rows are padded to 4 bytes, while each copy takes width * 3
  // bytes; the changed rectangle is ignored and the whole drawing is replaced.
  QImage image(drawing.Width(), drawing.Height(), QImage::Format_BGR888);
  for (int y = 0; y < drawing.Height(); ++y)
    std::memcpy(image.scanLine(y), drawing.ScanLine(y), static_cast<size_t>(drawing.Width()) * 3);
  {
    std::lock_guard<std::mutex> guard(lock_);
    drawing_ = std::move(image);
    showDrawing_ = true;
  }
  ++presents_;
  RequestRepaint();
}

void VideoSurfaceWidget::RepaintStill() { RequestRepaint(); }

void VideoSurfaceWidget::Clear() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    picture_ = QImage();
    drawing_ = QImage();
    showDrawing_ = false;
  }
  update();
}

void VideoSurfaceWidget::SetListener(SurfaceListener* listener) {
  std::lock_guard<std::mutex> guard(listenerLock_);
  listener_ = listener;
}

void VideoSurfaceWidget::RequestRepaint() {
  // update() belongs to the main thread; the call is dropped if the widget
  // is gone by then. Named as a slot, the posted call is Qt's own and carries
  // no data of ours across threads (the picture goes under lock_).
  QMetaObject::invokeMethod(this, "update", Qt::QueuedConnection);
}

void VideoSurfaceWidget::PaintInto(QPainter& painter) const {
  // With WA_OpaquePaintEvent nothing is erased first, so the black fill must cover the area
  // outside the picture's rectangle.
  painter.fillRect(QRect(0, 0, width_, height_), Qt::black);
  std::lock_guard<std::mutex> guard(lock_);
  if (showDrawing_) {
    if (!drawing_.isNull()) painter.drawImage(0, 0, drawing_);
  } else if (!picture_.isNull()) {
    painter.drawImage(target_.topLeft(), picture_);
  }
}

QImage VideoSurfaceWidget::Composed() const {
  // A zero size would give a null image; at least 1 x 1 keeps it paintable.
  QImage image(std::max(1, width_.load()), std::max(1, height_.load()), QImage::Format_RGB32);
  QPainter painter(&image);
  PaintInto(painter);
  return image;
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintInto(painter);
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  width_ = event->size().width();
  height_ = event->size().height();
  std::lock_guard<std::mutex> guard(listenerLock_);
  // Because listenerLock_ is held here, SetListener from another thread waits until the
  // notification has finished.
  if (listener_) listener_->SurfaceResized(width_, height_);
}

void VideoSurfaceWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  std::lock_guard<std::mutex> guard(listenerLock_);
  if (listener_) listener_->SurfaceExposed();
}

}  // namespace zelvo
