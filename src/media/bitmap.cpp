#include "media/bitmap.h"

namespace zelvo {

void Bitmap::SetSize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  // The scaler's vector code writes whole blocks of pixels, past the last
  // pixel of a row whose width is no multiple of the block; on the last row
  // that would be past the end of the memory.
  constexpr size_t kScalerOverrun = 64;
  data_.resize(static_cast<size_t>(stride_) * static_cast<size_t>(height) + (height > 0 ? kScalerOverrun : 0));
}

}  // namespace zelvo
