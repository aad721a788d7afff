/*
 * Scales one test picture to 640x480 YUV 4:2:0 twice, once with a one-thread scaler and once with
 * a four-thread scaler, and requires the two results to match byte for byte. The source is a full
 * 1280x720 picture, and then a cropped view of it whose plane pointers start at unaligned offsets.
 * The helpers compare only the visible bytes of each plane, so differences in row padding do not
 * count. A zero source width must make the scaler factory return nothing.
 */
#include "engine/picture_scaler.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/av_entries.h"
#include "media/library_loader.h"
#include "test_media.h"

using namespace zelvo;

namespace {

// Allocates a 4:2:0 frame of the given size with its buffers. An allocation failure is recorded as
// a non-fatal expectation and the frame is still returned.
FramePtr Picture(int w, int h) {
  FramePtr f(lib::avutil.av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  EXPECT_EQ(lib::avutil.av_frame_get_buffer(f.get(), 0), 0);
  return f;
}

std::vector<std::uint8_t> Plane(const AVFrame* f, int plane) {
  // Chroma planes are half size, rounded up. For the cropped 1274x640 view that gives 637x320.
  const int w = plane ? (f->width + 1) / 2 : f->width, h = plane ? (f->height + 1) / 2 : f->height;
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < h; ++y)
    bytes.insert(bytes.end(), f->data[plane] + y * f->linesize[plane], f->data[plane] + y * f->linesize[plane] + w);
  return bytes;
}

}  // namespace

// Slice threads must give the very picture one thread gives, from a whole
// picture and from a cropped view of one (unaligned plane starts).
TEST(PictureScalerTest, ThreadedScalingMatchesOneThreadExactly) {
  test::LoadMediaLibrariesForTests();
  FramePtr src = Picture(1280, 720);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) src->data[0][y * src->linesize[0] + x] = static_cast<std::uint8_t>(x < 640 ? 16 : 235);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) src->data[p][y * src->linesize[p] + x] = static_cast<std::uint8_t>((x * 7 + y * 3) & 255);
  FramePtr cropped(lib::avutil.av_frame_clone(src.get()));
  // A left crop of 6 luma pixels moves the chroma planes by 3 bytes. The UNALIGNED flag keeps that
  // exact offset instead of rounding it to the buffer alignment.
  cropped->crop_left = 6;
  cropped->crop_top = 40;
  cropped->crop_bottom = 40;
  ASSERT_EQ(lib::avutil.av_frame_apply_cropping(cropped.get(), AV_FRAME_CROP_UNALIGNED), 0);

  for (const AVFrame* in : {static_cast<const AVFrame*>(src.get()), static_cast<const AVFrame*>(cropped.get())}) {
    SCOPED_TRACE(in->width);
    FramePtr one = Picture(640, 480), many = Picture(640, 480);
    SwsContextPtr single = MakePictureScaler(in->width, in->height, in->format, 640, 480, AV_PIX_FMT_YUV420P, SWS_BICUBIC, 1);
    SwsContextPtr threaded = MakePictureScaler(in->width, in->height, in->format, 640, 480, AV_PIX_FMT_YUV420P, SWS_BICUBIC, 4);
    ASSERT_TRUE(single && threaded);
    ASSERT_GE(ScalePicture(single.get(), one.get(), in), 0);
    ASSERT_GE(ScalePicture(threaded.get(), many.get(), in), 0);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(Plane(one.get(), p), Plane(many.get(), p)) << "plane " << p;
    // The scaled picture is the source's: dark on the left, bright on the right.
    EXPECT_LT(one->data[0][240 * one->linesize[0] + 100], 30);
    EXPECT_GT(one->data[0][240 * one->linesize[0] + 540], 220);
  }
  // A zero source width must give an empty pointer.
  EXPECT_FALSE(MakePictureScaler(0, 720, AV_PIX_FMT_YUV420P, 640, 480, AV_PIX_FMT_YUV420P, SWS_BICUBIC, 0));
}
