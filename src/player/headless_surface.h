// An output surface without a window, for tests and benchmarks: it keeps what
// it was given (the last picture as planar YUV 4:2:0, the last drawing) and
// counts presentations. It can also do what the windows' surface does with a
// picture (convert it to 32-bit RGB at the size of its aspect rectangle), so
// that benchmarks measure the same work.
//
// Threads: the Present* calls come from a player's event-loop thread; the
// getters may be called from any thread; lock_ guards the kept state and
// changed_ wakes waiters on every presentation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "media/bitmap.h"
#include "media/handles.h"
#include "player/video_surface.h"

namespace zelvo {

class HeadlessSurface final : public VideoSurface {
 public:
  struct Presented {
    double Pts = 0;
    SurfaceRect Target;
    std::chrono::steady_clock::time_point When;
    int Width = 0, Height = 0;
    double MeanLuma = 0;  // average of the picture's Y plane
  };

  explicit HeadlessSurface(int width = 640, int height = 360);
  ~HeadlessSurface() override;

  // Also convert each picture to RGB at its target size, as a window would.
  void SetConvertLikeWindow(bool value);
  // Called in the presenting thread for every picture (after it is kept).
  void SetOnPresent(std::function<void(const Presented&)> handler);
  // Resizes the area and tells the listener, as a window's resize would.
  void Resize(int width, int height);
  void Expose();

  SurfaceSize AreaSize() const override;
  void PresentPicture(const SurfacePicture& picture, const SurfaceRect& target) override;
  void PresentDrawing(const Bitmap& drawing, const SurfaceRect& changed) override;
  void RepaintStill() override;
  void SetListener(SurfaceListener* listener) override;

  int PictureCount() const;
  int DrawingCount() const;
  int RepaintCount() const;
  std::vector<Presented> Pictures() const;
  // The last drawing (waveform or spectrum) as kept.
  void CopyLastDrawing(Bitmap& out) const;
  // The last picture's luma plane (width x height bytes).
  std::vector<std::uint8_t> LastLuma(int& width, int& height) const;
  // Waits until pred holds (checked after every presentation), up to
  // timeout. pred runs without the surface's lock and may call the getters.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  int width_, height_;                      // guarded by lock_
  bool convert_ = false;                    // guarded by lock_
  std::function<void(const Presented&)> onPresent_;  // guarded by lock_
  std::vector<Presented> pictures_;         // guarded by lock_
  std::vector<std::uint8_t> lastLuma_;      // guarded by lock_
  int lastWidth_ = 0, lastHeight_ = 0;      // guarded by lock_
  Bitmap drawing_;                          // guarded by lock_
  int drawings_ = 0, repaints_ = 0;         // guarded by lock_
  std::uint64_t generation_ = 0;            // guarded by lock_; grows with every call
  SwsContextPtr scaler_;                    // presenting thread
  std::vector<std::uint8_t> rgb_;           // presenting thread
  std::mutex listenerLock_;
  SurfaceListener* listener_ = nullptr;     // guarded by listenerLock_
};

}  // namespace zelvo
