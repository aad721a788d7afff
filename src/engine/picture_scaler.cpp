/*
 * Builds scaling contexts and target pictures for the engine's resize path. MakePictureScaler sets
 * every shape, flag and thread setting on a fresh context by name, then initialises it.
 * ScalePicture runs that context from one frame into another. MakePicture allocates the
 * destination frame the scaler writes into.
 */
#include "engine/picture_scaler.h"

#include "media/av_entries.h"
#include "media/library_loader.h"

namespace zelvo {

SwsContextPtr MakePictureScaler(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight, int dstFormat,
                                int flags, int threads) {
  SwsContextPtr scaler(lib::swscale.sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  // Each setting is applied by name through the generic option interface. The first one refused
  // returns null, and the owning pointer releases the half-configured context.
  const struct {
    const char* name;
    std::int64_t value;
  } options[] = {{"srcw", srcWidth},   {"srch", srcHeight},       {"src_format", srcFormat}, {"dstw", dstWidth},
                 {"dsth", dstHeight},  {"dst_format", dstFormat}, {"sws_flags", flags},      {"threads", threads}};
  for (const auto& o : options)
    if (lib::avutil.av_opt_set_int(s, o.name, o.value, 0) < 0) return nullptr;
  // The context is initialised only from the options set above; no filters are passed.
  if (lib::swscale.sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  return scaler;
}

int ScalePicture(SwsContext* scaler, AVFrame* dst, const AVFrame* src) {
  // Only the frame interface spreads the slices over the scaler's threads.
  return lib::swscale.sws_scale_frame(scaler, dst, src);
}

FramePtr MakePicture(int width, int height, int format) {
  FramePtr picture(lib::avutil.av_frame_alloc());
  if (!picture) return nullptr;
  picture->width = width;
  picture->height = height;
  picture->format = format;
  // Alignment 0 lets the library choose the line padding. On failure the frame is released through
  // its owning pointer.
  if (lib::avutil.av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  return picture;
}

}  // namespace zelvo
