// Picture scaling for the engine's own resize path (the one without a filter
// chain). The scaler gets slice threads of its own: otherwise the engine
// thread scales every picture alone while the codecs' threads wait for it.
// Called from the engine thread only.
#pragma once

#include "media/handles.h"

struct AVFrame;

namespace zelvo {

// A scaler from one picture shape to another, with `threads` slice threads
// (0: one per processor, 1: none besides the caller). Null when the library
// refuses the shapes.
SwsContextPtr MakePictureScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat,
                                int flags, int threads);

// Scales the whole of `src` into `dst`, whose buffers exist and are writable.
// Both must have the scaler's shapes. The library's result: < 0 on failure.
int ScalePicture(SwsContext* scaler, AVFrame* dst, const AVFrame* src);

// A picture of this shape with buffers of its own; null when they cannot be
// allocated.
FramePtr MakePicture(int width, int height, int format);

}  // namespace zelvo
