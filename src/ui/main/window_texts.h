// The arithmetic and texts the main window and its dialogs show, as plain
// functions without widgets, so they are tested as tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "component/converter.h"

namespace zelvo::ui {

// The add dialog's filter in Qt's syntax ("Caption (*.a *.b);;..."), the
// entries in the order the program has always offered them.
std::string OpenDialogFilter();
// The extensions (lower case, without the point) of the two "All Supported"
// entries: what a dropped folder contributes.
const std::vector<std::string>& SupportedMediaExtensions();
bool IsSupportedMediaFile(const std::string& path);

// CurrentDuration * 100 div TotalDuration in 64 bits; 0 when the total is 0.
int ProgressPercent(std::int64_t current, std::int64_t total);
// The progress window's "File:" text: the path when shorter than 51
// characters, else its first 44 characters + ".." + its extension.
std::string ShortenedRunPath(const std::string& path);
// The file information's name: the path when shorter than 46 characters,
// else its first 40 characters + ".." + extension + two blanks.
std::string ShortenedInfoPath(const std::string& path);
// Characters are counted as the user sees them (UTF-8 code points).

// Where a picture of bw x bh is drawn inside a box of pw x ph: scaled to fit,
// centred; margins rounded half to even.
struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FitRect&) const = default;
};
FitRect FitPicture(int bw, int bh, int pw, int ph);

// Work priority item (0 idle, 1 normal, 2 lower, 3 lowest); other values keep
// the component's priority.
std::optional<ThreadPriority> PriorityOfItem(int item);

// The error display's text: a final "." added when the last character sorts
// after ".".
std::string ErrorDisplayText(const std::string& message);

// "%d.%.3d Second" of a duration in microseconds.
std::string DurationText(std::int64_t us);
// The part of a probe's report after the first "Audio:" and a blank, up to the
// next comma; empty when there is none.
std::string AudioFormatOfReport(const std::string& report);

// Odd rows take the skin's tint, even rows white; 0xRRGGBB.
std::uint32_t RowBackground(int skinIndex, int row);

// Speed (seconds of media per second of work) and the estimated time left,
// for the progress window's extra line; empty text until there is a figure.
std::string RateText(std::int64_t doneUs, double elapsedSeconds, std::int64_t leftUs, std::int64_t batchLeftUs);

// The working time of a run: the time since its start without the time spent
// paused, so that a pause does not lower the speed RateText shows. Times are
// milliseconds of one monotonic clock; Pause while paused and Resume while
// running change nothing.
class WorkClock {
 public:
  void Start(std::int64_t nowMs);
  void Pause(std::int64_t nowMs);
  void Resume(std::int64_t nowMs);
  bool Paused() const { return pausedSinceMs_ >= 0; }
  std::int64_t WorkMs(std::int64_t nowMs) const;

 private:
  std::int64_t startMs_ = 0;
  std::int64_t pausedMs_ = 0;        // paused time of the pauses already over
  std::int64_t pausedSinceMs_ = -1;  // -1 while running
};

// What a row's Progress column and tooltip show when its task ends.
struct RowEndState {
  std::string progress;  // "100%", "Incomplete", "Failed" or "Stopped"
  std::string tooltip;   // empty: the row's usual tooltip
};
RowEndState RowEndStateOf(const TerminateInfo& info);

// The one message after an add that lists the files that were not added,
// each with the library's reason; empty when every file could be read.
struct RefusedFile {
  std::string path;
  std::string reason;
};
std::string NotAddedText(const std::vector<RefusedFile>& refused);

// The part of a probe's report after the first "Video:" and a blank, up to
// the next comma: the first video stream's codec.
std::string VideoFormatOfReport(const std::string& report);

}  // namespace zelvo::ui
