// Where a picture goes in the picture area: the rectangle that keeps the
// display aspect, centred, with bars left and right or top and bottom.
//
// Threads: pure functions, any thread.
#pragma once

#include "player/video_surface.h"

namespace zelvo {

// The display aspect of a picture: aspectRatio when > 0; the picture's own
// (width x sample aspect / height, a sample aspect <= 0 counting as 1) when
// 0, or when < 0 and the area is unknown; the area's when < 0 (the picture
// fills the area).
double DisplayAspect(float aspectRatio, int pictureWidth, int pictureHeight, int sarNum, int sarDen, int areaWidth,
                     int areaHeight);

// The target rectangle inside the area (left, top, width, height): as high
// as the area, or as wide when that is too wide; both sizes even.
SurfaceRect AspectRectangle(double aspect, const SurfaceRect& area);

}  // namespace zelvo
