// Snapshots of a preview picture: 24-bit BMP and JPEG files at full and
// small size. Each file is written beside its final name and renamed over
// it, so an earlier snapshot is replaced whole or not at all.
//
// Threads: any; the caller owns the pictures while they are written.
#pragma once

#include <string>
#include <vector>

#include "media/bitmap.h"

namespace zelvo::ui {

// A 24-bit Windows bitmap file (bottom-up rows, no palette).
bool WriteBmpFile(const Bitmap& picture, const std::string& path, std::string* error);

// A baseline JPEG file of quality 1..100 (values outside are brought in).
bool WriteJpegFile(const Bitmap& picture, int quality, const std::string& path, std::string* error);

// out := the picture stretched to w x h, aspect not kept (smooth scaling);
// empty when either is empty.
void StretchBitmap(const Bitmap& picture, int w, int h, Bitmap& out);

// What the user chose for snapshots.
struct SnapshotOptions {
  bool Full = true, Small = true, Bmp = true, Jpg = true;
  int JpegQuality = 30;
};

// Writes the files the options ask for into folder (which exists); returns
// the paths written. Failures are listed in *errors and do not stop the
// other files.
std::vector<std::string> SaveSnapshots(const Bitmap& full, const Bitmap& small, const std::string& folder,
                                       const SnapshotOptions& options, std::vector<std::string>* errors);

}  // namespace zelvo::ui
