// The video filter chain of one output stream, built from a description of
// the pictures that enter it: crop, scale to the frame size, pixel aspect,
// then the user's filters, and at the end the encoder's pixel format. When
// the decoded pictures change size or format mid-stream, the chain is built
// again for them with the same output shape (filters such as crop and pad
// assume the shape they were configured for).
//
// Threads: plain functions, called from the engine thread; they touch only
// what they are given.
#pragma once

#include <string>

#include "media/handles.h"

extern "C" {
struct AVFilterContext;
}

namespace zelvo {

struct FilterChainShape {
  int width = 0, height = 0, format = -1;  // the pictures that enter
  AVRational sar{1, 1};
  int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
  int scaleWidth = 0, scaleHeight = 0;  // the frame size before the user's filters
  AVRational encoderSar{0, 1};          // set on the pictures at the frame size when valid
  int outFormat = -1;                   // the encoder's pixel format
  // When > 0, a last scale stage gives the chain's output this size whatever
  // the user's filters make of a changed input.
  int outWidth = 0, outHeight = 0;
  int swsFlags = 0;
  int threads = 1;
  std::string userFilters;  // a filter description ("" or "null" for none)
};

struct FilterChain {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
};

// Builds and configures the chain; EngineException ("Error opening
// filters: ...") when the library refuses it.
FilterChain BuildFilterChain(const FilterChainShape& shape);

// A crop band of a picture whose size changed from `previous` to `size`:
// scaled in proportion and kept even; unchanged when there was no previous size.
int ScaleCropBand(int size, int band, int previous);

}  // namespace zelvo
