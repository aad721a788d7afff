// The previews' drawing: the crop frame with each dialog's insets and the
// live effects in the order the process flags choose.
#include "ui/edit/preview_drawing.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvo::ui {
namespace {

struct Bgr {
  int b, g, r;
  friend bool operator==(const Bgr&, const Bgr&) = default;
};

Bgr At(const Bitmap& p, int x, int y) {
  const std::uint8_t* q = p.ScanLine(y) + x * 3;
  return {q[0], q[1], q[2]};
}

void Fill(Bitmap& p, int w, int h, Bgr c) {
  p.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = p.ScanLine(y) + x * 3;
      q[0] = static_cast<std::uint8_t>(c.b), q[1] = static_cast<std::uint8_t>(c.g), q[2] = static_cast<std::uint8_t>(c.r);
    }
  }
}

TEST(PreviewDrawing, CropFrameWithInsets) {
  const Bgr grey{90, 90, 90}, green{0, 128, 0};
  struct Case {
    FrameInsets insets;
    int left, top, right, bottom;  // the frame's edge pixels
  };
  // Margins: left 10, top 6, right 20, bottom 8 on 100 x 60.
  const std::vector<Case> cases = {{{0, 0}, 10, 6, 79, 51}, {{1, 2}, 11, 7, 77, 49}};
  for (const Case& c : cases) {
    Bitmap p;
    Fill(p, 100, 60, grey);
    DrawCropFrame(p, Margins{6, 8, 10, 20}, c.insets);
    const int midY = 30, midX = 45;
    EXPECT_EQ(At(p, c.left, midY), green) << c.insets.Near;
    EXPECT_EQ(At(p, c.right, midY), green) << c.insets.Near;
    EXPECT_EQ(At(p, midX, c.top), green) << c.insets.Near;
    EXPECT_EQ(At(p, midX, c.bottom), green) << c.insets.Near;
    EXPECT_EQ(At(p, c.left + 2, midY), grey) << "inside stays";
    EXPECT_EQ(At(p, c.left - 3, midY), grey) << "outside stays";
    EXPECT_EQ(At(p, c.right + 3, midY), grey);
  }
}

TEST(PreviewDrawing, LiveEffectsOrderAndPositions) {
  struct Case {
    bool processText, processPicture;
    bool pictureDarkened;  // the picture drawn before the colour step
  };
  const std::vector<Case> cases = {{false, false, false}, {true, false, false}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    Bitmap frame, holder;
    Fill(frame, 200, 100, {200, 200, 200});
    LiveEffects live;
    live.ImageHoriz = 50;
    live.ImageVert = 50;
    live.Alpha = 255;
    live.Style = 1;                 // mix at alpha 255: nearly the picture itself
    live.Brightness = 128;          // halves the picture
    live.Saturation = 256;
    live.ProcessText = c.processText;
    live.ProcessPicture = c.processPicture;
    Fill(holder, 10, 10, {0, 0, 255});  // pure red
    LivePositions at;
    DrawLiveEffects(frame, live, &holder, at);
    EXPECT_EQ(at.PictureX, 100);
    EXPECT_EQ(at.PictureY, 50);
    const Bgr inside = At(frame, 105, 55), outside = At(frame, 10, 10);
    EXPECT_EQ(inside.b, 0);
    // Drawn before the colour step, the red is darkened with the rest.
    if (c.pictureDarkened) {
      EXPECT_LT(inside.r, 150) << c.processText << c.processPicture;
    } else {
      EXPECT_GT(inside.r, 150) << c.processText << c.processPicture;
    }
    EXPECT_LT(outside.r, 150);
  }
  // Without a holder the picture step is skipped and its position kept.
  Bitmap frame;
  Fill(frame, 200, 100, {1, 2, 3});
  LiveEffects live;
  live.ImageHoriz = 50;
  LivePositions at{0, 0, 7, 8};
  DrawLiveEffects(frame, live, nullptr, at);
  EXPECT_EQ(at.PictureX, 7);
  EXPECT_EQ(At(frame, 150, 50), (Bgr{1, 2, 3}));
  // Text moves the text position only when there is text.
  live.Text = "Zelvo";
  live.TextHoriz = 50;
  live.TextVert = 50;
  DrawLiveEffects(frame, live, nullptr, at);
  EXPECT_EQ(at.TextX, 100);
  EXPECT_EQ(at.TextY, 50);
}

}  // namespace
}  // namespace zelvo::ui
