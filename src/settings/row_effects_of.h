// A batch row's edits as the effects drawing sees them, shared by the
// window, zelvo-cli and the edit dialogs so all three draw the same.
#pragma once

#include <vector>

#include "effects/row_effects.h"
#include "media/bitmap.h"
#include "settings/files_record.h"

namespace zelvo {

// The effects' view of a row. The row keeps its text colour as 0x00BBGGRR,
// the effects as 0xRRGGBB; the mapping swaps the bytes.
RowEffects EffectsOf(const LvFilesRecord& row);
// Whether the row has any effect or watermark: only then is a task's custom hook on.
inline bool RowHasEffects(const LvFilesRecord& row) { return EffectsOf(row).HasEffects(); }

// Draws task i's row onto its frames, with rows[i] the row of task i.
// Draw is called in the worker threads; the rows are fixed before the run
// starts and never change during it, so no lock is needed.
class EffectsDrawer {
 public:
  explicit EffectsDrawer(const std::vector<LvFilesRecord>& rows);
  // A task index outside the rows draws nothing. Throws PictureLoadError as
  // DrawRowEffects does.
  void Draw(int taskIndex, Bitmap& picture) const;

 private:
  std::vector<RowEffects> rows_;
};

}  // namespace zelvo
