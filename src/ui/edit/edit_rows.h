// What the preview panel and the edit dialogs need of the batch list: its
// rows' captions and records, which row is selected, and the one column the
// trim dialog writes. The main window hands its list over through this, so
// the dialogs do not know its widgets.
//
// Threads: main thread only. The dialogs copy what their player's threads
// need out of the record under their own locks.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "settings/files_record.h"

namespace zelvo::ui {

class EditRows {
 public:
  virtual ~EditRows() = default;
  virtual int Count() const = 0;
  // The selected (focused) row, or -1.
  virtual int Selected() const = 0;
  // Selects and focuses the first row; returns the selected row afterwards (-1 when none).
  virtual int SelectFirst() = 0;
  // The row's caption: the full source path.
  virtual QString Caption(int row) const = 0;
  virtual LvFilesRecord& Record(int row) = 0;
  // The record of row was edited: views redraw it.
  virtual void RecordChanged(int row) = 0;
  // The "Trimmed Length" column, in whole seconds.
  virtual void SetTrimmedLength(int row, std::int64_t seconds) = 0;
};

// The folder the player's libraries are looked for first: "LibAV" beside the executable.
std::string LibAvFolder();

// Loads the player's media libraries when they are not loaded yet. False
// with the loader's text in *error when they cannot be loaded.
bool EnsurePlayerLibraries(std::string* error);

}  // namespace zelvo::ui
