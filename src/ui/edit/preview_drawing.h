// What the edit dialogs draw on their preview pictures: a row's effects and
// the green frame of its crop margins.
//
// Threads: the player's video decoder thread (the dialogs' hooks) or any
// thread that owns the picture.
#pragma once

#include <string>

#include "effects/picture_operations.h"
#include "effects/row_effects.h"
#include "media/bitmap.h"
#include "ui/edit/edit_math.h"

namespace zelvo::ui {

// The crop frame's corners: (left + near, top + near) to (width - right -
// far, height - bottom - far). The trim and crop dialogs draw it with no
// insets, the watermark dialog with 1 and 2.
struct FrameInsets {
  int Near = 0;
  int Far = 0;
};

// The frame colour, red 0, green 128, blue 0, drawn with a 2-pixel pen.
inline constexpr unsigned kCropFrameRgb = 0x008000;

// Draws the crop frame of margins (source pixels) onto picture.
void DrawCropFrame(Bitmap& picture, const Margins& crop, FrameInsets insets);

// The trim and crop dialogs' preview drawing: the row's effects with the
// four-attribute font, then the crop frame. Throws PictureLoadError when the
// row's picture file cannot be read (the frame is then not drawn).
void DrawRowPreview(Bitmap& picture, const RowEffects& effects, const Margins& crop);

}  // namespace zelvo::ui

namespace zelvo::ui {

// The watermark dialog's live values: what its controls show, copied under a
// lock for the hook.
struct LiveEffects {
  std::string Text;  // empty: no text
  WatermarkFontInfo Font;
  int TextHoriz = 0, TextVert = 0;        // percent
  std::string ImageFile;                  // empty: the holder is not reloaded
  int ImageHoriz = 0, ImageVert = 0;      // percent
  int Alpha = 125;
  int Style = 1;
  int Brightness = 255, Contrast = 0, Saturation = 255, Exposure = 0;
  bool ProcessText = false, ProcessPicture = false;
};

// Where the last drawing put the text and the picture (pixels); a position
// stays as it was when its step did not run.
struct LivePositions {
  int TextX = 0, TextY = 0;
  int PictureX = 0, PictureY = 0;
};

// The watermark dialog's preview drawing with live values, in the order the
// two process flags choose. holder: the overlay picture, reloaded from
// ImageFile when that is set; null for none (the picture step is skipped and
// its position kept). Throws PictureLoadError when the file cannot be read.
void DrawLiveEffects(Bitmap& picture, const LiveEffects& live, Bitmap* holder, LivePositions& positions);

}  // namespace zelvo::ui
