/*
 * Draws crop frames and effect overlays straight into a Bitmap's pixels. The frame is painted
 * through a QImage that wraps the bitmap's buffer, so the strokes land in the bitmap itself. The
 * live watermark drawing runs three steps (text, colour adjustment, overlay picture) in an order
 * chosen by the two process flags, and records where the text and the picture were placed.
 */
#include "ui/edit/preview_drawing.h"

#include <QImage>
#include <QPainter>

namespace zelvo::ui {

void DrawCropFrame(Bitmap& picture, const Margins& crop, FrameInsets insets) {
  if (picture.Width() <= 0 || picture.Height() <= 0) return;
  // The buffer is read as 3 bytes per pixel in blue, green, red order, with the bitmap's own
  // stride between rows.
  QImage canvas(picture.Bits(), picture.Width(), picture.Height(), picture.Stride(), QImage::Format_BGR888);
  QPainter p(&canvas);
  p.setPen(QPen(QColor::fromRgb(kCropFrameRgb), 2, Qt::SolidLine));
  p.setBrush(Qt::NoBrush);
  // Example: a 640 x 360 picture with margins up 10, down 20, left 30, right 40 and insets 1 and 2
  // gives left 31, top 11, right 640-40-2=598 and bottom 360-20-2=338.
  const int left = crop.Left + insets.Near, top = crop.Up + insets.Near;
  const int right = picture.Width() - crop.Right - insets.Far, bottom = picture.Height() - crop.Down - insets.Far;
  // The outline of the cells left..right-1, top..bottom-1; the 2-pixel pen
  // covers the edge pixel and the one outside it.
  p.drawRect(QRectF(left, top, right - left - 1, bottom - top - 1));
}

void DrawRowPreview(Bitmap& picture, const RowEffects& effects, const Margins& crop) {
  // The effects are drawn first so that the frame stays on top of them.
  DrawRowEffects(picture, effects, FontMode::FourAttributes);
  DrawCropFrame(picture, crop, {});
}

}  // namespace zelvo::ui

namespace zelvo::ui {

void DrawLiveEffects(Bitmap& picture, const LiveEffects& live, Bitmap* holder, LivePositions& positions) {
  const int w = picture.Width(), h = picture.Height();
  const auto text = [&] {
    if (live.Text.empty()) return;
    positions.TextX = LivePosition(w, live.TextHoriz);
    positions.TextY = LivePosition(h, live.TextVert);
    DrawTextOverlay(picture, live.Font, positions.TextX, positions.TextY, live.Text);
  };
  const auto colours = [&] {
    // Brightness and saturation of 255 with contrast 0 count as neutral, and the colour pass is
    // skipped.
    if (live.Brightness != 255 || live.Contrast != 0 || live.Saturation != 255) {
      AdjustColours(picture, live.Brightness, live.Contrast, live.Saturation);
    }
    if (live.Exposure != 0) AdjustExposure(picture, static_cast<float>(live.Exposure));
  };
  const auto image = [&] {
    if (!holder) return;
    positions.PictureX = LivePosition(w, live.ImageHoriz);
    positions.PictureY = LivePosition(h, live.ImageVert);
    // A holder that is still empty (width 0) after this step is not blended.
    if (!live.ImageFile.empty()) LoadPicture(live.ImageFile, *holder);
    if (holder->Width() > 0) BlendPicture(picture, *holder, positions.PictureX, positions.PictureY, live.Alpha, live.Style);
  };
  // Text only gives text, colours, image; picture only gives image, colours, text; both give text,
  // image, colours; neither gives colours, text, image. Whatever is drawn before the colours step
  // is recoloured with the frame.
  if (live.ProcessText && !live.ProcessPicture) {
    text(), colours(), image();
  } else if (!live.ProcessText && live.ProcessPicture) {
    image(), colours(), text();
  } else if (live.ProcessText && live.ProcessPicture) {
    text(), image(), colours();
  } else {
    colours(), text(), image();
  }
}

}  // namespace zelvo::ui
