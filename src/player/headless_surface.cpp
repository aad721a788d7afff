/*
 * Keeps what a player presents instead of drawing it: for each picture its timing, target and mean
 * luma, plus the last luma plane, the last drawing and counts. It can also convert pictures to
 * BGRA the way a window does. Every Present* call and RepaintStill raises generation_ and notifies
 * changed_ under lock_. WaitFor samples generation_ and sleeps on changed_ until the value moves.
 * Listener calls go through the separate listenerLock_, so Resize and Expose never hold lock_
 * while calling out.
 */
#include "player/headless_surface.h"

#include <algorithm>
#include <cstring>

namespace zelvo {

HeadlessSurface::HeadlessSurface(int width, int height) : width_(width), height_(height) {}

HeadlessSurface::~HeadlessSurface() = default;

void HeadlessSurface::SetConvertLikeWindow(bool value) {
  std::lock_guard<std::mutex> guard(lock_);
  convert_ = value;
}

void HeadlessSurface::SetOnPresent(std::function<void(const Presented&)> handler) {
  std::lock_guard<std::mutex> guard(lock_);
  onPresent_ = std::move(handler);
}

void HeadlessSurface::Resize(int width, int height) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    width_ = width;
    height_ = height;
  }
  // lock_ has been released before the listener runs, so a listener that calls AreaSize does not
  // deadlock on it.
  std::lock_guard<std::mutex> guard(listenerLock_);
  if (listener_) listener_->SurfaceResized(width, height);
}

void HeadlessSurface::Expose() {
  std::lock_guard<std::mutex> guard(listenerLock_);
  if (listener_) listener_->SurfaceExposed();
}

SurfaceSize HeadlessSurface::AreaSize() const {
  std::lock_guard<std::mutex> guard(lock_);
  return SurfaceSize{width_, height_};
}

void HeadlessSurface::PresentPicture(const SurfacePicture& picture, const SurfaceRect& target) {
  // convert_ is read once under the lock. The conversion itself runs outside the lock and uses
  // scaler_ and rgb_, which only the presenting thread touches.
  bool convert;
  {
    std::lock_guard<std::mutex> guard(lock_);
    convert = convert_;
  }
  if (convert && target.Width > 0 && target.Height > 0) {
    // sws_getCachedContext takes the released context and either returns it for reuse when the
    // parameters match or frees it and returns a new one. Resetting scaler_ with the result keeps
    // a single owner. The source is always read as YUV420P.
    SwsContext* sws = lib::swscale.sws_getCachedContext(scaler_.release(), picture.Width, picture.Height,
                                                        AV_PIX_FMT_YUV420P, target.Width, target.Height,
                                                        AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    scaler_.reset(sws);
    if (sws) {
      // One packed BGRA plane. For example, a 640x360 target needs 921600 bytes with a stride of
      // 2560.
      rgb_.resize(static_cast<size_t>(target.Width) * target.Height * 4);
      std::uint8_t* dst[4] = {rgb_.data(), nullptr, nullptr, nullptr};
      const int dstStride[4] = {target.Width * 4, 0, 0, 0};
      lib::swscale.sws_scale(sws, picture.Data, picture.LineSize, 0, picture.Height, dst, dstStride);
    }
  }
  Presented p;
  p.Pts = picture.Pts;
  p.Target = target;
  p.When = std::chrono::steady_clock::now();
  p.Width = picture.Width;
  p.Height = picture.Height;
  std::function<void(const Presented&)> handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copies the Y plane row by row, dropping the padding beyond Width in each LineSize, and sums
    // it for MeanLuma. A 0x0 picture gives a count of 0 and a MeanLuma of 0.
    lastLuma_.resize(static_cast<size_t>(picture.Width) * picture.Height);
    std::uint64_t sum = 0;
    for (int y = 0; y < picture.Height; ++y) {
      const std::uint8_t* row = picture.Data[0] + static_cast<std::ptrdiff_t>(y) * picture.LineSize[0];
      std::memcpy(lastLuma_.data() + static_cast<size_t>(y) * picture.Width, row, static_cast<size_t>(picture.Width));
      for (int x = 0; x < picture.Width; ++x) sum += row[x];
    }
    const std::uint64_t count = static_cast<std::uint64_t>(picture.Width) * picture.Height;
    p.MeanLuma = count ? static_cast<double>(sum) / static_cast<double>(count) : 0;
    lastWidth_ = picture.Width;
    lastHeight_ = picture.Height;
    pictures_.push_back(p);
    ++generation_;
    // The handler is copied under the lock and called after the notify with no lock held, so it
    // may call the getters.
    handler = onPresent_;
  }
  changed_.notify_all();
  if (handler) handler(p);
}

void HeadlessSurface::PresentDrawing(const Bitmap& drawing, const SurfaceRect&) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    drawing_.SetSize(drawing.Width(), drawing.Height());
    std::memcpy(drawing_.Bits(), drawing.Bits(), static_cast<size_t>(drawing.Stride()) * drawing.Height());
    ++drawings_;
    ++generation_;
  }
  changed_.notify_all();
}

void HeadlessSurface::RepaintStill() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++repaints_;
    ++generation_;
  }
  changed_.notify_all();
}

void HeadlessSurface::SetListener(SurfaceListener* listener) {
  std::lock_guard<std::mutex> guard(listenerLock_);
  listener_ = listener;
}

int HeadlessSurface::PictureCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(pictures_.size());
}

int HeadlessSurface::DrawingCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return drawings_;
}

int HeadlessSurface::RepaintCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return repaints_;
}

std::vector<HeadlessSurface::Presented> HeadlessSurface::Pictures() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pictures_;
}

void HeadlessSurface::CopyLastDrawing(Bitmap& out) const {
  std::lock_guard<std::mutex> guard(lock_);
  out.SetSize(drawing_.Width(), drawing_.Height());
  // With an empty drawing only the size is set and no bytes are copied.
  if (drawing_.Height() > 0)
    std::memcpy(out.Bits(), drawing_.Bits(), static_cast<size_t>(drawing_.Stride()) * drawing_.Height());
}

std::vector<std::uint8_t> HeadlessSurface::LastLuma(int& width, int& height) const {
  std::lock_guard<std::mutex> guard(lock_);
  width = lastWidth_;
  height = lastHeight_;
  return lastLuma_;
}

bool HeadlessSurface::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // generation_ is sampled before pred runs. A presentation that happens while pred is being
    // checked then changes generation_, and the wait ends at once instead of missing it.
    std::uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(lock_);
      seen = generation_;
    }
    if (pred()) return true;
    std::unique_lock<std::mutex> guard(lock_);
    // Wake on the next call, or re-check now and then for conditions that
    // do not come from this surface.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    changed_.wait_until(guard, until, [&] { return generation_ != seen; });
    // When the deadline passes with no new call, pred gets one last check without the lock. If a
    // call did arrive, the loop runs again and checks pred first.
    if (std::chrono::steady_clock::now() >= deadline && generation_ == seen) {
      guard.unlock();
      return pred();
    }
  }
}

}  // namespace zelvo
