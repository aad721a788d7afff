// The arithmetic of the preview panel and the trim, crop and watermark
// dialogs: time texts, trim ranges, fitting a picture into the crop area,
// the crop rectangle's constraints, margins in source pixels and watermark
// positions. Plain functions of their arguments, so the windows stay thin and
// the rules are tested as tables without a window.
//
// Threads: any; nothing here keeps state.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::ui {

// ---- Time texts ------------------------------------------------------------

// "HH:MM:SS.mmm" with hours not wrapped (100 hours: "100:00:00.000"); every
// value is formatted, the no-value marker included.
QString TimeText(std::int64_t us);

// "H:MM:SS" of the time rounded to whole seconds (halves to even); a negative
// time counts as 0. 3725.6 s gives "1:02:06".
QString ClockText(std::int64_t us);

// "S.mmm Second", the crop dialog's length of a probed file.
QString SecondsText(std::int64_t us);

// ---- Source names ----------------------------------------------------------

// The trim and crop dialogs' name label: the whole name up to 50 characters;
// longer ones as their first 44 characters, "..", the extension (with its
// dot) and two spaces.
QString ShortSourceName(const QString& name);

// The watermark dialog's caption: "Water Mark  " and the name when it is
// shorter than 56 characters, else its first 50 characters, "..", the
// extension and two spaces.
QString WatermarkCaption(const QString& name);

// ---- Seek bars -------------------------------------------------------------

// The time a seek bar at position stands for: position / maximum x duration,
// truncated; 0 when the bar has no extent.
std::int64_t SeekTarget(int position, int maximum, std::int64_t durationUs);

// The bar position of a time: maximum x time / duration in 64-bit integers;
// 0 for an unknown or zero duration.
int BarPosition(std::int64_t us, int maximum, std::int64_t durationUs);

// ---- Trim ------------------------------------------------------------------

// The points the trim dialog starts from for a row: start = the row's start
// (0 when negative), end = start + length, or the duration when the row has
// no length.
struct TrimPoints {
  std::int64_t StartUs = 0;
  std::int64_t EndUs = 0;
};
TrimPoints TrimPointsOf(std::int64_t trimStart, std::int64_t trimLength, std::int64_t durationUs);

// What "Ok" stores. A span that is not a proper range within the file keeps
// the whole duration; a length within 1 ms of nothing or of the whole file is
// stored as 0 ("to the end"). ColumnSeconds is the "Trimmed Length" column
// in whole seconds, or nullopt when the column keeps its text.
struct TrimResult {
  std::int64_t TrimStart = 0;
  std::int64_t TrimLength = 0;
  std::optional<std::int64_t> ColumnSeconds;
};
TrimResult TrimOnOk(std::int64_t startUs, std::int64_t endUs, std::int64_t durationUs);

// ---- Crop ------------------------------------------------------------------

// A rectangle by its edges; Right and Bottom lie one past the last pixel.
struct Edges {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

// Where a w x h picture is stretched in an area W x H keeping its aspect:
// full width and centred vertically, or full height and centred
// horizontally, margins rounded half to even. nullopt for an empty picture.
std::optional<Edges> FitInArea(int w, int h, int areaW, int areaH);

// The crop rectangle's full extent: the fitted picture less 1 pixel on
// every side.
std::optional<Edges> CropExtent(int w, int h, int areaW, int areaH);

// Margins on the four sides.
struct Margins {
  int Up = 0, Down = 0, Left = 0, Right = 0;
  friend bool operator==(const Margins&, const Margins&) = default;
};

// Margins in preview pixels to even source-video pixels: scaled by video /
// picture size, rounded half to even, then down to an even number.
Margins CropInSource(const Margins& view, int picWidth, int picHeight, int videoWidth, int videoHeight);

// The crop dialog's hidden zoom list: the item a stored zoom selects
// ("orig" and "cent" select beyond the two items, i.e. nothing) ...
int CropZoomIndex(const std::string& zoom);
// ... and the zoom "Ok" stores for that item: the unknown ones are kept.
std::string CropZoomOnOk(int index, const std::string& zoom);

// The picture rectangle the tracker lives in, in the dialog's pixels.
struct PictureGeometry {
  int PicLeft = 0, PicTop = 0, PicWidth = 0, PicHeight = 0;
};

// A rectangle by position and size, as the tracker's bounds are set.
struct Bounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The tracker's bounds for margins.
Bounds TrackerForMargins(const PictureGeometry& g, const Margins& m);

// After the tracker moved under the mouse: keeps the rectangle within the
// picture (undoing an overshoot to the position saved at mouse-down) and
// derives the margins (negative ones as 0). mouse is relative to the
// tracker; leftSpin and rightSpin are the spin edits' current values.
struct TrackerFit {
  Bounds Tracker;
  Margins Spins;
};
TrackerFit FitTrackerAfterMove(const PictureGeometry& g, Bounds t, int mouseX, int mouseY, int leftSpin,
                               int rightSpin, int savedLeft, int savedTop);

// The crop dialog's spin edits: one change of one side.
enum class CropSide { Up, Down, Left, Right };
struct SpinState {
  Bounds Tracker;
  Margins Spins;    // the four spin values
  Margins Last;     // the last accepted values
  int SavedLeft = 0, SavedTop = 0;
};
// Applies spins' value of side: refused (put back to the last accepted
// value) when the rectangle is 10 pixels or less across that way and the
// value would not shrink it; otherwise a negative value becomes 0 and the
// rectangle follows.
SpinState ApplySpinChange(const PictureGeometry& g, SpinState s, CropSide side);

// ---- Watermark -------------------------------------------------------------

// A position track bar's percentage on a picture side: Trunc(side x percent / 100).
int LivePosition(int side, int percent);

// What "Ok" stores for one axis: the pixel position and its percentage, or
// both 0 when the pixel position is negative.
struct StoredPosition {
  int Pixels = 0;
  int Percent = 0;
  friend bool operator==(const StoredPosition&, const StoredPosition&) = default;
};
StoredPosition StorePosition(int livePixels, int percent);

// ---- Snapshots -------------------------------------------------------------

// One snapshot file to write.
struct SnapshotFile {
  const char* Name;  // "Snapshot_full.bmp", ...
  bool Small;        // the small picture, else the full one
  bool Jpeg;         // JPEG, else BMP
};
// The files the four switches ask for, in the order they are written.
std::vector<SnapshotFile> SnapshotFiles(bool full, bool small, bool bmp, bool jpg);

}  // namespace zelvo::ui
