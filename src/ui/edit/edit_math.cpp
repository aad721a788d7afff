/*
 * Holds stateless helpers for the edit dialogs. They format times and names, convert between
 * slider positions and microseconds, and turn trim points into row values. They also fit a picture
 * into a preview area and keep the crop tracker and margin spins consistent with the picture
 * rectangle. Every function returns a value and touches no shared state, so the crop dialog calls
 * them with its copies of g_geometry and its controls.
 */
#include "ui/edit/edit_math.h"

#include <cmath>

namespace zelvo::ui {

namespace {

// Round half to even, the rounding of the dialogs' arithmetic.
long long RoundEven(double v) { return std::llrint(v); }

// Keeps the first keep characters, adds "..", then the extension, counted only when the last dot
// comes after the last slash, then two spaces.
QString Shortened(const QString& name, int keep) {
  const int dot = name.lastIndexOf('.');
  const int slash = name.lastIndexOf('/');
  const QString ext = dot > slash ? name.mid(dot) : QString();
  return name.left(keep) + ".." + ext + "  ";
}

}  // namespace

// Takes microseconds, zero-padded. For example, 3,723,456,789 µs gives s = 3723, which prints as
// 01:02:03.456.
QString TimeText(std::int64_t t) {
  const std::int64_t s = t / 1000000;
  return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(s / 60 / 60),
                           static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60),
                           static_cast<long long>((t % 1000000) * 1000 / 1000000));
}

// Rounds to whole seconds, half to even, and clamps negatives to 0; hours are not padded. For
// example, 89,500,000 µs rounds to 90 and prints as "0:01:30".
QString ClockText(std::int64_t us) {
  long long s = RoundEven(static_cast<double>(us) / 1000000.0);
  if (s < 0) s = 0;
  return QString::asprintf("%lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

// Both parts are truncated, so 1,234,567 µs prints as "1.234 Second".
QString SecondsText(std::int64_t us) {
  return QString::asprintf("%lld.%.3lld Second", static_cast<long long>(us / 1000000),
                           static_cast<long long>((us / 1000) % 1000));
}

// Names of 50 characters or fewer are kept whole; longer ones keep 44 characters plus the
// extension.
QString ShortSourceName(const QString& name) { return name.size() <= 50 ? name : Shortened(name, 44); }

QString WatermarkCaption(const QString& name) {
  return "Water Mark  " + (name.size() < 56 ? name : Shortened(name, 50));
}

// Works in double and truncates, so position 94 of 376 on a 120,000,000 µs file gives 30,000,000.
std::int64_t SeekTarget(int position, int maximum, std::int64_t durationUs) {
  if (maximum <= 0) return 0;
  return static_cast<std::int64_t>(static_cast<double>(position) / maximum * static_cast<double>(durationUs));
}

int BarPosition(std::int64_t us, int maximum, std::int64_t durationUs) {
  if (durationUs <= 0) return 0;
  // Multiplies in 64 bits before dividing, so 30,000,000 µs of 120,000,000 µs on a maximum of 376
  // gives 94.
  return static_cast<int>(static_cast<std::int64_t>(maximum) * us / durationUs);
}

// A negative start shows as 0, and a length of 0 or less runs the end to the file's duration. For
// example, start 2,000,000 with length 5,000,000 gives 2,000,000 to 7,000,000.
TrimPoints TrimPointsOf(std::int64_t trimStart, std::int64_t trimLength, std::int64_t durationUs) {
  TrimPoints p;
  p.StartUs = trimStart >= 0 ? trimStart : 0;
  p.EndUs = trimLength > 0 ? trimStart + trimLength : durationUs;
  return p;
}

// A start and end that are not an increasing range inside the file count as the whole duration. A
// length under 1 ms, or within 1 ms of the duration, stores TrimLength 0. For example, 2,000,000
// to 7,000,000 in a 10,000,000 µs file gives TrimStart 2,000,000, TrimLength 5,000,000 and
// ColumnSeconds 5.
TrimResult TrimOnOk(std::int64_t startUs, std::int64_t endUs, std::int64_t durationUs) {
  const bool proper = startUs >= 0 && endUs > 0 && startUs < endUs && endUs <= durationUs;
  const std::int64_t length = proper ? endUs - startUs : durationUs;
  TrimResult r;
  if (length <= 0) return r;
  r.TrimStart = startUs > 0 ? startUs : 0;
  r.TrimLength = (length < 1000 || durationUs - length < 1000) ? 0 : length;
  r.ColumnSeconds = length / 1000000;
  return r;
}

// The larger of the two shrink ratios decides which axis fills the area, and the other axis gets
// equal bars of c. For example, 640x480 in 370x253 gives ratios of about 1.73 and 1.90, so c =
// round((370 - 337.3) / 2) = 16 and Edges{16, 0, 354, 253}.
std::optional<Edges> FitInArea(int w, int h, int areaW, int areaH) {
  if (static_cast<long long>(w) * h == 0 || areaW <= 0 || areaH <= 0) return std::nullopt;
  const double a = static_cast<double>(w) / areaW;
  const double b = static_cast<double>(h) / areaH;
  if (a >= b) {
    const int c = static_cast<int>(RoundEven((areaH - h / a) / 2));
    return Edges{0, c, areaW, areaH - c};
  }
  const int c = static_cast<int>(RoundEven((areaW - w / b) / 2));
  return Edges{c, 0, areaW - c, areaH};
}

std::optional<Edges> CropExtent(int w, int h, int areaW, int areaH) {
  std::optional<Edges> e = FitInArea(w, h, areaW, areaH);
  // Insets each side by one pixel, so the 640x480 example becomes {17, 1, 353, 252}.
  if (e) *e = Edges{e->Left + 1, e->Top + 1, e->Right - 1, e->Bottom - 1};
  return e;
}

// Each margin is scaled by video/picture on its own axis, rounded half to even, then cut down to
// an even number. For example, Left 10 with picture width 336 and video 640 gives 19.05, then 19,
// then 18. A picture size of 0, or one equal to the video's, only evens the margin: 7 becomes 6.
Margins CropInSource(const Margins& view, int picWidth, int picHeight, int videoWidth, int videoHeight) {
  const auto scaled = [](int v, int video, int pic) {
    const double s = (pic > 0 && video != pic) ? static_cast<double>(v) * video / pic : v;
    return static_cast<int>(RoundEven(s) / 2 * 2);
  };
  return Margins{scaled(view.Up, videoHeight, picHeight), scaled(view.Down, videoHeight, picHeight),
                 scaled(view.Left, videoWidth, picWidth), scaled(view.Right, videoWidth, picWidth)};
}

int CropZoomIndex(const std::string& zoom) {
  // Any other stored text, "full" included, maps to index 0.
  if (zoom == "lbox") return 1;
  if (zoom == "orig") return 2;
  if (zoom == "cent") return 3;
  return 0;
}

// Only the two visible items map back to a stored zoom; any other index, such as -1, keeps the
// row's previous zoom.
std::string CropZoomOnOk(int index, const std::string& zoom) {
  if (index == 0) return "full";
  if (index == 1) return "lbox";
  return zoom;
}

// Each margin is taken off its side of the picture rectangle, so zero margins give exactly the
// picture.
Bounds TrackerForMargins(const PictureGeometry& g, const Margins& m) {
  return Bounds{g.PicLeft + m.Left, g.PicTop + m.Up, g.PicWidth - m.Right - m.Left, g.PicHeight - m.Down - m.Up};
}

// After a drag, snaps the tracker back inside the picture. When a move goes past the right or
// bottom edge, it returns to the corner saved at the press and reaches to that edge. The spins are
// then read back as the distances from each picture edge, never below 0. For example, picture {25,
// 31, 336, 251} and tracker {35, 31, 300, 251} give Up 0, Down 0, Left 10 and Right 26.
TrackerFit FitTrackerAfterMove(const PictureGeometry& g, Bounds t, int mouseX, int mouseY, int leftSpin,
                               int rightSpin, int savedLeft, int savedTop) {
  // The inner rectangle as it was when the move arrived: the checks below
  // judge the move, not their own corrections.
  const int innerLeft = t.Left + 2, innerTop = t.Top + 2;
  const int innerRight = t.Left + t.Width - 2, innerBottom = t.Top + t.Height - 2;
  const int maxW = g.PicWidth, maxH = g.PicHeight;
  if (innerLeft < g.PicLeft + 3) t.Left = g.PicLeft + leftSpin;
  if (innerTop < g.PicTop + 3) t.Top = g.PicTop;
  if (innerRight > maxW && mouseX >= g.PicLeft + maxW - t.Left) t.Width = g.PicLeft + maxW - t.Left - rightSpin;
  if (t.Width > maxW) t.Width = g.PicLeft + maxW - t.Left;
  if (innerBottom > maxH && mouseY >= g.PicTop + maxH - t.Top) t.Height = g.PicTop + maxH - t.Top;
  if (t.Height > maxH) t.Height = g.PicTop + maxH - t.Top;
  const bool pastRight = innerRight - g.PicLeft > maxW;
  const bool pastBottom = innerBottom - g.PicTop > maxH;
  if (pastRight) {
    t.Left = savedLeft;
    t.Width = g.PicLeft + maxW - t.Left;
  }
  if (pastBottom) {
    t.Top = savedTop;
    t.Height = g.PicTop + maxH - t.Top;
  }
  TrackerFit f;
  f.Tracker = t;
  const auto nonNegative = [](int v) { return v < 0 ? 0 : v; };
  f.Spins.Up = nonNegative(t.Top - g.PicTop);
  f.Spins.Down = nonNegative(g.PicHeight + g.PicTop - t.Height - t.Top);
  f.Spins.Left = nonNegative(t.Left - g.PicLeft);
  f.Spins.Right = nonNegative(g.PicWidth + g.PicLeft - t.Width - t.Left);
  return f;
}

// Once the tracker is 10 px or less across on the changed axis, a value that does not shrink is
// set back to its last value, which stops the crop closing further. Otherwise a negative value
// becomes 0 and both edges of that axis are rebuilt from the spins. For example, Left going from
// 10 to 11 on an 8 px wide tracker stays at 10.
SpinState ApplySpinChange(const PictureGeometry& g, SpinState s, CropSide side) {
  const bool vertical = side == CropSide::Up || side == CropSide::Down;
  int& value = side == CropSide::Up ? s.Spins.Up
               : side == CropSide::Down ? s.Spins.Down
               : side == CropSide::Left ? s.Spins.Left
                                        : s.Spins.Right;
  const int last = side == CropSide::Up ? s.Last.Up
                   : side == CropSide::Down ? s.Last.Down
                   : side == CropSide::Left ? s.Last.Left
                                            : s.Last.Right;
  const int across = vertical ? s.Tracker.Height : s.Tracker.Width;
  if (across <= 10 && value >= last) {
    value = last;
  } else {
    if (value < 0) value = 0;
    if (vertical) {
      s.Tracker.Top = g.PicTop + s.Spins.Up;
      s.Tracker.Height = g.PicHeight + g.PicTop - s.Spins.Down - s.Tracker.Top;
      s.SavedTop = g.PicTop + s.Spins.Up;
    } else {
      s.Tracker.Left = g.PicLeft + s.Spins.Left;
      s.Tracker.Width = g.PicWidth + g.PicLeft - s.Spins.Right - s.Tracker.Left;
      s.SavedLeft = g.PicLeft + s.Spins.Left;
    }
  }
  // Both margins of the axis become the new last values whether or not the change was accepted.
  if (vertical) {
    s.Last.Up = s.Spins.Up;
    s.Last.Down = s.Spins.Down;
  } else {
    s.Last.Left = s.Spins.Left;
    s.Last.Right = s.Spins.Right;
  }
  return s;
}

// Multiplies in 64 bits and truncates, so 25 percent of 370 is 92.
int LivePosition(int side, int percent) {
  return static_cast<int>(static_cast<std::int64_t>(side) * percent / 100);
}

StoredPosition StorePosition(int livePixels, int percent) {
  // A negative pixel position stores the default StoredPosition.
  if (livePixels < 0) return {};
  return StoredPosition{livePixels, percent};
}

// Returns files in a fixed order: BMP full, BMP small, JPG full, JPG small. The flags mean small
// and JPEG, and with no size or no format chosen the list is empty.
std::vector<SnapshotFile> SnapshotFiles(bool full, bool small, bool bmp, bool jpg) {
  std::vector<SnapshotFile> files;
  if (full && bmp) files.push_back({"Snapshot_full.bmp", false, false});
  if (small && bmp) files.push_back({"Snapshot_small.bmp", true, false});
  if (full && jpg) files.push_back({"Snapshot_full.jpg", false, true});
  if (small && jpg) files.push_back({"Snapshot_small.jpg", true, true});
  return files;
}

}  // namespace zelvo::ui
