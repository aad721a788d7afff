/*
 * Works out the display aspect of a picture and the centred rectangle with even sizes that keeps
 * that aspect inside an area. The result of DisplayAspect is what AspectRectangle takes.
 */
#include "player/display_geometry.h"

#include <cmath>

namespace zelvo {

double DisplayAspect(float aspectRatio, int pictureWidth, int pictureHeight, int sarNum, int sarDen, int areaWidth,
                     int areaHeight) {
  if (aspectRatio > 0) return aspectRatio;
  if (aspectRatio < 0 && areaWidth > 0 && areaHeight > 0) return static_cast<double>(areaWidth) / areaHeight;
  if (pictureHeight <= 0) return 1.0;
  const double sar = (sarNum > 0 && sarDen > 0) ? static_cast<double>(sarNum) / sarDen : 1.0;
  return pictureWidth * sar / pictureHeight;
}

SurfaceRect AspectRectangle(double aspect, const SurfaceRect& area) {
  if (aspect <= 0) aspect = 1.0;
  int h = area.Height;
  // Clearing the low bit keeps the size even. For example, an area of 1280x720 with aspect 2.35
  // gives 1692, which is wider than 1280. So w becomes 1280 and h becomes lrint(544.68) = 545,
  // cleared to 544. Y then gets 88 added.
  int w = static_cast<int>(std::lrint(h * aspect)) & ~1;
  if (w > area.Width) {
    w = area.Width;
    h = static_cast<int>(std::lrint(w / aspect)) & ~1;
  }
  SurfaceRect r;
  r.X = area.X + (area.Width - w) / 2;
  r.Y = area.Y + (area.Height - h) / 2;
  r.Width = w;
  r.Height = h;
  return r;
}

}  // namespace zelvo
