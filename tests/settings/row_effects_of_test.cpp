/*
 * Checks that EffectsOf copies each drawn field of a row into RowEffects, with the font colour's
 * byte order reversed. It also checks that RowHasEffects is true only when an effect field leaves
 * its default. The second test runs a table of cases: each one edits a fresh default row through a
 * function pointer, and a failing case reports its name.
 */
#include "settings/row_effects_of.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

TEST(RowEffectsOf, CarriesEveryDrawnFieldAndSwapsTheColourBytes) {
  LvFilesRecord row;
  row.WatermarkText = "Zelvo \xc3\xa9";
  // The font fields are, in order, name, size, colour, then the bold, italic, underline and
  // strike-out flags, as the checks below read them back.
  row.WatermarkFont = {"DejaVu Sans", 14, 0x00332211u, true, false, true, false};
  row.TextX = 11;
  row.TextY = -3;
  row.PictureFile = "/tmp/logo.bmp";
  row.PictureX = 5;
  row.PictureY = 7;
  row.PictureAlpha = 90;
  row.PictureBlend = 2;
  // Brightness 300 is checked back as 300, so EffectsOf passes the value on without clamping it.
  row.Brightness = 300;
  row.Contrast = -20;
  row.Saturation = 100;
  row.Exposure = 12;
  row.ProcessText = true;
  row.ProcessPicture = false;

  const RowEffects e = EffectsOf(row);
  EXPECT_EQ(e.WatermarkText, row.WatermarkText);
  EXPECT_EQ(e.WatermarkFont.Name, "DejaVu Sans");
  EXPECT_EQ(e.WatermarkFont.Size, 14);
  // The row stores 0x00BBGGRR (blue 0x33, green 0x22, red 0x11).
  EXPECT_EQ(e.WatermarkFont.Colour, 0x112233u);
  EXPECT_TRUE(e.WatermarkFont.Bold);
  EXPECT_FALSE(e.WatermarkFont.Italic);
  EXPECT_TRUE(e.WatermarkFont.Underline);
  EXPECT_FALSE(e.WatermarkFont.StrikeOut);
  EXPECT_EQ(e.TextX, 11);
  EXPECT_EQ(e.TextY, -3);
  EXPECT_EQ(e.PictureFile, "/tmp/logo.bmp");
  EXPECT_EQ(e.PictureX, 5);
  EXPECT_EQ(e.PictureY, 7);
  EXPECT_EQ(e.PictureAlpha, 90);
  EXPECT_EQ(e.PictureBlend, 2);
  EXPECT_EQ(e.Brightness, 300);
  EXPECT_EQ(e.Contrast, -20);
  EXPECT_EQ(e.Saturation, 100);
  EXPECT_EQ(e.Exposure, 12);
  EXPECT_TRUE(e.ProcessText);
  EXPECT_FALSE(e.ProcessPicture);
}

TEST(RowEffectsOf, HookIsOnOnlyForARowWithAnEffect) {
  struct Case {
    const char* name;
    void (*edit)(LvFilesRecord&);
    bool hasEffects;
  };
  // Trim, crop and zoom edit the row but are not effects, so that case expects RowHasEffects to be
  // false.
  const Case cases[] = {
      {"untouched row", [](LvFilesRecord&) {}, false},
      {"trim, crop and zoom only",
       [](LvFilesRecord& r) {
         r.TrimStart = 1000000;
         r.CropTop = 8;
         r.Zoom = "pan";
       },
       false},
      {"brightness", [](LvFilesRecord& r) { r.Brightness = 254; }, true},
      {"contrast", [](LvFilesRecord& r) { r.Contrast = 1; }, true},
      {"saturation", [](LvFilesRecord& r) { r.Saturation = 256; }, true},
      {"exposure", [](LvFilesRecord& r) { r.Exposure = -1; }, true},
      {"text", [](LvFilesRecord& r) { r.WatermarkText = "a"; }, true},
      {"picture", [](LvFilesRecord& r) { r.PictureFile = "a.bmp"; }, true},
  };
  // Each case starts from a default row, so only its own edit decides the result.
  for (const Case& c : cases) {
    LvFilesRecord row;
    c.edit(row);
    EXPECT_EQ(RowHasEffects(row), c.hasEffects) << c.name;
  }
}

}  // namespace
}  // namespace zelvo
