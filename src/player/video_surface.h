// The output surface a player draws into: a picture area bound to a host
// (a widget of the windows, or the headless surface of tests and benchmarks).
// The player never owns a window; it is handed a surface at open.
//
// Threads: AreaSize may be called from any thread. The Present* calls and
// RepaintStill come from the player's event-loop thread (one at a time, under
// the player's lock). The surface reports resizes and exposes to its listener
// from the thread that learns of them (a widget: the main thread).
#pragma once

#include <cstdint>

namespace zelvo {

class Bitmap;

struct SurfaceSize {
  int Width = 0;
  int Height = 0;
};

// A rectangle of the picture area, in pixels from its top left corner.
struct SurfaceRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// A decoded picture in planar YUV 4:2:0 (planes Y, U, V). It carries what the
// player's hook drew. Valid only for the duration of the call that hands it
// over: a surface that keeps it copies or converts it.
struct SurfacePicture {
  const std::uint8_t* Data[3] = {};
  int LineSize[3] = {};
  int Width = 0;   // even
  int Height = 0;  // even
  double Pts = 0;  // seconds, the stream's own time (before the file start is taken off)
};

// What a surface tells its player. Implemented by the player.
class SurfaceListener {
 public:
  virtual ~SurfaceListener() = default;
  // The picture area now has this size (the host was resized).
  virtual void SurfaceResized(int width, int height) = 0;
  // The host must be painted again (it was exposed).
  virtual void SurfaceExposed() = 0;
};

class VideoSurface {
 public:
  virtual ~VideoSurface() = default;

  // Any thread: the size of the picture area (the host's client size).
  virtual SurfaceSize AreaSize() const = 0;

  // Event-loop thread: shows the picture scaled into target, a rectangle
  // inside the area that keeps the display aspect; the rest of the area is
  // black.
  virtual void PresentPicture(const SurfacePicture& picture, const SurfaceRect& target) = 0;

  // Event-loop thread: shows a drawing of the whole area (the waveform or
  // spectrum of a file without pictures); only `changed` differs from the
  // drawing shown before.
  virtual void PresentDrawing(const Bitmap& drawing, const SurfaceRect& changed) = 0;

  // Event-loop thread: paints the last picture or drawing again (a paused
  // player asked to redraw).
  virtual void RepaintStill() = 0;

  // Player (main thread at open and close): sets the listener, or none.
  // After SetListener(nullptr) returns, the surface makes no further call to
  // the old listener.
  virtual void SetListener(SurfaceListener* listener) = 0;
};

}  // namespace zelvo
